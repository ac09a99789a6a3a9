// The intake questionnaire as the main window shows it: every step, the context research loading, ready and failed,
// the custom goal, long names, controls reached by Tab, the failed save; and the animated face on its own.

#include "Gallery.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowReadiness.h"
#include "mainwindow/OnboardingIntakeHost.h"
#include "onboarding/OnboardingShell.h"
#include "onboarding/PemoFaceAnimator.h"
#include "onboarding/PemoFaceStage.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "onboarding/PemoOnboardingIntakeView.h"

#include <QApplication>
#include <QTest>

#include <algorithm>

namespace {

using Gallery::World;
using Step = PemoOnboardingIntakeStep;
using Phase = PemoOnboardingContextResearchState::Phase;

struct Intake {
    Step step;
    bool answered; // the steps' answers given (else the draft is empty)
    std::optional<Phase> research; // published last; none leaves the research as it ran
    bool customGoal;
    bool longNames = false; // a ready report naming a long organisation, for a user called Alexandra
    QString focused = {}; // the control Tab is pressed to, from the first
    bool suggestionPicked = false; // the first suggested goal chosen (instead of the typed one)
};

// What the research finds for Alexandra at a company with a long name: the texts that wrap the furthest.
PemoOnboardingContextReport longNamesReport()
{
    const QString organisation = QStringLiteral("Brightwater Analytics");
    PemoOnboardingContextReport report;
    report.organizationName = organisation;
    report.goalSuggestions = { QStringLiteral("Stay ahead of follow-ups and priorities at ") + organisation,
        QStringLiteral("Move faster on the work that matters at ") + organisation,
        QStringLiteral("Keep Alexandra's calendar, meetings and commitments balanced"),
        QStringLiteral("Turn scattered context into useful drafts faster") };
    report.recommendedContextSources = { PemoOnboardingContextSource::email, PemoOnboardingContextSource::calendar };
    return report;
}

// Signed in with the intake due, the questionnaire brought to a step in the language of the picture.
OnboardingIntakeHost *intakeAt(World &world, const Intake &intake)
{
    world.startAuth();
    world.signIn();
    world.defaults().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, false);
    PemoMainWindowView &view = world.view();
    view.show();
    auto *host = view.findChild<OnboardingIntakeHost *>(QStringLiteral("onboarding.intakeHost"));
    if (!host || !host->intakeView()) {
        return nullptr;
    }
    const AssistantLanguageOption language = world.companion().manager().selectedAssistantLanguageOption();
    PemoOnboardingIntakeFlow &flow = host->intakeView()->flow();
    host->store().setDraft(
        PemoOnboardingIntakeDraft(intake.answered ? QStringLiteral("Ada") : QString(), rawValue(language),
            intake.answered ? std::optional(PemoOnboardingHowDidYouHearOption::friendOrWordOfMouth) : std::nullopt,
            intake.answered ? QStringLiteral("Keep me on top of follow-ups") : QString(),
            intake.answered ? QList { PemoOnboardingContextSource::calendar, PemoOnboardingContextSource::email }
                            : QList<PemoOnboardingContextSource> {},
            intake.answered ? std::optional(QStringLiteral("playful")) : std::nullopt));
    Gallery::settle(); // the research of the account runs
    if (intake.longNames) {
        host->store().publishContextResearchState(PemoOnboardingContextResearchState::ready(longNamesReport()));
    }
    while (flow.currentStep() != intake.step && flow.isPrimaryEnabled()) {
        flow.advance();
    }
    if (intake.suggestionPicked && !flow.goalSuggestions().isEmpty()) {
        flow.selectGoalSuggestion(flow.goalSuggestions().first());
    }
    if (intake.customGoal) {
        flow.selectCustomGoal();
        flow.setPrimaryGoal(QStringLiteral("Help me ship the release notes on Friday"));
    }
    // The step transition ends.
    world.waitFor([&world] {
        const auto shells = world.view().findChildren<OnboardingShell *>();
        return std::none_of(
            shells.cbegin(), shells.cend(), [](const OnboardingShell *shell) { return shell->isTransitioning(); });
    });
    if (intake.research) {
        switch (*intake.research) {
        case Phase::loading:
            host->store().publishContextResearchState(PemoOnboardingContextResearchState::loading());
            break;
        case Phase::failed:
            host->store().publishContextResearchState(
                PemoOnboardingContextResearchState::failed(QStringLiteral("No signals")));
            break;
        case Phase::idle:
        case Phase::ready:
            break;
        }
    }
    if (!intake.focused.isEmpty()) {
        QWidget *target = host->findChild<QWidget *>(intake.focused);
        for (int i = 0; i < 40 && target && QApplication::focusWidget() != target; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &world.view(), Qt::Key_Tab);
        }
        Gallery::settle(); // scrolled into view
    }
    return host;
}

QWidget *picture(World &world, const Intake &intake)
{
    return intakeAt(world, intake) ? &world.view() : nullptr;
}

