/*
 * Tests PushToTalkShortcutRecorder together with the real ShortcutRecorderKeyMonitor. The fixture
 * builds a recorder window holding a focusable widget, a line edit and a window shortcut for
 * Control+Shift+L. It sits beside the field window that ApplicationKeyboard::FieldWindow opens.
 * The recorder's actions save through BuddyPushToTalkShortcut, report English and count beeps.
 * They also build the monitor over a fresh FakeKeyEventSource, tracked by a QPointer so a test can
 * see when it is destroyed. The tests cover recording from the scripted source while only the
 * recorder window is starved of keys, the end of a recording whenever the recorder loses the
 * keyboard, and the mapping of desktop key events to the recorder's events.
 */
#include "mainwindow/ShortcutRecorderKeyMonitor.h"

#include "ApplicationKeyboard.h"
#include "core/UserDefaults.h"
#include "support/FakeKeyEventSource.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using BuddyPushToTalkShortcut::ShortcutConfiguration;
using KeyEvent = PushToTalkShortcutRecorder::KeyEvent;
using Type = KeyEvent::Type;

namespace {

constexpr quint64 control = KeyModifierFlags::control;
constexpr quint64 shift = KeyModifierFlags::shift;
// The key code that SetUp maps to the character "k" in each fake source.
constexpr quint16 kKey = 40;

// The recorder's window (the recorder, a text field and a window-wide Control+Shift+K shortcut) beside another window
// of the application with its own field and application-wide shortcut. The monitor is the real one; its key source is
// a scripted keyboard, and the result is stored as the companion manager stores it.
class ShortcutRecorderKeyMonitorTest
    : public ::testing::Test
    , protected ApplicationKeyboard::FieldWindow
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openFieldWindow());
        // The layout, widget, field and shortcut are parented to recorderWindow, which owns and
        // deletes them.
        auto *layout = new QVBoxLayout(&recorderWindow);
        recorderWidget = new QWidget(&recorderWindow);
        // ClickFocus lets this widget take focus. The first test expects it to hold the focus for
        // as long as a recording runs.
        recorderWidget->setFocusPolicy(Qt::ClickFocus);
        recorderField = new QLineEdit(&recorderWindow);
        layout->addWidget(recorderWidget);
        layout->addWidget(recorderField);
        // Counts activations, so the tests can tell whether the recorder window still handles its
        // own shortcuts.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), &recorderWindow);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++recorderWindowShortcuts; });
        recorderWindow.show();
        recorderWindow.activateWindow();
        // An ASSERT inside SetUp only returns from SetUp. The failure is still reported, and the
        // test body is then skipped.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&recorderWindow));
        // The four actions, in order: save a configuration, give the language, beep, and build the
        // key monitor for a recording.
        recorder = std::make_unique<PushToTalkShortcutRecorder>(PushToTalkShortcutRecorder::Actions {
            [](const ShortcutConfiguration &configuration) {
                return BuddyPushToTalkShortcut::saveConfiguration(configuration);
            },
            [] { return AssistantLanguageOption::english; },
            [this] { ++beeps; },
            [this](PushToTalkShortcutRecorder::KeyHandler handler) -> std::unique_ptr<QObject> {
                // A new source is created for each recording, and the monitor takes ownership of
                // it.
                auto keys = std::make_unique<FakeKeyEventSource>();
                keys->keyCharacters = { { kKey, QStringLiteral("k") } };
                // The QPointer turns null once the monitor that owns this source is destroyed. The
                // tests check exactly that to see that the source went with the recording.
                source = keys.get();
                // The monitor's last callback ends the recording through
                // stopShortcutRecording(false).
                return std::make_unique<ShortcutRecorderKeyMonitor>(*recorderWidget, std::move(keys),
                    std::move(handler), [this] { recorder->stopShortcutRecording(false); });
            },
        });
    }

    void typeInRecorderWindow(const QString &text) { ApplicationKeyboard::typeText(recorderField, text); }
    void pressControlShiftLInRecorderWindow()
    {
        ApplicationKeyboard::send(recorderField, QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier,
            QStringLiteral("\x0c"));
    }

    QJsonObject stored() const
    {
        // The saved configuration as a JSON object, or an empty object when nothing is stored
        // under that key.
        const auto data = UserDefaults::standard().data(QStringLiteral("pushToTalkShortcutConfiguration"));
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }

    // Declared first, so it is destroyed after every other member.
    TestEnvironment environment;
    QWidget recorderWindow;
    QWidget *recorderWidget = nullptr;
    QLineEdit *recorderField = nullptr;
    int recorderWindowShortcuts = 0;
    int beeps = 0;
    QPointer<FakeKeyEventSource> source;
    // Declared last, so it is destroyed first, before recorderWindow and the widget its monitor
    // refers to.
    std::unique_ptr<PushToTalkShortcutRecorder> recorder;
};

} // namespace

