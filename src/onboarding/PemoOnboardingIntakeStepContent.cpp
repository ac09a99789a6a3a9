/*
 * Builds the widgets of one questionnaire step once, in the constructor, then brings their texts
 * and selections in line with the flow in render(). Each control's signal calls a flow method
 * (setPreferredName, selectAssistantLanguage, toggleContextSource and others), and render() reads
 * the answers back from the flow and its store's draft and research state, so the controls hold no
 * answers of their own. Card and tile lists are created in the order the content functions return,
 * and render() indexes them by position, so those functions must give the same count and order for
 * every language. renderGoal deletes and recreates its suggestion chips when the flow's
 * suggestions change, and applyFocus moves keyboard focus to the field the flow names.
 */
#include "onboarding/PemoOnboardingIntakeStepContent.h"

#include "design/DSAccessible.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSLabel.h"
#include "onboarding/OnboardingAdaptiveGridLayout.h"
#include "onboarding/OnboardingCompactOptionTile.h"
#include "onboarding/OnboardingContextSourceRecommendationBanner.h"
#include "onboarding/OnboardingDivider.h"
#include "onboarding/OnboardingGoalChip.h"
#include "onboarding/OnboardingGoalEditor.h"
#include "onboarding/OnboardingNameField.h"
#include "onboarding/OnboardingPersonalityDescription.h"
#include "onboarding/OnboardingPulsingDot.h"
#include "onboarding/OnboardingSelectableCard.h"
#include "onboarding/OnboardingSignalGrid.h"
#include "onboarding/OnboardingTrustRow.h"
#include "onboarding/PemoOnboardingIntakeContent.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "onboarding/PemoPersonalityBar.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace Content = PemoOnboardingIntakeContent;

namespace {

using Step = PemoOnboardingIntakeStep;
using Focus = PemoOnboardingIntakeFlow::FocusField;
using Phase = PemoOnboardingContextResearchState::Phase;

// Width expands, and height is asked for at a given width, so a layout can make a wrapping grid or
// panel taller as the window narrows.
QSizePolicy heightForWidthPolicy()
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

} // namespace

PemoOnboardingIntakeStepContent::PemoOnboardingIntakeStepContent(
    PemoOnboardingIntakeFlow &flow, PemoOnboardingIntakeStep step, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_step(step)
    , m_scheduler(scheduler)
    , m_column(new QVBoxLayout(this))
{
    // The suffix is the step's raw value, so the goal step is named "onboarding.step.4".
    setObjectName(QStringLiteral("onboarding.step.") + QString::number(int(step)));
    // Its height for a width is its column's: a step whose column holds nothing that wraps (the name step) has
    // none, and its layout then uses its size hint instead of a height of 0.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Spacing starts at 8; buildHowItWorks and buildPersonality raise it to 12.
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    // Each build method fills only the members of its own step and leaves the others null;
    // render() and applyFocus depend on this.
    switch (step) {
    case Step::name:
        buildName();
        break;
    case Step::language:
        buildLanguage();
        break;
    case Step::howDidYouHear:
        buildHowDidYouHear();
        break;
    case Step::howItWorks:
        buildHowItWorks();
        break;
    case Step::goal:
        buildGoal();
        break;
    case Step::contextSources:
        buildContextSources();
        break;
    case Step::personality:
        buildPersonality();
        break;
    }
    // The trailing stretch takes any extra height, so the step's controls stay packed at the top.
    m_column->addStretch(1);
    // Some controls are built with English or empty texts, so this first render puts them in the
    // draft's language and state before the step is shown.
    render();
}

// Returns an empty container owned by this step, whose layout is an OnboardingAdaptiveGridLayout;
// callers add their controls through its layout().
QWidget *PemoOnboardingIntakeStepContent::grid(qreal minimum, qreal maximum)
{
    auto *widget = new QWidget(this);
    new OnboardingAdaptiveGridLayout(minimum, maximum, 8, 8, widget);
    widget->setSizePolicy(heightForWidthPolicy());
    return widget;
}

// The row's label is handed back through the reference parameter so the caller can keep it and set
// its text in render(); it is named after the row plus ".text".
QWidget *PemoOnboardingIntakeStepContent::loadingRow(const QString &objectName, DSLabel *&text)
{
    auto *row = new QWidget(this);
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new OnboardingPulsingDot(m_scheduler, row));
    text = new DSLabel(objectName + QStringLiteral(".text"), 12, QFont::Medium, DSColor::lightTextSecondary(), row);
    layout->addWidget(text, 1);
    return row;
}