const bool registered = [] {
    using Gallery::add;
    add({ "intake", "1-name-empty", [](World &world) {
             return picture(world, { Step::name, false, std::nullopt, false });
         } });
    add({ "intake", "1-name", [](World &world) {
             return picture(world, { Step::name, true, std::nullopt, false });
         } });
    add({ "intake", "2-language", [](World &world) {
             return picture(world, { Step::language, true, std::nullopt, false });
         } });
    add({ "intake", "3-source", [](World &world) {
             return picture(world, { Step::howDidYouHear, true, std::nullopt, false });
         } });
    add({ "intake", "3-source-keyboard", [](World &world) {
             return picture(world,
                 { Step::howDidYouHear, true, std::nullopt, false, false,
                     QStringLiteral("onboarding.channel.friend_or_word_of_mouth") });
         } });
    add({ "intake", "4-how-it-works-loading", [](World &world) {
             return picture(world, { Step::howItWorks, true, Phase::loading, false });
         } });
    add({ "intake", "4-how-it-works-ready", [](World &world) {
             return picture(world, { Step::howItWorks, true, std::nullopt, false });
         } });
    add({ "intake", "4-how-it-works-failed", [](World &world) {
             return picture(world, { Step::howItWorks, true, Phase::failed, false });
         } });
    add({ "intake", "4-how-it-works-long-names", [](World &world) {
             return picture(world, { Step::howItWorks, true, std::nullopt, false, true });
         } });
    add({ "intake", "5-goal-loading", [](World &world) {
             return picture(world, { Step::goal, true, Phase::loading, false });
         } });
    add({ "intake", "5-goal-ready", [](World &world) {
             return picture(world, { Step::goal, true, std::nullopt, false });
         } });
    // The suggestions themselves, the first one chosen.
    add({ "intake", "5-goal-suggestion-picked", [](World &world) {
             return picture(world, { Step::goal, true, std::nullopt, false, false, QString(), true });
         } });
    add({ "intake", "5-goal-failed", [](World &world) {
             return picture(world, { Step::goal, true, Phase::failed, false });
         } });
    add({ "intake", "5-goal-other", [](World &world) {
             return picture(world, { Step::goal, true, std::nullopt, true });
         } });
    add({ "intake", "5-goal-long-names", [](World &world) {
             return picture(world, { Step::goal, true, std::nullopt, false, true });
         } });
    add({ "intake", "6-sources-loading", [](World &world) {
             return picture(world, { Step::contextSources, true, Phase::loading, false });
         } });
    // Selected cards on a dark desktop keep the design's colours.
    Gallery::addWithDarkVariant({ "intake", "6-sources-ready", [](World &world) {
                                     return picture(world, { Step::contextSources, true, std::nullopt, false });
                                 } });
    add({ "intake", "6-sources-failed", [](World &world) {
             return picture(world, { Step::contextSources, true, Phase::failed, false });
         } });
    add({ "intake", "6-sources-keyboard-last-card", [](World &world) {
             return picture(world,
                 { Step::contextSources, true, std::nullopt, false, false,
                     QStringLiteral("onboarding.source.screenshots") });
         } });
    add({ "intake", "7-personality", [](World &world) {
             return picture(world, { Step::personality, true, std::nullopt, false });
         } });
    add({ "intake", "save-error", [](World &world) -> QWidget * {
             OnboardingIntakeHost *host = intakeAt(world, { Step::personality, true, std::nullopt, false });
             if (!host) {
                 return nullptr;
             }
             // A name that cannot be written as UTF-8 makes the save fail.
             PemoOnboardingIntakeDraft draft = host->store().draft();
             draft.preferredName = QStringLiteral("Ada") + QChar(0xD800);
             host->store().setDraft(draft);
             host->commitOnboardingIntake(draft);
             world.waitFor([host] { return host->redesignOnboardingError().has_value(); });
             return &world.view();
         } });
    // On the qt6ct dark desktop: the name field, the tiles and the source cards.
    for (const char *state : { "1-name", "3-source", "6-sources-ready" }) {
        Gallery::addQt6ctDarkVariantOf(QStringLiteral("intake"), QLatin1String(state));
    }
    // The face alone, at the size the questionnaire's shell gives it.
    const auto face = [](World &world, bool blinking) -> QWidget * {
        auto *animator = new PemoFaceAnimator(Scheduler::system(), &world.view());
        auto *stage = new PemoFaceStage(*animator, Scheduler::system(), &world.view());
        stage->setWindowFlag(Qt::Window);
        stage->setBackdrop(Qt::white);
        stage->resize(stage->sizeHint());
        if (blinking) {
            stage->show();
            animator->blink();
        }
        return stage;
    };
    add({ "face", "open", [face](World &world) {
             return face(world, false);
         } });
    add({ "face", "blink", [face](World &world) {
             return face(world, true);
         } });
    return true;
}();

} // namespace
