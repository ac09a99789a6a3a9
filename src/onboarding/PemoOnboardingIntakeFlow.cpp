/*
 * Runs the questionnaire's state over a store it does not own. It reads the draft from the store
 * on every query and writes changes back through `editDraft`. The store's change signals are
 * relayed as `changed`, so the view re-renders after any draft or research update. Steps move by
 * their index in the visible list. `moveTo` flushes the draft, switches the step, posts the focus
 * placement to run after the view updates, notifies observers and the host, and then makes sure
 * the research runs. The host must call `appeared` once the questionnaire is on screen to get the
 * first step callback, the initial focus and the research start.
 */
#include "onboarding/PemoOnboardingIntakeFlow.h"

#include "onboarding/PemoFaceAnimator.h"
#include "onboarding/PemoOnboardingIntakeContent.h"
#include "onboarding/PemoOnboardingIntakeStore.h"

#include <algorithm>

namespace {

using Phase = PemoOnboardingContextResearchState::Phase;
using Slot = PemoFaceAnimationSlot;

// Whitespace-only text counts as blank, so a name of "  " keeps the button disabled even though
// the draft stores it untrimmed.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

PemoOnboardingIntakeFlow::PemoOnboardingIntakeFlow(PemoOnboardingIntakeStore &store, QList<Step> visibleSteps,
    int startingStageIndex, int totalStages, Callbacks callbacks, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_visibleSteps(std::move(visibleSteps))
    , m_startingStageIndex(startingStageIndex)
    , m_totalStages(totalStages)
    , m_callbacks(std::move(callbacks))
    , m_scheduler(scheduler)
    , m_faceAnimator(new PemoFaceAnimator(scheduler, this))
{
    // Edits made through `editDraft` reach the view this way, since the setters emit nothing
    // themselves.
    connect(&m_store, &PemoOnboardingIntakeStore::draftChanged, this, &PemoOnboardingIntakeFlow::changed);
    connect(
        &m_store, &PemoOnboardingIntakeStore::contextResearchStateChanged, this, &PemoOnboardingIntakeFlow::changed);
}

PemoOnboardingIntakeFlow::~PemoOnboardingIntakeFlow() = default;

void PemoOnboardingIntakeFlow::cancel() const
{
    if (m_callbacks.onCancel) {
        m_callbacks.onCancel();
    }
}

AssistantLanguageOption PemoOnboardingIntakeFlow::draftLanguage() const
{
    return m_store.draft().assistantLanguage();
}

bool PemoOnboardingIntakeFlow::isSpanish() const
{
    return draftLanguage() == AssistantLanguageOption::latinAmericanSpanish;
}

qsizetype PemoOnboardingIntakeFlow::currentIndex() const
{
    // This is -1 when the current step is not in the visible list, for example the initial `name`
    // when that step is hidden. Moving forward and back then do nothing.
    return m_visibleSteps.indexOf(m_currentStep);
}

int PemoOnboardingIntakeFlow::stageIndex() const
{
    // The result is clamped to at least 1 and at most the total. For example, index 2 with
    // starting stage 3 and 6 stages gives min(6, max(1, 5)) = 5. Index -1 is treated as 0, giving
    // max(1, starting stage).
    const qsizetype index = std::max<qsizetype>(currentIndex(), 0);
    return std::min(m_totalStages, std::max(1, int(index) + m_startingStageIndex));
}

bool PemoOnboardingIntakeFlow::showsBack() const
{
    // This is also true when the current step is not in the list at all.
    return m_visibleSteps.isEmpty() || m_visibleSteps.first() != m_currentStep;
}

QString PemoOnboardingIntakeFlow::headerIconName() const
{
    return PemoOnboardingIntakeContent::headerIconName(m_currentStep);
}

QString PemoOnboardingIntakeFlow::eyebrow() const
{
    return PemoOnboardingIntakeContent::eyebrow(m_currentStep, draftLanguage());
}

QString PemoOnboardingIntakeFlow::title() const
{
    return PemoOnboardingIntakeContent::stepTitle(m_currentStep, draftLanguage());
}

QString PemoOnboardingIntakeFlow::primaryButtonTitle() const
{
    // `howItWorks` keeps the non-save title even when it is the last visible step.
    const bool isSave
        = !m_visibleSteps.isEmpty() && m_visibleSteps.last() == m_currentStep && m_currentStep != Step::howItWorks;
    return PemoOnboardingIntakeContent::primaryButtonTitle(isSave, draftLanguage());
}

bool PemoOnboardingIntakeFlow::isPrimaryEnabled() const
{
    const PemoOnboardingIntakeDraft &draft = m_store.draft();
    // Only the steps that need an answer can disable the button. The trailing return covers values
    // outside the listed cases.
    switch (m_currentStep) {
    case Step::name:
        return !isBlank(draft.preferredName);
    case Step::language:
        return !isBlank(draft.preferredAssistantLanguageRawValue);
    case Step::howDidYouHear:
        return draft.howDidYouHear.has_value();
    case Step::goal:
        return !isBlank(draft.primaryGoal);
    case Step::howItWorks:
    case Step::contextSources:
    case Step::personality:
        return true;
    }
    return true;
}

void PemoOnboardingIntakeFlow::advance()
{
    if (!isPrimaryEnabled()) {
        return;
    }
    // On the last step the flow commits without moving. The language callback runs first so the
    // host applies the draft's language, including the application's language when the draft named
    // none.
    if (!m_visibleSteps.isEmpty() && m_visibleSteps.last() == m_currentStep) {
        const AssistantLanguageOption language = draftLanguage();
        if (m_callbacks.onSelectAssistantLanguage) {
            m_callbacks.onSelectAssistantLanguage(language);
        }
        fire(Slot::completed);
        // The draft of this moment: the language callback may have led to other changes.
        const PemoOnboardingIntakeDraft draft = m_store.draft();
        if (m_callbacks.onCommit) {
            m_callbacks.onCommit(draft);
        }
        return;
    }
    fire(Slot::continuePressed);
    advanceToNextStep();
}

void PemoOnboardingIntakeFlow::advanceToNextStep()
{
    const qsizetype index = currentIndex();
    // Nothing happens when the current step is missing from the list (-1) or already last.
    if (index >= 0 && index + 1 < m_visibleSteps.size()) {
        moveTo(m_visibleSteps.at(index + 1), true);
    }
}

void PemoOnboardingIntakeFlow::goBack()
{
    const qsizetype index = currentIndex();
    // Returning here also skips the face's back event on the first step or an unlisted one.
    if (index <= 0) {
        return;
    }
    fire(Slot::backPressed);
    moveTo(m_visibleSteps.at(index - 1), false);
}

void PemoOnboardingIntakeFlow::moveTo(Step step, bool forward)
{
    // The old field loses focus at once. The new step's focus waits for the zero-delay timer, and
    // assigning `m_pendingFocus` drops any placement still pending.
    m_store.flushDraft();
    m_currentStep = step;
    setFocusedField(std::nullopt);
    // After the view has put the new step's controls in place.
    m_pendingFocus = ScheduledTimer(
        m_scheduler, m_scheduler.schedule(Scheduler::Duration(0), this, [this] { applyFocusForCurrentStep(); }));
    // Observers see the new step before the host callback, and both happen before any research
    // state change that `ensureContextResearch` may cause.
    Q_EMIT stepChanged(step, forward);
    Q_EMIT changed();
    if (m_callbacks.onStepChange) {
        m_callbacks.onStepChange(step);
    }
    ensureContextResearch();
}

void PemoOnboardingIntakeFlow::appeared()
{
    // The custom-goal flag must be set before focus is placed, because the goal step focuses its
    // editor only when that flag is on. Here focus is applied at once, without a timer.
    refreshCustomGoalSelected();
    applyFocusForCurrentStep();
    if (m_callbacks.onStepChange) {
        m_callbacks.onStepChange(m_currentStep);
    }
    ensureContextResearch();
}

void PemoOnboardingIntakeFlow::ensureContextResearch()
{
    // Research starts only for questionnaires that show `howItWorks` or `goal`. It also restarts
    // after a failure, but not while loading or once ready.
    if (!m_visibleSteps.contains(Step::howItWorks) && !m_visibleSteps.contains(Step::goal)) {
        return;
    }
    const Phase phase = m_store.contextResearchState().phase();
    if (phase == Phase::idle || phase == Phase::failed) {
        m_store.refreshContextResearch(true);
    }
    refreshCustomGoalSelected();
}

void PemoOnboardingIntakeFlow::refreshCustomGoalSelected()
{
    const QString goal = m_store.draft().primaryGoal.trimmed();
    // For example, the goal "Write more" counts as custom while the research is not ready, because
    // there are no suggestions yet. It can switch to a selected suggestion once a ready report
    // lists that text.
    setCustomGoalSelected(!goal.isEmpty() && !goalSuggestions().contains(goal));
}

void PemoOnboardingIntakeFlow::applyFocusForCurrentStep()
{
    // Focus is placed now, so any pending deferred placement is dropped.
    m_pendingFocus.reset();
    switch (m_currentStep) {
    case Step::name:
        setFocusedField(FocusField::name);
        break;
    case Step::goal:
        setFocusedField(m_customGoalSelected ? std::optional(FocusField::goal) : std::nullopt);
        break;
    default:
        setFocusedField(std::nullopt);
        break;
    }
    Q_EMIT stepFocusApplied();
}

void PemoOnboardingIntakeFlow::setFocusedField(std::optional<FocusField> field)
{
    // Equal values return early, so repeated reports from the view emit no signal and do not
    // retrigger the face's name event.
    if (m_focusedField == field) {
        return;
    }
    m_focusedField = field;
    Q_EMIT focusedFieldChanged();
    if (field == FocusField::name) {
        fire(Slot::nameFieldFocused);
    }
}

void PemoOnboardingIntakeFlow::setCustomGoalSelected(bool selected)
{
    if (m_customGoalSelected == selected) {
        return;
    }
    m_customGoalSelected = selected;
    Q_EMIT changed();
}

void PemoOnboardingIntakeFlow::editDraft(const std::function<void(PemoOnboardingIntakeDraft &)> &edit)
{
    // The edit works on a copy and writes it back in one `setDraft`, so the store sees one change
    // per user action.
    PemoOnboardingIntakeDraft draft = m_store.draft();
    edit(draft);
    m_store.setDraft(draft);
}

void PemoOnboardingIntakeFlow::fire(PemoFaceAnimationSlot slot)
{
    m_faceAnimator->trigger(slot);
}

void PemoOnboardingIntakeFlow::setPreferredName(const QString &name)
{
    editDraft([&](PemoOnboardingIntakeDraft &draft) { draft.preferredName = name; });
}

bool PemoOnboardingIntakeFlow::isLanguageSelected(AssistantLanguageOption option) const
{
    return draftLanguage() == option;
}

void PemoOnboardingIntakeFlow::selectAssistantLanguage(AssistantLanguageOption option)
{
    // The draft is written before the host callback, so the host already reads the new language
    // from the store.
    editDraft([&](PemoOnboardingIntakeDraft &draft) { draft.preferredAssistantLanguageRawValue = rawValue(option); });
    if (m_callbacks.onSelectAssistantLanguage) {
        m_callbacks.onSelectAssistantLanguage(option);
    }
    fire(Slot::languageSelected);
}

void PemoOnboardingIntakeFlow::selectHowDidYouHear(PemoOnboardingHowDidYouHearOption option)
{
    editDraft([&](PemoOnboardingIntakeDraft &draft) { draft.howDidYouHear = option; });
    fire(Slot::howDidYouHearSelected);
}

QStringList PemoOnboardingIntakeFlow::goalSuggestions() const
{
    const auto &state = m_store.contextResearchState();
    // Suggestions appear only once the phase is ready and a report is present. In every other
    // phase the list is empty.
    if (state.phase() != Phase::ready || !state.report()) {
        return {};
    }
    return state.report()->goalSuggestions;
}

bool PemoOnboardingIntakeFlow::isGoalSuggestionSelected(const QString &suggestion) const
{
    // The draft's goal is trimmed but the suggestion is compared as given.
    return !m_customGoalSelected && m_store.draft().primaryGoal.trimmed() == suggestion;
}

bool PemoOnboardingIntakeFlow::isResearchPending() const
{
    const Phase phase = m_store.contextResearchState().phase();
    return phase == Phase::idle || phase == Phase::loading;
}

void PemoOnboardingIntakeFlow::selectGoalSuggestion(const QString &suggestion)
{
    // The flag is cleared before the edit, so the `changed` that follows the draft write already
    // reflects the suggestion as selected.
    setCustomGoalSelected(false);
    editDraft([&](PemoOnboardingIntakeDraft &draft) { draft.primaryGoal = suggestion; });
    fire(Slot::goalSuggestionTapped);
}

void PemoOnboardingIntakeFlow::selectCustomGoal()
{
    setCustomGoalSelected(true);
    // Clearing the goal disables the primary button until the user types one.
    editDraft([](PemoOnboardingIntakeDraft &draft) { draft.primaryGoal.clear(); });
    // Once the editor exists.
    m_pendingFocus = ScheduledTimer(m_scheduler, m_scheduler.schedule(Scheduler::Duration(0), this, [this] {
        // This clears the handle of the timer that is running now.
        m_pendingFocus.reset();
        setFocusedField(FocusField::goal);
    }));
    fire(Slot::goalCustomSelected);
}

void PemoOnboardingIntakeFlow::setPrimaryGoal(const QString &goal)
{
    editDraft([&](PemoOnboardingIntakeDraft &draft) { draft.primaryGoal = goal; });
}

void PemoOnboardingIntakeFlow::toggleContextSource(PemoOnboardingContextSource source)
{
    editDraft([&](PemoOnboardingIntakeDraft &draft) {
        // Every occurrence: a stored draft may list a source twice, and one click must untick it.
        if (draft.selectedContextSources.removeAll(source) == 0) {
            draft.selectedContextSources.append(source);
        }
    });
    fire(Slot::contextSourceToggled);
}

PemoPersonalityPreset PemoOnboardingIntakeFlow::personalitySelection() const
{
    return m_store.draft().personalityPreset();
}

void PemoOnboardingIntakeFlow::choosePersonalityPreset(PemoPersonalityPreset preset)
{
    setPersonalityPreset(preset);
    fire(Slot::personalityPresetChanged);
}

void PemoOnboardingIntakeFlow::setPersonalityPreset(PemoPersonalityPreset preset)
{
    // This writes the preset without any face event; `choosePersonalityPreset` adds the event.
    editDraft([&](PemoOnboardingIntakeDraft &draft) { draft.selectedPersonalityPresetRawValue = rawValue(preset); });
}