void PemoOnboardingIntakeStepContent::buildName()
{
    // Typing goes straight to the flow, and focus changes are reported so the flow always knows
    // which field is focused.
    m_nameField = new OnboardingNameField(QStringLiteral("onboarding.name"), this);
    m_column->addWidget(m_nameField);
    connect(m_nameField, &OnboardingNameField::textEdited, &m_flow, &PemoOnboardingIntakeFlow::setPreferredName);
    connect(m_nameField, &OnboardingNameField::focusTaken, &m_flow, [this] { m_flow.setFocusedField(Focus::name); });
    // Focus is cleared only if the flow still names this field, so a late focusLost does not wipe
    // a focus that another field has already claimed.
    connect(m_nameField, &OnboardingNameField::focusLost, &m_flow, [this] {
        if (m_flow.focusedField() == Focus::name) {
            m_flow.setFocusedField(std::nullopt);
        }
    });
}

void PemoOnboardingIntakeStepContent::buildLanguage()
{
    QWidget *cards = grid(180, 360);
    // Cards are created with the English texts; render() replaces them, and it pairs cards with
    // options by their position in this list.
    for (const Content::LanguageCard &card : Content::languageCards(AssistantLanguageOption::english)) {
        auto *widget = new OnboardingSelectableCard(QStringLiteral("onboarding.language.") + rawValue(card.option),
            card.iconName, card.title, card.subtitle, true, m_scheduler, cards);
        DSAccessible::setRole(widget, QAccessible::RadioButton);
        // The option is copied so that the lambda captures it by value rather than the loop
        // variable.
        const AssistantLanguageOption option = card.option;
        connect(widget, &QAbstractButton::clicked, &m_flow, [this, option] { m_flow.selectAssistantLanguage(option); });
        cards->layout()->addWidget(widget);
        m_languageCards.append(widget);
    }
    // The language cards form one single-choice group for keyboard focus.
    DSFocusRing::groupSingleChoice({ m_languageCards.begin(), m_languageCards.end() });
    m_column->addWidget(cards);
}

void PemoOnboardingIntakeStepContent::buildHowDidYouHear()
{
    // Tile order follows offeredHowDidYouHearOptions(), which render() indexes in the same order.
    QWidget *tiles = grid(130, 220);
    for (const PemoOnboardingHowDidYouHearOption option : Content::offeredHowDidYouHearOptions()) {
        auto *tile = new OnboardingCompactOptionTile(QStringLiteral("onboarding.channel.") + rawValue(option),
            Content::howDidYouHearIconName(option), Content::howDidYouHearTitle(option, m_flow.draftLanguage()),
            m_scheduler, tiles);
        connect(tile, &QAbstractButton::clicked, &m_flow, [this, option] { m_flow.selectHowDidYouHear(option); });
        tiles->layout()->addWidget(tile);
        m_channelTiles.append(tile);
    }
    DSFocusRing::groupSingleChoice({ m_channelTiles.begin(), m_channelTiles.end() });
    m_column->addWidget(tiles);
}

void PemoOnboardingIntakeStepContent::buildHowItWorks()
{
    m_column->setSpacing(12);
    // The how-it-works panel's rounded, outlined background.
    auto *panel = new DSBox({ DSColor::lightSurfaceHover(), DSColor::lightBorder(), 1, 13.5 }, this);
    panel->setObjectName(QStringLiteral("onboarding.trust"));
    panel->setSizePolicy(heightForWidthPolicy());
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QList<Content::TrustRow> trust = Content::trustRows(AssistantLanguageOption::english);
    for (qsizetype i = 0; i < trust.size(); ++i) {
        if (i > 0) {
            rows->addWidget(new OnboardingDivider(panel));
        }
        // Rows get only an icon here; their title and detail are set in the draft's language by
        // render().
        auto *row = new OnboardingTrustRow(
            QStringLiteral("onboarding.trust.") + QString::number(i), trust[i].iconName, panel);
        rows->addWidget(row);
        m_trustRows.append(row);
    }

    // The research section holds the loading row, the summary and the signal grid; renderResearch
    // decides which of them are visible.
    auto *research = new QWidget(this);
    research->setObjectName(QStringLiteral("onboarding.research"));
    research->setSizePolicy(heightForWidthPolicy());
    auto *section = new QVBoxLayout(research);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    m_researchLoading = loadingRow(QStringLiteral("onboarding.research.loading"), m_researchLoadingText);
    // loadingRow parents the row to this step, so it is moved under the research section that
    // holds it.
    m_researchLoading->setParent(research);
    m_researchSummary = new DSLabel(
        QStringLiteral("onboarding.research.summary"), 12, QFont::Normal, DSColor::lightTextSecondary(), research);
    m_researchSummary->setWrapping(true);
    m_researchGrid = new OnboardingSignalGrid(research);
    section->addWidget(m_researchLoading);
    section->addWidget(m_researchSummary);
    section->addWidget(m_researchGrid);
    // What was found about the user comes first: below the panel it lay under the fade of a 540-high window.
    m_column->addWidget(research);
    m_column->addWidget(panel);
}