TEST_F(ShortcutRecorderKeyMonitorTest, RecordsFromTheKeySourceAndStarvesOnlyItsOwnWindow)
{
    recorder->startShortcutRecording();
    // Starting a recording must have called the monitor factory, so a source now exists and is
    // running.
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->isRunning());
    EXPECT_EQ(QApplication::focusWidget(), recorderWidget) << "the recording holds the focus";

    // The recorder's window reacts to no key meanwhile.
    typeInRecorderWindow(QStringLiteral("ab"));
    pressControlShiftLInRecorderWindow();
    // Both the typed text and the window shortcut must be swallowed while recording.
    EXPECT_EQ(recorderField->text(), QString());
    EXPECT_EQ(recorderWindowShortcuts, 0);
    // Keys meant for another window of the application are its own, and record nothing.
    typeText(QStringLiteral("hello World"));
    // The other window's field still gets every character. The recording continues with no beep.
    EXPECT_EQ(field->text(), QStringLiteral("hello World"));
    EXPECT_TRUE(recorder->isRecordingShortcut());
    EXPECT_EQ(beeps, 0);

    // The desktop's keyboard is what records.
    source->pressAll({ FakeKeyEventSource::leftControl, FakeKeyEventSource::leftShift, kKey });
    // Control and Shift, then the key, complete a shortcut and end the recording. The stored
    // display "k" comes from the source's keyCharacters.
    EXPECT_FALSE(recorder->isRecordingShortcut());
    EXPECT_EQ(stored(),
        QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), qint64(control | shift) },
            { QStringLiteral("keyCode"), kKey }, { QStringLiteral("keyDisplay"), QStringLiteral("k") } }));
    EXPECT_FALSE(source) << "the key source goes with the recording";

    // And the window has its keyboard back.
    typeInRecorderWindow(QStringLiteral("c"));
    // Once recording ends, the same text and shortcut reach the recorder window again, so the
    // shortcut count is now 1.
    pressControlShiftLInRecorderWindow();
    EXPECT_EQ(recorderField->text(), QStringLiteral("c"));
    EXPECT_EQ(recorderWindowShortcuts, 1);
}

TEST_F(ShortcutRecorderKeyMonitorTest, ARecordingEndsWhenTheRecorderLosesTheKeyboard)
{
    // The three ways the keyboard is taken from the recorder: focus moving within its window, the
    // other window activating, or a window-modal sheet opening on it.
    enum class Taker { focusElsewhere, otherWindow, sheet };
    // Takes the keyboard from the recorder; returns where keys now go.
    const auto takeKeyboard = [this](Taker taker) -> QLineEdit * {
        switch (taker) {
        case Taker::focusElsewhere:
            recorderField->setFocus();
            return recorderField;
        case Taker::otherWindow:
            window.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
            return field;
        case Taker::sheet: {
            // WA_DeleteOnClose makes closing the sheet at the end of its case also delete it.
            auto *sheet = new QDialog(&recorderWindow);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            auto *sheetField = new QLineEdit(sheet);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->open();
            return sheetField;
        }
        }
        return nullptr;
    };
    struct Case {
        const char *name;
        Taker taker;
    };
    const Case cases[] = {
        { "focus moves to another control of the window", Taker::focusElsewhere },
        { "another window becomes active", Taker::otherWindow },
        { "a sheet opens on the window", Taker::sheet },
    };
    // Saved before any recording, so each case can show that a recording which ended this way
    // stored nothing over it.
    const ShortcutConfiguration before { control | shift, 35, QStringLiteral("p") };
    BuddyPushToTalkShortcut::saveConfiguration(before);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reactivates the recorder window each time, because the other-window case leaves the
        // field window active.
        recorderWindow.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&recorderWindow));
        recorder->startShortcutRecording();
        ASSERT_TRUE(recorder->isRecordingShortcut());
        QLineEdit *target = takeKeyboard(c.taker);
        ASSERT_NE(target, nullptr);
        EXPECT_FALSE(recorder->isRecordingShortcut());
        // The monitor, and with it the source, must already be gone.
        EXPECT_FALSE(source);
        // What is typed now arrives whole where it was meant to go, and the shortcut stays.
        target->clear();
        ApplicationKeyboard::typeText(target, QStringLiteral("hello World"));
        EXPECT_EQ(target->text(), QStringLiteral("hello World"));
        EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), before);
        // Only the sheet case returns a field whose parent is a QDialog, and that sheet is closed
        // here.
        if (auto *sheet = qobject_cast<QDialog *>(target->parentWidget())) {
            sheet->close();
        }
    }
}

