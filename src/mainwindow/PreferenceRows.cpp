/*
 * Builds the two preference rows, each a label beside a group of chips, and keeps the chips in
 * step with the companion. The constructor builds both chip groups through one template and wires
 * each chip's click to a lambda that calls the companion's setter through a guarded pointer.
 * render then marks the chip matching the companion's current value as selected and the rest as
 * plain, and relabels what depends on the language. It runs once at construction and again on each
 * language or cursor-mode change, so a click only changes the look once the companion signals
 * back.
 */
#include "mainwindow/PreferenceRows.h"

#include "companion/CompanionManager.h"
#include "core/Localized.h"
#include "design/DSAccessible.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSPlainButton.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace DSViewKit;

namespace {

// Both states use the same border and radius values, so only the fill differs: the accent text
// colour at 92% opacity when selected, transparent otherwise, letting the group's tinted
// background show through.
DSBoxStyle chipStyle(bool selected)
{
    return { selected ? withOpacity(DSColor::lightAccentText(), 0.92) : QColor(Qt::transparent), Qt::transparent, 0,
        7 };
}

// The chips of one row side by side, without spacing, on the group's rounded background.
template<typename Option>
DSBox *chipGroup(QWidget *parent, const QList<Option> &options, const std::function<QString(Option)> &name,
    std::map<Option, DSPlainButton *> &chips, const std::function<void(Option)> &choose)
{
    auto *group = new DSBox(
        { withOpacity(MainWindowPalette::pemoBlue(), 0.10), MainWindowPalette::panelBorder(), 1, 9 }, parent);
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    QList<QAbstractButton *> members;
    // Every chip starts unselected; render sets the real state. The list order is the chips'
    // left-to-right order, and a repeated option would overwrite its map entry, leaving the
    // earlier chip in the layout but never repainted.
    for (const Option option : options) {
        auto *chip = DSPlainButton::withText(group, name(option), chipStyle(false),
            { .pixelSize = 12,
                .weight = QFont::Medium,
                .color = MainWindowPalette::primaryText(),
                .horizontalPadding = 10,
                .verticalPadding = 5 });
        // Exposed as a radio button; render keeps its checked state in step with the selection.
        DSAccessible::setRole(chip, QAccessible::RadioButton);
        // The option is captured by value, so each chip reports its own option long after this
        // loop has ended.
        QObject::connect(chip, &QAbstractButton::clicked, group, [choose, option] { choose(option); });
        layout->addWidget(chip);
        chips[option] = chip;
        members.append(chip);
    }
    DSFocusRing::groupSingleChoice(members);
    return group;
}

// The stretch pushes the label to the leading edge and the chips to the trailing edge, whatever
// the row's width.
QHBoxLayout *row(QLabel *label, QWidget *chips)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(chips);
    return layout;
}

} // namespace

PreferenceRows::PreferenceRows(CompanionManager &companion, QWidget *parent)
    : QWidget(parent)
    , m_companion(&companion)
{
    setObjectName(QStringLiteral("preferences"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_languageLabel
        = label(this, QStringLiteral("preferences.languageLabel"), 13, QFont::Medium, MainWindowPalette::primaryText());
    m_cursorLabel
        = label(this, QStringLiteral("preferences.cursorLabel"), 13, QFont::Medium, MainWindowPalette::primaryText());
    // The lambdas capture this guarded copy rather than the reference, so once the companion is
    // destroyed a click does nothing instead of calling into a dead object.
    const QPointer<CompanionManager> target = m_companion;
    auto *languages = chipGroup<AssistantLanguageOption>(this,
        { AssistantLanguageOption::latinAmericanSpanish, AssistantLanguageOption::english }, &languageChipName,
        m_languageChips, [target](AssistantLanguageOption option) {
            if (target) {
                target->setAssistantLanguage(option);
            }
        });
    auto *cursors = chipGroup<CursorVisibilityMode>(this,
        { CursorVisibilityMode::visible, CursorVisibilityMode::subtle, CursorVisibilityMode::hiddenUntilActive },
        &cursorChipName, m_cursorChips, [target](CursorVisibilityMode mode) {
            if (target) {
                target->setCursorVisibilityMode(mode);
            }
        });
    // The languages' own names, whatever the interface language.
    m_languageChips[AssistantLanguageOption::latinAmericanSpanish]->textLabel()->setText(QStringLiteral("Español"));
    // render never sets these two texts, so they stay unchanged across language changes.
    m_languageChips[AssistantLanguageOption::english]->textLabel()->setText(QStringLiteral("English"));
    layout->addLayout(row(m_languageLabel, languages));
    layout->addLayout(row(m_cursorLabel, cursors));

    // Either change repaints both rows; a language change also relabels the label and the cursor
    // chips.
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &PreferenceRows::render);
    connect(&companion, &CompanionManager::cursorVisibilityModeChanged, this, &PreferenceRows::render);
    // Paints the initial selection and texts, since no change signal has fired yet.
    render();
}

// The raw value is appended to a fixed prefix, so the name stays the same whichever language is
// shown.
QString PreferenceRows::languageChipName(AssistantLanguageOption option)
{
    return QStringLiteral("preferences.language.") + rawValue(option);
}

QString PreferenceRows::cursorChipName(CursorVisibilityMode mode)
{
    return QStringLiteral("preferences.cursor.") + rawValue(mode);
}

void PreferenceRows::render()
{
    // Without a companion the rows keep whatever they last showed.
    if (!m_companion) {
        return;
    }
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    setText(m_languageLabel, LocalizedText { QStringLiteral("Language"), QStringLiteral("Idioma") }.in(language));
    // The same word in both languages, so it is not localized.
    setText(m_cursorLabel, QStringLiteral("Cursor"));
    const auto paint = [](DSPlainButton *chip, bool selected) {
        chip->setBoxStyle(chipStyle(selected));
        DSAccessible::setChecked(chip, selected);
        setLabelColor(chip->textLabel(), selected ? QColor(Qt::white) : MainWindowPalette::primaryText());
    };
    // Exactly one chip is selected when the current value is among the options; a value outside
    // the map leaves them all plain.
    for (const auto &[option, chip] : m_languageChips) {
        paint(chip, option == language);
    }
    const CursorVisibilityMode mode = m_companion->cursorVisibilityMode();
    // Like "Cursor", "Visible" is spelled the same in both languages.
    setText(m_cursorChips[CursorVisibilityMode::visible]->textLabel(), QStringLiteral("Visible"));
    setText(m_cursorChips[CursorVisibilityMode::subtle]->textLabel(),
        LocalizedText { QStringLiteral("Subtle"), QStringLiteral("Sutil") }.in(language));
    setText(m_cursorChips[CursorVisibilityMode::hiddenUntilActive]->textLabel(),
        LocalizedText { QStringLiteral("Hidden"), QStringLiteral("Oculto") }.in(language));
    for (const auto &[option, chip] : m_cursorChips) {
        paint(chip, option == mode);
    }
}