void PemoOnboardingIntakeStepContent::buildGoal()
{
    // The loading row is shown while research is pending, because goal suggestions can depend on
    // the research.
    m_goalLoading = loadingRow(QStringLiteral("onboarding.goal.loading"), m_goalLoadingText);
    m_column->addWidget(m_goalLoading);
    m_goalGrid = grid(150, 220);
    m_goalGrid->setObjectName(QStringLiteral("onboarding.goal.chips"));
    // Only the other chip exists at build time; renderGoal inserts the suggestion chips ahead of
    // it.
    m_otherChip = new OnboardingGoalChip(QStringLiteral("onboarding.goal.other"), Content::otherGoalIconName, QString(),
        QString(), m_scheduler, m_goalGrid);
    connect(m_otherChip, &QAbstractButton::clicked, &m_flow, [this] { m_flow.selectCustomGoal(); });
    m_goalGrid->layout()->addWidget(m_otherChip);
    m_column->addWidget(m_goalGrid);

    // The editor stays hidden until a custom goal is chosen, and renderGoal shows it then.
    m_goalEditor = new OnboardingGoalEditor(QStringLiteral("onboarding.goal.editor"), this);
    m_goalEditor->hide();
    connect(m_goalEditor, &OnboardingGoalEditor::textEdited, &m_flow, &PemoOnboardingIntakeFlow::setPrimaryGoal);
    // Submitting the editor moves the flow to the next step.
    connect(m_goalEditor, &OnboardingGoalEditor::submitted, &m_flow, &PemoOnboardingIntakeFlow::advance);
    connect(m_goalEditor, &OnboardingGoalEditor::focusTaken, &m_flow, [this] { m_flow.setFocusedField(Focus::goal); });
    connect(m_goalEditor, &OnboardingGoalEditor::focusLost, &m_flow, [this] {
        if (m_flow.focusedField() == Focus::goal) {
            m_flow.setFocusedField(std::nullopt);
        }
    });
    m_column->addWidget(m_goalEditor);
}

void PemoOnboardingIntakeStepContent::buildContextSources()
{
    m_sourcesHint
        = new DSLabel(QStringLiteral("onboarding.sources.hint"), 11, QFont::Normal, DSColor::lightTextMuted(), this);
    m_sourcesHint->setWrapping(true);
    m_column->addWidget(m_sourcesHint);
    // The banner stays hidden until research has produced recommended sources; its toggles go
    // through the same flow call that the cards use.
    m_banner = new OnboardingContextSourceRecommendationBanner(this);
    m_banner->hide();
    connect(m_banner, &OnboardingContextSourceRecommendationBanner::toggled, &m_flow,
        &PemoOnboardingIntakeFlow::toggleContextSource);
    m_column->addWidget(m_banner);
    QWidget *cards = grid(150, 220);
    for (const Content::SourceCard &card : Content::sourceCards(m_flow.draftLanguage())) {
        auto *widget = new OnboardingSelectableCard(QStringLiteral("onboarding.source.") + rawValue(card.source),
            card.iconName, card.title, card.subtitle, true, m_scheduler, cards);
        const PemoOnboardingContextSource source = card.source;
        connect(widget, &QAbstractButton::clicked, &m_flow, [this, source] { m_flow.toggleContextSource(source); });
        cards->layout()->addWidget(widget);
        m_sourceCards.append(widget);
    }
    // Sources are toggled and several can be selected at once, so they are grouped for arrow-key
    // movement instead of as a single choice.
    DSFocusRing::groupArrowKeys({ m_sourceCards.begin(), m_sourceCards.end() });
    m_column->addWidget(cards);
}

void PemoOnboardingIntakeStepContent::buildPersonality()
{
    m_column->setSpacing(12);
    // Choosing a preset on the bar goes to the flow, and render() sets the bar's selection and
    // language from the flow.
    m_personalityBar = new PemoPersonalityBar(m_scheduler, this);
    connect(m_personalityBar, &PemoPersonalityBar::selectionChosen, &m_flow,
        &PemoOnboardingIntakeFlow::choosePersonalityPreset);
    m_column->addWidget(m_personalityBar);
    m_personalityDescription = new OnboardingPersonalityDescription(m_scheduler, this);
    m_column->addWidget(m_personalityDescription);
    m_personalityHint = new DSLabel(
        QStringLiteral("onboarding.personality.hint"), 11, QFont::Normal, DSColor::lightTextMuted(), this);
    m_personalityHint->setWrapping(true);
    m_column->addWidget(m_personalityHint);
}

