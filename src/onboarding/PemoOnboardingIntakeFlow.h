#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Scheduler.h"
#include "onboarding/PemoOnboardingIntakeDraft.h"
#include "onboarding/PemoOnboardingIntakeStep.h"
#include "services/PemoPersonalityPreset.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class PemoFaceAnimator;
class PemoOnboardingIntakeStore;
enum class PemoFaceAnimationSlot;

// The intake questionnaire without its widgets: which step is on screen, its progress position, whether Back is
// offered and the primary button enabled, moving forward and back, the commit, where the keyboard focus belongs,
// when the context research starts, and every edit the steps make to the store's draft (each edit assigns first,
// then tells the face). The draft is never copied: every read goes to the store and every change is an
// assignment the store saves at once. The view renders from it and forwards the user's actions. Main thread only.
class PemoOnboardingIntakeFlow : public QObject
{
    Q_OBJECT

public:
    using Step = PemoOnboardingIntakeStep;
    enum class FocusField { name, goal };

    // The host's callbacks; all optional, called on the main thread.
    struct Callbacks {
        // The language the user picks, and the draft's language once more just before the commit.
        std::function<void(AssistantLanguageOption)> onSelectAssistantLanguage;
        // The finished draft, on every press of the enabled primary button on the last step.
        std::function<void(const PemoOnboardingIntakeDraft &)> onCommit;
        // The step on screen: once when the questionnaire appears, then after every change of step.
        std::function<void(Step)> onStepChange;
        // Offered by the shell as a Close button when present; the questionnaire never calls it itself.
        std::function<void()> onCancel;
    };

    PemoOnboardingIntakeFlow(PemoOnboardingIntakeStore &store, QList<Step> visibleSteps, int startingStageIndex,
        int totalStages, Callbacks callbacks, Scheduler &scheduler = Scheduler::system(), QObject *parent = nullptr);
    ~PemoOnboardingIntakeFlow() override;

    PemoOnboardingIntakeStore &store() const { return m_store; }
    PemoFaceAnimator &faceAnimator() const { return *m_faceAnimator; }
    const QList<Step> &visibleSteps() const { return m_visibleSteps; }
    int totalStages() const { return m_totalStages; }
    bool hasCancel() const { return bool(m_callbacks.onCancel); }
    void cancel() const;

    Step currentStep() const { return m_currentStep; }
    std::optional<FocusField> focusedField() const { return m_focusedField; }
    bool customGoalSelected() const { return m_customGoalSelected; }

    // Texts follow the draft's own language; a raw value naming no language falls back to the application's.
    bool isSpanish() const;
    // The language the draft names, or the application's when it names none.
    AssistantLanguageOption draftLanguage() const;

    // The progress position of the step on screen, 1-based, within 1 and the number of stages.
    int stageIndex() const;
    // Offered on every step but the first visible one (and when there are no steps at all).
    bool showsBack() const;
    QString headerIconName() const;
    QString eyebrow() const;
    QString title() const;
    QString primaryButtonTitle() const;
    bool isPrimaryEnabled() const;

    // The primary button: on the last visible step the commit (language callback, face `completed`, then the
    // commit with the draft of that moment), elsewhere the next step. Nothing while disabled.
    void advance();
    void goBack();

    // The questionnaire came on screen.
    void appeared();
    // A text control took or lost the keyboard focus (the view reports it), or the flow moves it.
    void setFocusedField(std::optional<FocusField> field);

    // Step contents.
    void setPreferredName(const QString &name);
    bool isLanguageSelected(AssistantLanguageOption option) const;
    void selectAssistantLanguage(AssistantLanguageOption option);
    void selectHowDidYouHear(PemoOnboardingHowDidYouHearOption option);
    // The suggestions shown on the goal step: the research's, once it is ready.
    QStringList goalSuggestions() const;
    bool isGoalSuggestionSelected(const QString &suggestion) const;
    bool isResearchPending() const; // idle or loading
    void selectGoalSuggestion(const QString &suggestion);
    void selectCustomGoal();
    void setPrimaryGoal(const QString &goal);
    void toggleContextSource(PemoOnboardingContextSource source);
    // The preset shown: the draft's, or `warm` when it holds none or an unknown one (nothing is written for that).
    PemoPersonalityPreset personalitySelection() const;
    // The personality bar moved: writes the preset, then tells the face.
    void choosePersonalityPreset(PemoPersonalityPreset preset);
    void setPersonalityPreset(PemoPersonalityPreset preset);

Q_SIGNALS:
    // Anything the view shows may have changed (the draft, the research, a flag of the flow).
    void changed();
    // The step on screen changed; `forward` tells the direction of the move.
    void stepChanged(PemoOnboardingIntakeStep step, bool forward);
    void focusedFieldChanged();
    // A step has arrived on screen and its text field, if it takes one, has the focus.
    void stepFocusApplied();

private:
    qsizetype currentIndex() const;
    void moveTo(Step step, bool forward);
    void advanceToNextStep();
    void ensureContextResearch();
    void refreshCustomGoalSelected();
    void applyFocusForCurrentStep();
    void setCustomGoalSelected(bool selected);
    void editDraft(const std::function<void(PemoOnboardingIntakeDraft &)> &edit);
    void fire(PemoFaceAnimationSlot slot);

    PemoOnboardingIntakeStore &m_store;
    QList<Step> m_visibleSteps;
    int m_startingStageIndex;
    int m_totalStages;
    Callbacks m_callbacks;
    Scheduler &m_scheduler;
    PemoFaceAnimator *m_faceAnimator;
    Step m_currentStep = Step::name;
    std::optional<FocusField> m_focusedField;
    bool m_customGoalSelected = false;
    // Focus placements posted for after the current update; a newer one replaces the older.
    ScheduledTimer m_pendingFocus;
};
