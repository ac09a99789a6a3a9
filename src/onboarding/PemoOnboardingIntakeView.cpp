/*
 * Builds the intake questionnaire's screen around a flow it creates itself: the shell shows the
 * flow's face animator, the current step's content and the footer, and the footer's and shell's
 * buttons call the flow's advance, goBack and cancel. The flow's changed signal re-renders
 * progress, texts and buttons; stepChanged swaps in new step content with animation; its two focus
 * signals move keyboard focus. The step content is rebuilt for every step and held through a
 * QPointer, so render and applyFocus check that it still exists.
 */
#include "onboarding/PemoOnboardingIntakeView.h"

#include "core/Localized.h"
#include "design/DSButton.h"
#include "onboarding/OnboardingFooter.h"
#include "onboarding/OnboardingShell.h"
#include "onboarding/PemoOnboardingIntakeStepContent.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShowEvent>

// Members are built in declaration order, so the flow exists before the shell asks it for its face
// animator; the footer is made without a parent and handed to the shell.
PemoOnboardingIntakeView::PemoOnboardingIntakeView(PemoOnboardingIntakeStore &store,
    QList<PemoOnboardingIntakeStep> visibleSteps, int startingStageIndex, int totalStages,
    PemoOnboardingIntakeFlow::Callbacks callbacks, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
    , m_flow(new PemoOnboardingIntakeFlow(
          store, std::move(visibleSteps), startingStageIndex, totalStages, std::move(callbacks), scheduler, this))
    , m_footer(new OnboardingFooter)
    , m_shell(new OnboardingShell(m_flow->faceAnimator(), m_footer, scheduler, this))
{
    setObjectName(QStringLiteral("onboarding.intake"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);

    connect(m_footer, &OnboardingFooter::primaryClicked, m_flow, &PemoOnboardingIntakeFlow::advance);
    connect(m_footer, &OnboardingFooter::backClicked, m_flow, &PemoOnboardingIntakeFlow::goBack);
    connect(m_shell, &OnboardingShell::backClicked, m_flow, &PemoOnboardingIntakeFlow::goBack);
    connect(m_shell, &OnboardingShell::cancelClicked, m_flow, &PemoOnboardingIntakeFlow::cancel);
    connect(m_flow, &PemoOnboardingIntakeFlow::changed, this, &PemoOnboardingIntakeView::render);
    connect(m_flow, &PemoOnboardingIntakeFlow::stepChanged, this, [this] { showStep(true); });
    connect(m_flow, &PemoOnboardingIntakeFlow::focusedFieldChanged, this, &PemoOnboardingIntakeView::applyFocus);
    connect(m_flow, &PemoOnboardingIntakeFlow::stepFocusApplied, this, &PemoOnboardingIntakeView::focusArrivedStep);
    // The first step appears without animation and is rendered once here, before any flow signal
    // arrives.
    showStep(false);
}

PemoOnboardingIntakeView::~PemoOnboardingIntakeView() = default;

PemoOnboardingIntakeStepContent *PemoOnboardingIntakeView::stepContent() const
{
    return m_content;
}

void PemoOnboardingIntakeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only show events the application caused tell the flow it appeared; show events from the
    // window system are ignored.
    if (!event->spontaneous()) {
        m_flow->appeared();
    }
}

void PemoOnboardingIntakeView::showStep(bool animated)
{
    // A new content widget for each step; m_content is a QPointer, so it reads null once that
    // widget is destroyed.
    m_content = new PemoOnboardingIntakeStepContent(*m_flow, m_flow->currentStep(), m_scheduler);
    m_shell->setContent(m_content, animated);
    render();
}

void PemoOnboardingIntakeView::render()
{
    const PemoOnboardingIntakeFlow &flow = *m_flow;
    m_shell->setProgress(flow.stageIndex(), flow.totalStages());
    m_shell->setHeaderIconName(flow.headerIconName());
    m_shell->setHasBackButton(flow.showsBack());
    m_shell->setHasCancelButton(flow.hasCancel());
    m_shell->setTexts(
        OnboardingShell::stepText(flow.stageIndex(), flow.totalStages(), flow.eyebrow(), flow.draftLanguage()),
        flow.title(), QString());
    m_footer->setShowsBack(flow.showsBack());
    m_footer->backButton()->setText(
        LocalizedText { QStringLiteral("Back"), QStringLiteral("Atrás") }.in(flow.draftLanguage()));
    m_shell->setButtonNames(LocalizedText { QStringLiteral("Back"), QStringLiteral("Atrás") }.in(flow.draftLanguage()),
        LocalizedText { QStringLiteral("Close"), QStringLiteral("Cerrar") }.in(flow.draftLanguage()));
    m_footer->setPrimaryTitle(flow.primaryButtonTitle());
    m_footer->setPrimaryEnabled(flow.isPrimaryEnabled());
    // Content built for another step is not rendered against the flow's current step.
    if (m_content && m_content->step() == flow.currentStep()) {
        m_content->render();
    }
}

void PemoOnboardingIntakeView::applyFocus()
{
    if (m_content) {
        m_content->applyFocus();
    }
    // With no text field focused, keys (Return) still reach the questionnaire.
    if (!m_flow->focusedField() && isVisible()) {
        QWidget *focus = QApplication::focusWidget();
        // Focus moves to the shell when nothing has focus, when focus lies outside the shell, or
        // when a line or plain text edit still holds it although the flow names no focused field.
        if (!focus || !m_shell->isAncestorOf(focus) || qobject_cast<QLineEdit *>(focus)
            || qobject_cast<QPlainTextEdit *>(focus)) {
            m_shell->setFocus(Qt::OtherFocusReason);
        }
    }
}

void PemoOnboardingIntakeView::focusArrivedStep()
{
    // A step without a text field starts at its first choice, or at the answer already chosen (Space there keeps it,
    // Return goes on), never at Back.
    if (m_flow->focusedField() || !isVisible()) {
        return;
    }
    if (QWidget *choice = m_shell->firstChoice()) {
        choice->setFocus(Qt::OtherFocusReason);
    }
}
