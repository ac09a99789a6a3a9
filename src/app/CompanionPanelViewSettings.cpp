// The panel's two quick settings (assistant language, cursor visibility) and its footer (quit, replay the
// onboarding).

#include "account/AuthManager.h"
#include "app/CompanionPanelSource.h"
#include "app/CompanionPanelViewSections.h"
#include "design/DSAccessible.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "services/AppBundleConfiguration.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace CompanionPanelParts;

namespace {

const QColor &optionTextColor()
{
    return DSColor::lightTextPrimary();
}

// Selected options get a near-opaque primary-button fill and the rest are transparent. All other
// style fields are the same in both states, so only the fill differs, and renderOptions compares
// only that.
BoxStyle optionStyle(bool selected)
{
    return { selected ? withOpacity(DSColor::lightPrimaryButtonBackground(), 0.92) : QColor(Qt::transparent),
        Qt::transparent, 0, 5 };
}

// Title at the left, the options side by side at the right on a light box.
template<typename Option>
QWidget *pickerRow(QWidget *parent, const QString &objectName, QLabel **title, QMap<Option, PanelButton *> &options,
    const std::function<void(Option)> &choose)
{
    // Creates one button per case of Option, in allCases order, each named objectName_rawValue and
    // announced as a radio button. Each is stored in options, and a click calls choose with its
    // option. Button texts are left empty for the caller to set.
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 4);
    *title = label(row, QStringLiteral("title"), 13, QFont::Medium, optionTextColor());
    layout->addWidget(*title);
    layout->addStretch(1);
    auto *picker = new PanelBox({ withOpacity(DSColor::pemoBlue(), 0.10), DSColor::lightBorder(), 0.8, 6 }, row);
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    QList<QAbstractButton *> choices;
    for (Option option : allCases<Option>()) {
        auto *button
            = PanelButton::withText(picker, objectName + QLatin1Char('_') + rawValue(option), optionStyle(false),
                { .pixelSize = 11,
                    .weight = QFont::Medium,
                    .color = optionTextColor(),
                    .horizontalPadding = 10,
                    .verticalPadding = 5 });
        DSAccessible::setRole(button, QAccessible::RadioButton);
        // The lambda copies choose and option, and its context is the row, so the connection ends
        // when the row is destroyed.
        QObject::connect(button, &QAbstractButton::clicked, row, [choose, option] { choose(option); });
        pickerLayout->addWidget(button);
        options.insert(option, button);
        choices.append(button);
    }
    DSFocusRing::groupSingleChoice(choices);
    layout->addWidget(picker);
    return row;
}

// Marks the button whose key equals selected. The box style is replaced only when the fill
// changes, while the label colour and checked state are set on every call.
template<typename Option> void renderOptions(const QMap<Option, PanelButton *> &options, Option selected)
{
    for (auto it = options.begin(); it != options.end(); ++it) {
        const bool isSelected = it.key() == selected;
        PanelButton *button = it.value();
        const BoxStyle style = optionStyle(isSelected);
        if (button->boxStyle().fill != style.fill) {
            button->setBoxStyle(style);
        }
        setLabelColor(button->textLabel(), isSelected ? DSColor::white() : optionTextColor());
        DSAccessible::setChecked(button, isSelected);
    }
}

// A footer button: a symbol and, 6 apart, its text, both in the muted text colour.
PanelButton *footerButton(QWidget *parent, const QString &objectName, const QString &symbolName, QLabel **text)
{
    // The empty style leaves the button without a box, so only its symbol and text show.
    auto *button = new PanelButton({}, parent);
    button->setObjectName(objectName);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QColor color = DSColor::lightTextMuted();
    // A glyph this small and thin needs the darkest text colour to read as well as the label beside it.
    layout->addWidget(symbolLabel(button, symbolName, DSColor::lightTextPrimary(), 11, { 12, 12 }));
    *text = label(button, QStringLiteral("label"), 12, QFont::Medium, color);
    layout->addWidget(*text);
    return button;
}

} // namespace