TEST(ShortcutRecorderKeyTranslationTest, DesktopKeysBecomeTheRecordersEvents)
{
    struct Case {
        const char *name;
        KeyboardEvent event;
        std::optional<KeyEvent> expected;
    };
    // desktop builds a source event; its last three flags set hasKeyCode, reachedWatchedWindow and
    // repeat. recorded builds the event the recorder is expected to receive, or an absent one.
    const auto desktop = [](KeyboardEvent::Type type, quint16 code, quint64 held, const char *characters,
                             bool named = true, bool reached = true, bool repeat = false) {
        KeyboardEvent event { type, code, held, repeat };
        event.characters = QString::fromUtf8(characters);
        event.hasKeyCode = named;
        event.reachedWatchedWindow = reached;
        return event;
    };
    const auto recorded = [](Type type, std::optional<quint16> code, quint64 held, std::optional<QString> display,
                              bool reached = true) {
        return std::optional<KeyEvent>(KeyEvent { type, code, held, std::move(display), reached });
    };
    using Desktop = KeyboardEvent::Type;
    // A letter's display is taken in lowercase ("K" gives "k"), and space gets the name "space". A
    // key with no key code loses both its code and its display. A press another program took keeps
    // reachedRecorder false. A modifier change carries only the flags, even though its source code
    // is 59. A repeating held key is dropped entirely.
    const Case cases[] = {
        { "a letter, named as the layout shows it", desktop(Desktop::keyDown, kKey, control, "K"),
            recorded(Type::keyDown, kKey, control, QStringLiteral("k")) },
        { "a layout character", desktop(Desktop::keyDown, 0x80F1, control, "ñ"),
            recorded(Type::keyDown, 0x80F1, control, QStringLiteral("ñ")) },
        { "space has its name", desktop(Desktop::keyDown, 49, control, " "),
            recorded(Type::keyDown, 49, control, QStringLiteral("space")) },
        { "F5 has its name", desktop(Desktop::keyDown, 96, 0, "f5"),
            recorded(Type::keyDown, 96, 0, QStringLiteral("f5")) },
        { "a key the numbering cannot hold", desktop(Desktop::keyDown, 0, control, "", false),
            recorded(Type::keyDown, std::nullopt, control, std::nullopt) },
        { "a press another program took", desktop(Desktop::keyDown, 17, control, "t", true, false),
            recorded(Type::keyDown, 17, control, QStringLiteral("t"), false) },
        { "a modifier change", desktop(Desktop::flagsChanged, 59, control | shift, ""),
            recorded(Type::flagsChanged, std::nullopt, control | shift, std::nullopt) },
        { "a release", desktop(Desktop::keyUp, kKey, 0, "k"), recorded(Type::keyUp, kKey, 0, QStringLiteral("k")) },
        { "a held key repeating is nothing new", desktop(Desktop::keyDown, kKey, control, "k", true, true, true),
            std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto translated = ShortcutRecorderKeyMonitor::translate(c.event);
        // Stops this case when presence differs, so the field checks below only run when both
        // sides hold an event.
        ASSERT_EQ(translated.has_value(), c.expected.has_value());
        if (translated) {
            EXPECT_EQ(translated->type, c.expected->type);
            EXPECT_EQ(translated->keyCode, c.expected->keyCode);
            EXPECT_EQ(translated->modifierFlags, c.expected->modifierFlags);
            EXPECT_EQ(translated->keyDisplay, c.expected->keyDisplay);
            EXPECT_EQ(translated->reachedRecorder, c.expected->reachedRecorder);
        }
    }
}