void PemoOnboardingIntakeStepContent::render()
{
    // Language and draft are read fresh on each call, so a language change made on an earlier step
    // shows up here.
    const AssistantLanguageOption language = m_flow.draftLanguage();
    const PemoOnboardingIntakeDraft &draft = m_flow.store().draft();
    switch (m_step) {
    case Step::name:
        m_nameField->setText(draft.preferredName);
        m_nameField->setPlaceholder(Content::namePlaceholder(language));
        // The field's accessible name is the flow's title.
        m_nameField->lineEdit()->setAccessibleName(m_flow.title());
        m_nameField->setFocusedLook(m_flow.focusedField() == Focus::name);
        break;
    case Step::language: {
        const QList<Content::LanguageCard> cards = Content::languageCards(language);
        // Cards are matched to options by position, so languageCards must return as many cards as
        // were built.
        for (qsizetype i = 0; i < cards.size(); ++i) {
            m_languageCards[i]->setTexts(cards[i].title, cards[i].subtitle);
            m_languageCards[i]->setSelected(m_flow.isLanguageSelected(cards[i].option));
        }
        break;
    }
    case Step::howDidYouHear: {
        const auto options = Content::offeredHowDidYouHearOptions();
        for (qsizetype i = 0; i < options.size(); ++i) {
            // A tile is selected only when it equals the draft's howDidYouHear answer.
            m_channelTiles[i]->setSelected(draft.howDidYouHear == options[i]);
            m_channelTiles[i]->setTitle(Content::howDidYouHearTitle(options[i], language));
        }
        break;
    }
    case Step::howItWorks: {
        const QList<Content::TrustRow> trust = Content::trustRows(language);
        for (qsizetype i = 0; i < trust.size(); ++i) {
            m_trustRows[i]->setTexts(trust[i].title, trust[i].detail);
        }
        renderResearch();
        break;
    }
    case Step::goal:
        renderGoal();
        break;
    case Step::contextSources: {
        m_sourcesHint->setFullText(Content::contextSourcesHint(language));
        const auto &state = m_flow.store().contextResearchState();
        // For example, research that is ready but recommends no sources leaves the banner hidden.
        const bool showsBanner
            = state.phase() == Phase::ready && state.report() && !state.report()->recommendedContextSources.isEmpty();
        const QList<PemoOnboardingContextSource> &selected = draft.selectedContextSources;
        if (showsBanner) {
            // The selected sources are passed to the banner as a set, so the banner can mark the
            // recommendations that are already chosen.
            m_banner->setSources(state.report()->recommendedContextSources,
                QSet<PemoOnboardingContextSource>(selected.begin(), selected.end()), language);
        }
        m_banner->setVisible(showsBanner);
        const QList<Content::SourceCard> cards = Content::sourceCards(language);
        // Card selection comes from the draft's selected sources, so a toggle on the banner also
        // shows on the matching card.
        for (qsizetype i = 0; i < cards.size(); ++i) {
            m_sourceCards[i]->setTexts(cards[i].title, cards[i].subtitle);
            m_sourceCards[i]->setSelected(selected.contains(cards[i].source));
        }
        break;
    }
    case Step::personality: {
        const PemoPersonalityPreset preset = m_flow.personalitySelection();
        m_personalityBar->setLanguage(language);
        m_personalityBar->setSelection(preset);
        m_personalityDescription->setText(Content::personalityDescription(preset, language));
        m_personalityHint->setFullText(Content::personalityHint(language));
        break;
    }
    }
}

// Pending and ready are judged separately. If pending, the loading row and placeholder tiles are
// shown. If ready, the summary and the report's tiles are shown. If neither, the whole section is
// hidden.
void PemoOnboardingIntakeStepContent::renderResearch()
{
    const AssistantLanguageOption language = m_flow.draftLanguage();
    const auto &state = m_flow.store().contextResearchState();
    const bool ready = state.phase() == Phase::ready && state.report();
    const bool pending = m_flow.isResearchPending();
    m_researchLoading->setVisible(pending);
    // The loading text is set even while hidden, so it is already in the right language when it
    // appears.
    m_researchLoadingText->setFullText(Content::researchLoadingText(language));
    m_researchSummary->setVisible(ready);
    if (ready) {
        m_researchSummary->setFullText(Content::researchSummaryText(*state.report(), language));
        m_researchGrid->setTiles(Content::researchSignalTiles(*state.report(), language));
    } else if (pending) {
        // When research is ready the report's tiles win, even if a run is still pending.
        m_researchGrid->setTiles(Content::loadingSignalTiles(language));
    }
    m_researchGrid->setVisible(ready || pending);
}