// Builds both picker rows, each after a 12-point gap, and sets the labels that never change with
// the language. The language title and the Subtle and Hidden labels are set on each render
// instead.
void CompanionPanelView::buildSettingsRows()
{
    m_settings = std::make_unique<SettingsRows>();
    m_settingsSection = new QWidget(this);
    m_settingsSection->setObjectName(QStringLiteral("settingsRows"));
    auto *layout = new QVBoxLayout(m_settingsSection);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(gap(m_settingsSection, 12));
    layout->addWidget(pickerRow<AssistantLanguageOption>(m_settingsSection, QStringLiteral("languageRow"),
        &m_settings->languageTitle, m_settings->languageOptions, [this](AssistantLanguageOption option) {
            if (m_companion) {
                m_companion->setAssistantLanguage(option);
            }
        }));
    layout->addWidget(gap(m_settingsSection, 12));
    layout->addWidget(pickerRow<CursorVisibilityMode>(m_settingsSection, QStringLiteral("cursorModeRow"),
        &m_settings->cursorTitle, m_settings->cursorOptions, [this](CursorVisibilityMode mode) {
            if (m_companion) {
                m_companion->setCursorVisibilityMode(mode);
            }
        }));
    m_settings->cursorTitle->setText(QStringLiteral("Cursor"));
    // Each key must be one of the allCases options: QMap::operator[] inserts a null entry for a
    // missing key, and the call that follows would dereference it.
    m_settings->languageOptions[AssistantLanguageOption::latinAmericanSpanish]->textLabel()->setText(
        QStringLiteral("Español"));
    m_settings->languageOptions[AssistantLanguageOption::english]->textLabel()->setText(QStringLiteral("English"));
    m_settings->cursorOptions[CursorVisibilityMode::visible]->textLabel()->setText(QStringLiteral("Visible"));
    this->layout()->addWidget(m_settingsSection);
}

// The language names and "Visible" stay fixed, so only the language-dependent labels are re-set
// here before both pickers mark their current choice. m_companion is dereferenced without a check.
void CompanionPanelView::renderSettingsRows(AssistantLanguageOption language)
{
    setText(
        m_settings->languageTitle, LocalizedText { QStringLiteral("Language"), QStringLiteral("Idioma") }.in(language));
    setText(m_settings->cursorOptions[CursorVisibilityMode::subtle]->textLabel(),
        LocalizedText { QStringLiteral("Subtle"), QStringLiteral("Sutil") }.in(language));
    setText(m_settings->cursorOptions[CursorVisibilityMode::hiddenUntilActive]->textLabel(),
        LocalizedText { QStringLiteral("Hidden"), QStringLiteral("Oculto") }.in(language));
    renderOptions(m_settings->languageOptions, language);
    renderOptions(m_settings->cursorOptions, m_companion->cursorVisibilityMode());
}

void CompanionPanelView::buildFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(16, 12, 16, 12);
    auto *quit = footerButton(footer, QStringLiteral("quitButton"), QStringLiteral("power"), &m_quitText);
    // terminateApplication is called without a check, so the callback must be set by the time the
    // button is clicked.
    connect(quit, &QAbstractButton::clicked, this, [this] { m_services.terminateApplication(); });
    layout->addWidget(quit);
    layout->addStretch(1);
    m_viewOnboardingButton = footerButton(
        footer, QStringLiteral("viewOnboardingButton"), QStringLiteral("play-circle"), &m_viewOnboardingText);
    connect(m_viewOnboardingButton, &QAbstractButton::clicked, this, [this] {
        if (m_companion) {
            m_companion->replayOnboarding();
        }
    });
    layout->addWidget(m_viewOnboardingButton);
    this->layout()->addWidget(footer);
}

void CompanionPanelView::renderFooter(const CompanionPanelStatus &c, AssistantLanguageOption language)
{
    setText(m_quitText, LocalizedText { QStringLiteral("Quit Pemo"), QStringLiteral("Cerrar Pemo") }.in(language));
    // Replaying the onboarding is offered only when the app is configured, signed in and
    // onboarded; for example, a signed-in user who is not yet onboarded does not see it.
    setShown(m_viewOnboardingButton, c.configured && c.signedIn && c.onboarded);
    setText(m_viewOnboardingText,
        LocalizedText { QStringLiteral("View onboarding"), QStringLiteral("Ver intro") }.in(language));
}
