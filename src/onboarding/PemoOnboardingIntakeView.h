#pragma once

#include "onboarding/PemoOnboardingIntakeFlow.h"

#include <QPointer>
#include <QWidget>

class OnboardingFooter;
class OnboardingShell;
class PemoOnboardingIntakeStepContent;

// The intake questionnaire on screen: the shell with the face, the current step's content and the footer, all
// rendered from its flow, which it creates (a fresh one, starting at the name step, for every view). The host
// passes the store it owns and its callbacks; the view fills whatever space it is given.
class PemoOnboardingIntakeView : public QWidget
{
    Q_OBJECT

public:
    PemoOnboardingIntakeView(PemoOnboardingIntakeStore &store, QList<PemoOnboardingIntakeStep> visibleSteps,
        int startingStageIndex, int totalStages, PemoOnboardingIntakeFlow::Callbacks callbacks,
        Scheduler &scheduler = Scheduler::system(), QWidget *parent = nullptr);
    ~PemoOnboardingIntakeView() override;

    PemoOnboardingIntakeFlow &flow() const { return *m_flow; }
    OnboardingShell *shell() const { return m_shell; }
    OnboardingFooter *footer() const { return m_footer; }
    PemoOnboardingIntakeStepContent *stepContent() const;

    void render();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStep(bool animated);
    void applyFocus();
    void focusArrivedStep();

    Scheduler &m_scheduler;
    PemoOnboardingIntakeFlow *m_flow;
    OnboardingFooter *m_footer;
    OnboardingShell *m_shell;
    QPointer<PemoOnboardingIntakeStepContent> m_content;
};