void PemoOnboardingIntakeStepContent::renderGoal()
{
    const AssistantLanguageOption language = m_flow.draftLanguage();
    m_goalLoading->setVisible(m_flow.isResearchPending());
    m_goalLoadingText->setFullText(Content::goalLoadingText(language));

    const QStringList suggestions = m_flow.goalSuggestions();
    // Chips are rebuilt only when the list of suggestions itself changes; on other renders they
    // stay and only their texts and selection are updated.
    if (suggestions != m_shownSuggestions) {
        m_shownSuggestions = suggestions;
        auto *gridLayout = m_goalGrid->layout();
        for (OnboardingGoalChip *chip : std::as_const(m_suggestionChips)) {
            // Each chip is taken out of the layout before deletion so the grid keeps no entry for
            // it.
            gridLayout->removeWidget(chip);
            delete chip;
        }
        m_suggestionChips.clear();
        // The other chip is removed and added again after the new chips, so it always stays last
        // in the grid.
        gridLayout->removeWidget(m_otherChip);
        for (qsizetype i = 0; i < suggestions.size(); ++i) {
            const QString suggestion = suggestions[i];
            auto *chip = new OnboardingGoalChip(QStringLiteral("onboarding.goal.suggestion.") + QString::number(i),
                Content::goalIconName(suggestion), Content::goalSuggestionTitle(suggestion, language), std::nullopt,
                m_scheduler, m_goalGrid);
            connect(chip, &QAbstractButton::clicked, &m_flow,
                [this, suggestion] { m_flow.selectGoalSuggestion(suggestion); });
            gridLayout->addWidget(chip);
            // Children added to a widget that is already shown stay hidden in Qt until they are
            // shown explicitly.
            chip->show();
            m_suggestionChips.append(chip);
        }
        gridLayout->addWidget(m_otherChip);
        QList<QAbstractButton *> chips { m_suggestionChips.begin(), m_suggestionChips.end() };
        chips.append(m_otherChip);
        // The focus group is rebuilt from the new chips, with the other chip last.
        DSFocusRing::groupSingleChoice(chips);
    }
    // m_shownSuggestions and m_suggestionChips have the same length after a rebuild, so index i is
    // valid for both.
    for (qsizetype i = 0; i < m_suggestionChips.size(); ++i) {
        m_suggestionChips[i]->setTexts(Content::goalSuggestionTitle(m_shownSuggestions[i], language), std::nullopt);
        m_suggestionChips[i]->setSelected(m_flow.isGoalSuggestionSelected(m_shownSuggestions[i]));
    }
    m_otherChip->setTexts(Content::otherGoalTitle(language), Content::otherGoalRationale(language));
    m_otherChip->setSelected(m_flow.customGoalSelected());

    // The editor shows only while a custom goal is selected, and it always mirrors the draft's
    // primary goal.
    m_goalEditor->setVisible(m_flow.customGoalSelected());
    m_goalEditor->setText(m_flow.store().draft().primaryGoal);
    m_goalEditor->setPlaceholder(Content::goalEditorPlaceholder(language));
    m_goalEditor->editor()->setAccessibleName(m_flow.title());
    m_goalEditor->setFocusedLook(m_flow.focusedField() == Focus::goal);
}

void PemoOnboardingIntakeStepContent::applyFocus()
{
    // A step holds only its own fields, so each pointer is checked before use; the goal editor
    // takes focus only while it is visible.
    const std::optional<Focus> focus = m_flow.focusedField();
    if (focus == Focus::name && m_nameField) {
        m_nameField->lineEdit()->setFocus(Qt::OtherFocusReason);
    } else if (focus == Focus::goal && m_goalEditor && m_goalEditor->isVisible()) {
        m_goalEditor->editor()->setFocus(Qt::OtherFocusReason);
    }
    // The focused look is updated even when keyboard focus is not moved.
    if (m_nameField) {
        m_nameField->setFocusedLook(focus == Focus::name);
    }
    if (m_goalEditor) {
        m_goalEditor->setFocusedLook(focus == Focus::goal);
    }
}
