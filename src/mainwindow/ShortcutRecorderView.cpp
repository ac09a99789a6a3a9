/*
 * Shows the push-to-talk shortcut with Edit and Reset buttons and drives a
 * PushToTalkShortcutRecorder that does the recording. The recorder gets four callbacks. The first
 * saves a configuration through the companion, the second gives the language and the third beeps.
 * The fourth builds a ShortcutRecorderKeyMonitor each time a recording starts and hands it back as
 * a unique_ptr. Every change of the recorder tells the companion whether a recording runs, then
 * re-renders; shortcut and language changes re-render too. Leaving the settings tab or the view
 * disappearing stops any recording.
 */
#include "mainwindow/ShortcutRecorderView.h"

#include "companion/CompanionManager.h"
#include "design/DSAccessible.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "mainwindow/ShortcutRecorderKeyMonitor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace DSViewKit;

ShortcutRecorderView::ShortcutRecorderView(PemoMainWindowView &view, QWidget *parent)
    : QWidget(parent)
    , m_companion(&view.companionManager())
{
    setObjectName(QStringLiteral("shortcutRecorder"));
    // While it records it holds the keyboard focus: heard as a region that asks for the new shortcut.
    DSAccessible::setRegionRole(this, QAccessible::Grouping);
    // The callbacks hold the companion as a QPointer, so they keep working after it is gone:
    // saving then reports success and the language falls back to Latin American Spanish.
    const QPointer<CompanionManager> companion = m_companion;
    const auto keySource = view.services().shortcutKeySource;
    m_recorder = new PushToTalkShortcutRecorder(
        {
            [companion](const BuddyPushToTalkShortcut::ShortcutConfiguration &configuration) {
                return !companion || companion->setPushToTalkShortcut(configuration);
            },
            [companion] {
                return companion ? companion->selectedAssistantLanguageOption()
                                 : AssistantLanguageOption::latinAmericanSpanish;
            },
            [] { QApplication::beep(); },
            [this, keySource](PushToTalkShortcutRecorder::KeyHandler handler) -> std::unique_ptr<QObject> {
                // The key source factory gets the window's native id so that it watches this
                // window; winId() gives the window a native handle if it has none. Without a
                // factory the monitor gets no source and records no key.
                std::unique_ptr<KeyEventSource> source = keySource ? keySource(quint32(window()->winId())) : nullptr;
                // The keyboard-lost callback holds the recorder as a QPointer, so a loss reported
                // after the recorder is gone does nothing.
                const QPointer<PushToTalkShortcutRecorder> recorder = m_recorder;
                return std::make_unique<ShortcutRecorderKeyMonitor>(
                    *this, std::move(source), std::move(handler), [recorder] {
                        if (recorder) {
                            recorder->stopShortcutRecording(false);
                        }
                    });
            },
        },
        this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const QColor &blue = MainWindowPalette::pemoBlue();
    // Brand blue at 10 % for the fill and 25 % for the 1 px border, with radius 8.
    auto *pill = new DSBox({ withOpacity(blue, 0.10), withOpacity(blue, 0.25), 1, 8 }, this);
    pill->setObjectName(QStringLiteral("shortcutRecorder.pill"));
    auto *pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(12, 6, 12, 6);
    m_shortcut = label(
        pill, QStringLiteral("shortcutRecorder.shortcut"), 13, QFont::DemiBold, MainWindowPalette::primaryText());
    pillLayout->addWidget(m_shortcut);
    row->addWidget(pill);
    row->addStretch(1);
    // This is Edit's idle look; render() switches it to the recording look and back.
    m_edit = DSPlainButton::withText(this, QStringLiteral("shortcutRecorder.edit"),
        { DSColor::lightAccentText(), Qt::transparent, 0, 7 },
        { .pixelSize = 12,
            .weight = QFont::DemiBold,
            .color = Qt::white,
            .horizontalPadding = 12,
            .verticalPadding = 6 });
    m_reset = DSPlainButton::withText(this, QStringLiteral("shortcutRecorder.reset"),
        { Qt::transparent, MainWindowPalette::panelBorder(), 1, 7 },
        { .pixelSize = 12,
            .weight = QFont::DemiBold,
            .color = MainWindowPalette::mutedText(),
            .horizontalPadding = 12,
            .verticalPadding = 6 });
    row->addWidget(m_edit);
    row->addWidget(m_reset);
    layout->addLayout(row);
    m_hint
        = label(this, QStringLiteral("shortcutRecorder.hint"), 11, QFont::Normal, MainWindowPalette::secondaryText());
    m_hint->setWordWrap(true);
    m_error = label(this, QStringLiteral("shortcutRecorder.error"), 11, QFont::Medium, DSColor::warningAmberText());
    m_error->setWordWrap(true);
    layout->addWidget(m_hint);
    layout->addWidget(m_error);

    // The buttons drive the recorder directly. The view learns the outcome only through the
    // recorder's changed signal below.
    connect(m_edit, &QAbstractButton::clicked, m_recorder, &PushToTalkShortcutRecorder::startShortcutRecording);
    connect(m_reset, &QAbstractButton::clicked, m_recorder, &PushToTalkShortcutRecorder::resetShortcutToDefault);
    connect(m_recorder, &PushToTalkShortcutRecorder::changed, this, [this] {
        // The keys pressed for a new shortcut must not start a dictation meanwhile.
        if (m_companion) {
            m_companion->setShortcutRecordingInProgress(m_recorder->isRecordingShortcut());
        }
        render();
    });
    connect(m_companion, &CompanionManager::selectedPushToTalkShortcutChanged, this, &ShortcutRecorderView::render);
    connect(
        m_companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &ShortcutRecorderView::render);
    // A recording never outlives the settings tab or the window; what went wrong stays on show for the way back.
    connect(&view, &PemoMainWindowView::selectedTabChanged, m_recorder, [recorder = m_recorder](auto tab) {
        // Connected with the recorder as context, so this connection ends with the recorder.
        if (tab != PemoMainWindowView::MainWindowTab::settings) {
            recorder->stopShortcutRecording(false);
        }
    });
    connect(&view, &PemoMainWindowView::disappeared, m_recorder,
        [recorder = m_recorder] { recorder->stopShortcutRecording(false); });
    render();
}

ShortcutRecorderView::~ShortcutRecorderView()
{
    // Destruction during a recording clears the in-progress flag the changed handler set, so
    // dictation is not left blocked.
    if (m_companion && m_recorder->isRecordingShortcut()) {
        m_companion->setShortcutRecordingInProgress(false);
    }
}

void ShortcutRecorderView::render()
{
    if (!m_companion) {
        return;
    }
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    const bool recording = m_recorder->isRecordingShortcut();
    // The shortcut's parts are joined with " + ", so parts Ctrl and Space read "Ctrl + Space".
    setText(m_shortcut, m_companion->selectedPushToTalkShortcut().displayParts().join(QStringLiteral(" + ")));
    const QColor &blue = MainWindowPalette::pemoBlue();
    setText(m_edit->textLabel(),
        (recording ? PushToTalkShortcutRecorder::cancelTitle : PushToTalkShortcutRecorder::editTitle).in(language));
    // While recording, Edit becomes a pale blue "Cancel" with primary text; otherwise it is a
    // solid accent "Edit" with white text.
    m_edit->setBoxStyle(recording ? DSBoxStyle { withOpacity(blue, 0.10), Qt::transparent, 0, 7 }
                                  : DSBoxStyle { DSColor::lightAccentText(), Qt::transparent, 0, 7 });
    setLabelColor(m_edit->textLabel(), recording ? MainWindowPalette::primaryText() : QColor(Qt::white));
    setText(m_reset->textLabel(), PushToTalkShortcutRecorder::resetTitle.in(language));
    // The hint's text is set even while hidden, so the accessible name below always carries it.
    setShown(m_hint, recording);
    setText(m_hint, PushToTalkShortcutRecorder::recordingHint.in(language));
    // Set only when it differs from the current name.
    if (accessibleName() != m_hint->text()) {
        setAccessibleName(m_hint->text());
    }
    const std::optional<QString> error = m_recorder->shortcutRecordingError();
    // An empty error string hides the label just as no error does.
    setShown(m_error, error && !error->isEmpty());
    setText(m_error, error.value_or(QString()));
}
