// The questionnaire at the main window's size, used as a person would: every step and research state, in both
// languages, keeps its primary button on screen, shows a fade where more lies below and scrolls each control that
// takes the keyboard focus into view; Tab reaches every control and never leaves the questionnaire; the whole
// setup can be finished with the keyboard alone; Return held down acts once. And read from its pixels: the source
// cards' subtitles right under their titles, the face's shadow fading out inside its column.

#include "GrabbedInk.h"
#include "QuestionnaireFixture.h"
#include "design/DSButton.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSLabel.h"
#include "design/DSScrollArea.h"
#include "onboarding/OnboardingFooter.h"
#include "onboarding/OnboardingGoalEditor.h"
#include "onboarding/OnboardingSelectableButton.h"
#include "onboarding/OnboardingSelectableCard.h"
#include "onboarding/OnboardingShell.h"
#include "onboarding/PemoFaceStage.h"
#include "onboarding/PemoOnboardingContextReport.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "onboarding/PemoOnboardingIntakeView.h"
#include "onboarding/PemoPersonalityBar.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Step = PemoOnboardingIntakeStep;
using Phase = PemoOnboardingContextResearchState::Phase;
using namespace GrabbedInk;

class PemoOnboardingIntakeInWindowTest : public QuestionnaireFixture
{
protected:
    // A fresh questionnaire in the main window's size, its draft in `language`, answered when asked.
    void open(const QString &language, bool answered)
    {
        auto draft = store.draft();
        draft.preferredAssistantLanguageRawValue = language;
        if (answered) {
            draft.preferredName = QStringLiteral("Alexandra");
            draft.howDidYouHear = PemoOnboardingHowDidYouHearOption::friendOrWordOfMouth;
            draft.primaryGoal = QStringLiteral("Ship the beta");
        }
        store.setDraft(draft);
        showQuestionnaire({ 960, 540 });
    }

    void goTo(Step step)
    {
        while (view->flow().currentStep() != step && view->flow().isPrimaryEnabled()) {
            view->flow().advance();
            settle();
        }
        ASSERT_EQ(view->flow().currentStep(), step);
    }

    QWidget *focus() { return QApplication::focusWidget(); }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = focus() ? focus() : view.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        settle();
    }

    // Tabs until `target` has the focus; false when a whole round of the questionnaire's controls misses it.
    bool tabTo(QWidget *target)
    {
        for (int i = 0; i < 40 && focus() != target; ++i) {
            press(Qt::Key_Tab);
        }
        return focus() == target;
    }

    // Tabs into the choices `target` is one of, then goes on to it with the arrow keys.
    bool keysTo(QAbstractButton *target)
    {
        const auto inGroup = [this, target] {
            return focus() && focus()->parentWidget() == target->parentWidget()
                && qobject_cast<QAbstractButton *>(focus());
        };
        for (int i = 0; i < 40 && !inGroup(); ++i) {
            press(Qt::Key_Tab);
        }
        for (int i = 0; i < 12 && inGroup() && focus() != target; ++i) {
            press(Qt::Key_Right);
        }
        return focus() == target;
    }

    DSScrollArea *area() { return view->shell()->contentArea(); }

    // Whether `widget` lies in the part of the content area a person can see; for a text editor, its whole box.
    bool onScreen(QWidget *widget)
    {
        for (QWidget *owner = widget->parentWidget(); owner; owner = owner->parentWidget()) {
            if (owner->focusProxy() == widget) {
                widget = owner;
                break;
            }
        }
        QWidget *port = area()->viewport();
        if (!port->isAncestorOf(widget)) {
            return view->rect().contains(QRect(widget->mapTo(view.get(), QPoint()), widget->size()));
        }
        const QRect inPort(widget->mapTo(port, QPoint()), widget->size());
        return port->rect().contains(inPort);
    }
};

} // namespace

TEST_F(PemoOnboardingIntakeInWindowTest, EveryStateKeepsItsControlsReachableAndShowsWhenMoreLiesBelow)
{
    const struct {
        Step step;
        std::optional<Phase> research; // published on the step (ready: a report with long names); none: as it ran
        bool customGoal;
    } states[] = {
        { Step::name, std::nullopt, false },
        { Step::language, std::nullopt, false },
        { Step::howDidYouHear, std::nullopt, false },
        { Step::howItWorks, Phase::loading, false },
        { Step::howItWorks, std::nullopt, false },
        { Step::howItWorks, Phase::failed, false },
        { Step::goal, Phase::loading, false },
        { Step::goal, std::nullopt, false },
        { Step::goal, Phase::ready, false },
        { Step::goal, std::nullopt, true },
        { Step::contextSources, Phase::loading, false },
        { Step::contextSources, std::nullopt, false },
        { Step::personality, std::nullopt, false },
    };
    for (const QString &language : { QStringLiteral("english"), QStringLiteral("latin_american_spanish") }) {
        for (const auto &state : states) {
            SCOPED_TRACE(language.toStdString() + " step " + std::to_string(int(state.step))
                + (state.research ? state.research == Phase::loading ? " loading"
                            : state.research == Phase::failed        ? " failed"
                                                                     : " long names"
                                  : "")
                + (state.customGoal ? " other" : ""));
            open(language, true);
            if (state.research == Phase::ready) {
                // Suggestions naming a long organisation and the user: the chips wrap, and the goal typed before
                // comes back in its editor, with the focus, below them.
                PemoOnboardingContextReport report;
                report.organizationName = QStringLiteral("Brightwater Analytics");
                report.goalSuggestions
                    = { QStringLiteral("Stay ahead of follow-ups and priorities at Brightwater Analytics"),
                          QStringLiteral("Keep Alexandra's calendar, meetings and commitments balanced"),
                          QStringLiteral("Turn scattered context into useful drafts faster") };
                store.publishContextResearchState(PemoOnboardingContextResearchState::ready(report));
            }
            goTo(state.step);
            if (state.research == Phase::loading) {
                store.publishContextResearchState(PemoOnboardingContextResearchState::loading());
            } else if (state.research == Phase::failed) {
                store.publishContextResearchState(PemoOnboardingContextResearchState::failed(QStringLiteral("none")));
            }
            settle();
            // What has the focus on arriving (the name field, a goal typed before in its editor) is in view.
            if (focus() && area()->widget()->isAncestorOf(focus())) {
                EXPECT_TRUE(onScreen(focus())) << focus()->objectName().toStdString();
            }
            if (state.customGoal) {
                QAbstractButton *other = find<QAbstractButton>(QStringLiteral("onboarding.goal.other"));
                ASSERT_TRUE(other);
                QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
                settle();
                auto *editor = find<OnboardingGoalEditor>(QStringLiteral("onboarding.goal.editor"));
                ASSERT_TRUE(editor->editor()->hasFocus());
                EXPECT_TRUE(onScreen(editor)) << "the goal editor takes the focus and is scrolled into view";
            }

            if (state.step == Step::howItWorks && !state.research) {
                // What was found about the user is seen on arriving, clear of the fade.
                auto *research = find<QWidget>(QStringLiteral("onboarding.research"));
                ASSERT_TRUE(research && research->isVisible());
                const QRect inPort(research->mapTo(area()->viewport(), QPoint()), research->size());
                EXPECT_TRUE(area()->clearArea().contains(inPort));
            }

            DSButton *primary = view->footer()->primaryButton();
            EXPECT_TRUE(primary->isVisible());
            EXPECT_TRUE(onScreen(primary));
            QWidget *content = area()->widget();
            const bool overflows = content->height() > area()->viewport()->height();
            EXPECT_EQ(area()->findChild<QWidget *>(QStringLiteral("moreBelow"))->isVisible(),
                overflows && area()->hasMoreBelow())
                << "a fade at the bottom edge while more lies below";

            // Tab visits every control once per round, each on screen when it has the focus.
            const QList<QWidget *> stops = view->shell()->tabStops();
            ASSERT_FALSE(stops.isEmpty());
            QSet<QWidget *> visited;
            for (qsizetype i = 0; i < stops.size(); ++i) {
                press(Qt::Key_Tab);
                QWidget *now = focus();
                ASSERT_TRUE(now);
                ASSERT_TRUE(view->isAncestorOf(now)) << "the focus stays in the questionnaire";
                visited.insert(now);
                EXPECT_TRUE(onScreen(now)) << now->objectName().toStdString();
                if (area()->viewport()->isAncestorOf(now)) {
                    const QRect inPort(now->mapTo(area()->viewport(), QPoint()), now->size());
                    EXPECT_TRUE(area()->clearArea().intersects(inPort)) << now->objectName().toStdString();
                }
            }
            EXPECT_EQ(visited.size(), stops.size());
            // The arrow keys reach the other choices of a group from the one Tab stops at, each on screen too.
            for (QWidget *stop : QList<QWidget *>(visited.begin(), visited.end())) {
                if (!qobject_cast<QAbstractButton *>(stop)) {
                    continue;
                }
                for (const int arrow : { Qt::Key_Right, Qt::Key_Left }) {
                    stop->setFocus(Qt::TabFocusReason);
                    for (int i = 0; i < 12; ++i) {
                        press(arrow);
                        if (!focus() || focus()->parentWidget() != stop->parentWidget()) {
                            break;
                        }
                        visited.insert(focus());
                        EXPECT_TRUE(onScreen(focus())) << focus()->objectName().toStdString();
                    }
                }
            }
            // Every control a person can see and use is among them.
            for (QWidget *control : view->findChildren<QWidget *>()) {
                const bool usable = qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control)
                    || qobject_cast<QPlainTextEdit *>(control);
                if (usable && control->isVisible() && control->isEnabled()) {
                    EXPECT_TRUE(visited.contains(control)) << control->objectName().toStdString();
                }
            }
        }
    }
}

TEST_F(PemoOnboardingIntakeInWindowTest, TheWholeSetupCanBeFinishedWithTheKeyboardAlone)
{
    open(QStringLiteral("english"), false);
    auto *name = find<QLineEdit>(QStringLiteral("onboarding.name.edit"));
    ASSERT_TRUE(name->hasFocus());
    QTest::keyClicks(name, QStringLiteral("Ana"));
    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().currentStep(), Step::language);

    // Each step arrives with the focus on its first choice (the one chosen, if any), without a ring (the program put
    // it there), never on Back; Space chooses, the arrows move within the choices and Return continues.
    const auto arrivedAtFirstChoice = [this](Step step) {
        EXPECT_EQ(view->flow().currentStep(), step);
        QWidget *now = focus();
        ASSERT_TRUE(now);
        EXPECT_EQ(now, view->shell()->firstChoice()) << now->objectName().toStdString();
        EXPECT_NE(now, view->shell()->backIconButton());
        EXPECT_NE(now, view->footer()->backButton());
        EXPECT_FALSE(DSFocusRing::isShown(now));
    };
    arrivedAtFirstChoice(Step::language);
    auto *spanish = find<OnboardingSelectableButton>(QStringLiteral("onboarding.language.latin_american_spanish"));
    ASSERT_TRUE(keysTo(spanish));
    EXPECT_TRUE(DSFocusRing::isShown(spanish)) << "the user's own keys show the ring";
    press(Qt::Key_Space);
    EXPECT_TRUE(spanish->isSelected());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(spanish)->state().checked);
    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().currentStep(), Step::howDidYouHear);
    EXPECT_EQ(store.draft().preferredAssistantLanguageRawValue, QStringLiteral("latin_american_spanish"));

    // Tiles: Return with nothing chosen does nothing (Continue is off); it neither goes back nor chooses.
    arrivedAtFirstChoice(Step::howDidYouHear);
    press(Qt::Key_Return);
    EXPECT_EQ(view->flow().currentStep(), Step::howDidYouHear);
    EXPECT_FALSE(store.draft().howDidYouHear.has_value());
    auto *tiktok = find<OnboardingSelectableButton>(QStringLiteral("onboarding.channel.tiktok"));
    ASSERT_TRUE(tabTo(tiktok));
    press(Qt::Key_Right);
    QWidget *next = focus();
    ASSERT_NE(next, tiktok);
    EXPECT_EQ(next->parentWidget(), tiktok->parentWidget());
    press(Qt::Key_Left);
    EXPECT_EQ(focus(), tiktok);
    press(Qt::Key_Space);
    EXPECT_EQ(store.draft().howDidYouHear, PemoOnboardingHowDidYouHearOption::tiktok);
    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().currentStep(), Step::howItWorks);
    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().currentStep(), Step::goal);

    // Chips: "Other" opens the editor with the focus; Return there continues and Tab leaves.
    arrivedAtFirstChoice(Step::goal);
    auto *other = find<OnboardingSelectableButton>(QStringLiteral("onboarding.goal.other"));
    ASSERT_TRUE(keysTo(other));
    press(Qt::Key_Space);
    auto *editor = find<OnboardingGoalEditor>(QStringLiteral("onboarding.goal.editor"));
    ASSERT_TRUE(editor->editor()->hasFocus());
    QTest::keyClicks(editor->editor(), QStringLiteral("Write the book"));
    press(Qt::Key_Tab);
    EXPECT_FALSE(editor->editor()->hasFocus()) << "Tab leaves the editor";
    EXPECT_TRUE(view->isAncestorOf(focus()));
    press(Qt::Key_Backtab);
    ASSERT_TRUE(editor->editor()->hasFocus());
    EXPECT_EQ(store.draft().primaryGoal, QStringLiteral("Write the book")) << "Tab typed nothing";
    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().currentStep(), Step::contextSources) << "Return in the editor continues";
    EXPECT_EQ(store.draft().primaryGoal, QStringLiteral("Write the book")) << "without a line break";

    // Source cards toggle with Space; the arrows walk them; Return on a ticked card continues and leaves it ticked.
    arrivedAtFirstChoice(Step::contextSources);
    auto *calendar = find<OnboardingSelectableButton>(QStringLiteral("onboarding.source.calendar"));
    ASSERT_TRUE(tabTo(calendar));
    press(Qt::Key_Space);
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    const QList<PemoOnboardingContextSource> ticked { PemoOnboardingContextSource::calendar,
        PemoOnboardingContextSource::email };
    EXPECT_EQ(store.draft().selectedContextSources, ticked);
    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().currentStep(), Step::personality);
    EXPECT_EQ(store.draft().selectedContextSources, ticked);

    // The personality stops.
    arrivedAtFirstChoice(Step::personality);
    auto *bar = find<PemoPersonalityBar>(QStringLiteral("onboarding.personalityBar"));
    QAbstractButton *warm = bar->stopButton(PemoPersonalityPreset::warm);
    ASSERT_TRUE(tabTo(warm));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(warm)->state().checked);
    press(Qt::Key_Right);
    EXPECT_EQ(focus(), bar->stopButton(PemoPersonalityPreset::playful));
    press(Qt::Key_Space);
    EXPECT_EQ(store.draft().selectedPersonalityPresetRawValue, QStringLiteral("playful"));
    press(Qt::Key_Return);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits.last().preferredName, QStringLiteral("Ana"));
}

// A step whose answer is already chosen (the draft's language, the personality shown, a channel or a goal picked
// before going back) arrives with the focus on that answer, in both languages, so that Space keeps it; a group of
// choices is one Tab stop, which Tab and Shift+Tab leave and come back into at the chosen answer.
TEST_F(PemoOnboardingIntakeInWindowTest, EachStepArrivesAtTheAnswerAlreadyChosenAndTabComesBackToIt)
{
    const struct {
        const char *language;
        Step step;
        std::function<void(PemoOnboardingIntakeDraft &)> answer; // besides the answered draft's
        const char *members; // the object names of the step's choices begin so
        const char *chosen; // the arrival: the answer chosen, else the first choice
        bool answered = true;
    } cases[] = {
        { "latin_american_spanish", Step::language, {}, "onboarding.language.",
            "onboarding.language.latin_american_spanish" },
        { "english", Step::language, {}, "onboarding.language.", "onboarding.language.english" },
        { "latin_american_spanish", Step::personality, {}, "onboarding.personality.", "onboarding.personality.warm" },
        { "english", Step::personality, {}, "onboarding.personality.", "onboarding.personality.warm" },
        { "english", Step::personality,
            [](PemoOnboardingIntakeDraft &draft) {
                draft.selectedPersonalityPresetRawValue = QStringLiteral("playful");
            },
            "onboarding.personality.", "onboarding.personality.playful" },
        { "latin_american_spanish", Step::howDidYouHear, {}, "onboarding.channel.",
            "onboarding.channel.friend_or_word_of_mouth" },
        { "english", Step::howDidYouHear, [](PemoOnboardingIntakeDraft &draft) { draft.howDidYouHear.reset(); },
            "onboarding.channel.", "onboarding.channel.tiktok", false },
        { "latin_american_spanish", Step::goal,
            [](PemoOnboardingIntakeDraft &draft) { draft.primaryGoal = QStringLiteral("Turn notes into drafts"); },
            "onboarding.goal.", "onboarding.goal.suggestion.1" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.chosen);
        store.setDraft(PemoOnboardingIntakeDraft::defaultDraft());
        open(QLatin1String(c.language), true);
        PemoOnboardingContextReport report;
        report.goalSuggestions = { QStringLiteral("Ship the beta"), QStringLiteral("Turn notes into drafts") };
        store.publishContextResearchState(PemoOnboardingContextResearchState::ready(report));
        if (c.answer) {
            auto draft = store.draft();
            c.answer(draft);
            store.setDraft(draft);
        }
        goTo(c.step);
        settle();
        const auto inGroup = [&c](const QWidget *widget) {
            return widget && widget->objectName().startsWith(QLatin1String(c.members))
                && qobject_cast<const QAbstractButton *>(widget);
        };
        QWidget *chosen = find<QWidget>(QLatin1String(c.chosen));
        ASSERT_TRUE(chosen);
        ASSERT_EQ(QAccessible::queryAccessibleInterface(chosen)->state().checked, c.answered);
        const auto focusName = [this] {
            return focus() ? focus()->objectName().toStdString() : "nothing";
        };
        EXPECT_EQ(focus(), chosen) << focusName();

        if (c.answered) {
            const PemoOnboardingIntakeDraft before = store.draft();
            press(Qt::Key_Space);
            EXPECT_EQ(store.draft(), before) << "Space on the arrival changed the answer";
        }

        for (const Qt::KeyboardModifiers out : { Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier) }) {
            chosen->setFocus(Qt::OtherFocusReason);
            press(Qt::Key_Tab, out);
            EXPECT_FALSE(inGroup(focus())) << "Tab went on within the group, to " << focusName();
            press(Qt::Key_Tab, out ^ Qt::ShiftModifier);
            EXPECT_EQ(focus(), chosen) << "came back to " << focusName();
            EXPECT_TRUE(DSFocusRing::isShown(chosen));
        }
    }
}

// The footer's Tab order follows what a person reads: Back, then the primary button. And when the focused primary
// button turns itself off, or the step under the focus is replaced, the focus lands on no neighbour that acts: not
// on Back, not with a ring.
TEST_F(PemoOnboardingIntakeInWindowTest, FocusFollowsTheFooterInReadingOrderAndNeverFallsOntoBack)
{
    open(QStringLiteral("english"), true);
    goTo(Step::goal);
    const QList<QWidget *> stops = view->shell()->tabStops();
    ASSERT_TRUE(stops.contains(view->footer()->backButton()));
    EXPECT_EQ(stops.indexOf(view->footer()->primaryButton()), stops.indexOf(view->footer()->backButton()) + 1);

    const struct {
        const char *what;
        std::function<void()> act;
    } cases[] = {
        { "the focused Continue turns off",
            [this] {
                auto draft = store.draft();
                draft.primaryGoal.clear();
                store.setDraft(draft);
                view->render();
            } },
        { "Continue moves on to the next step",
            [this] {
                press(Qt::Key_Return);
            } },
        { "going back replaces the step with one of choices",
            [this] {
                view->flow().goBack();
                settle();
                view->flow().goBack();
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(QStringLiteral("english"), true);
        goTo(Step::goal);
        ASSERT_TRUE(tabTo(view->footer()->primaryButton()));
        c.act();
        settle();
        QWidget *now = focus();
        ASSERT_TRUE(now);
        EXPECT_TRUE(view->isAncestorOf(now));
        for (QWidget *neighbour : { static_cast<QWidget *>(view->shell()->backIconButton()),
                 static_cast<QWidget *>(view->shell()->closeIconButton()),
                 static_cast<QWidget *>(view->footer()->backButton()) }) {
            EXPECT_NE(now, neighbour) << now->objectName().toStdString();
        }
        EXPECT_FALSE(DSFocusRing::isShown(now)) << now->objectName().toStdString();
    }
}

TEST_F(PemoOnboardingIntakeInWindowTest, ReturnHeldDownMovesOneStepAndNeverSaves)
{
    open(QStringLiteral("english"), true);
    goTo(Step::contextSources);
    QWidget *target = focus();
    ASSERT_TRUE(target);
    ASSERT_TRUE(view->isAncestorOf(target) || target == view.get());
    const auto sendReturn = [this](bool repeat) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
        QApplication::sendEvent(focus(), &press);
        settle();
    };
    sendReturn(false);
    ASSERT_EQ(view->flow().currentStep(), Step::personality);
    for (int i = 0; i < 5; ++i) {
        sendReturn(true);
    }
    EXPECT_EQ(view->flow().currentStep(), Step::personality);
    EXPECT_TRUE(commits.isEmpty()) << "the key's repeats saved the setup";

    // With the primary button focused, its repeats do not act either.
    ASSERT_TRUE(tabTo(view->footer()->primaryButton()));
    sendReturn(true);
    EXPECT_TRUE(commits.isEmpty());
    sendReturn(false);
    EXPECT_EQ(commits.size(), 1);
}
TEST_F(PemoOnboardingIntakeInWindowTest, SourceCardSubtitlesSitRightUnderTheirTitles)
{
    open(QStringLiteral("english"), true);
    goTo(Step::contextSources);
    const QList<OnboardingSelectableCard *> cards = view->findChildren<OnboardingSelectableCard *>();
    ASSERT_EQ(cards.size(), 8);
    std::optional<int> gap;
    for (OnboardingSelectableCard *card : cards) {
        SCOPED_TRACE(card->objectName().toStdString());
        const QImage picture = card->grab().toImage();
        const QRect subtitle = card->subtitleLabel()->geometry();
        const QRect title = card->titleLabel()->geometry();
        // From the title's first ink to the subtitle's first ink: the same in every card.
        const int from = title.top() + firstInkRow(picture, title, DSColor::lightSurface());
        const int to = subtitle.top() + firstInkRow(picture, subtitle, DSColor::lightSurface());
        if (!gap) {
            gap = to - from;
        }
        EXPECT_NEAR(to - from, *gap, 1);
        EXPECT_LE(subtitle.top() - title.bottom(), 4);
        EXPECT_GE(subtitle.height(), card->subtitleLabel()->heightForWidth(subtitle.width()));
    }
}

// The small capital labels, read from their pixels: the step line and a research tile's label show every row of
// their letters that the same text drawn with room to spare shows, the acute of "CÓMO" and the tilde of "SEÑALES"
// included, in Spanish and in English.
TEST_F(PemoOnboardingIntakeInWindowTest, TheSmallCapitalsShowTheAccentsOfTheirLettersWhole)
{
    // The rows of `image` holding ink of the text, drawn darker than its white paper.
    const auto inkRows = [](const QImage &image) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (distance(image.pixelColor(x, y), Qt::white) > 60) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    };
    const struct {
        const char *language;
        const char *label; // its object name
        const char *text; // what it shows
    } cases[] = {
        { "latin_american_spanish", "onboarding.stepLine", "PASO 4 DE 7 · CÓMO FUNCIONA" },
        { "latin_american_spanish", "onboarding.signalTile.label", "SEÑALES" },
        { "english", "onboarding.stepLine", "STEP 4 OF 7 · HOW IT WORKS" },
        { "english", "onboarding.signalTile.label", "SIGNALS" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        open(QLatin1String(c.language), true);
        PemoOnboardingContextReport report;
        report.recommendedContextSources = { PemoOnboardingContextSource::calendar };
        store.publishContextResearchState(PemoOnboardingContextResearchState::ready(report));
        goTo(Step::howItWorks);
        settle();
        QLabel *label = nullptr;
        for (QLabel *candidate : view->findChildren<QLabel *>(QLatin1String(c.label))) {
            if (candidate->isVisible() && candidate->text() == QString::fromUtf8(c.text)) {
                label = candidate;
            }
        }
        ASSERT_TRUE(label) << "no label shows it";
        // The label drawn on white paper, as far as its box reaches.
        QImage shown(label->size(), QImage::Format_RGB32);
        shown.fill(Qt::white);
        QPainter onPaper(&shown);
        label->render(&onPaper);
        onPaper.end();

        QImage free(label->width(), label->height() * 3, QImage::Format_RGB32);
        free.fill(Qt::white);
        QPainter painter(&free);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(QPalette::WindowText));
        painter.drawText(0, label->height() * 2, label->text());
        painter.end();
        EXPECT_EQ(inkRows(shown), inkRows(free)) << "in a box " << label->height() << " high";
    }
}

TEST_F(PemoOnboardingIntakeInWindowTest, TheFacesShadowFadesOutInsideItsColumn)
{
    open(QStringLiteral("english"), true);
    OnboardingShell *shell = view->shell();
    PemoFaceStage *stage = shell->faceStage();
    const QImage picture = shell->grab().toImage();
    const QWidget *column = stage->parentWidget();
    const QPoint columnOrigin = column->mapTo(shell, QPoint());
    // Across the column at the height of the face's centre, from the rule to the disc.
    const int y = stage->mapTo(shell, QPoint(0, stage->height() / 2)).y();
    int discEdge = -1;
    for (int x = columnOrigin.x() + 1; x < columnOrigin.x() + column->width(); ++x) {
        if (picture.pixelColor(x, y).red() < 128) {
            discEdge = x;
            break;
        }
    }
    ASSERT_GT(discEdge, columnOrigin.x() + 20);
    int largestStep = 0;
    for (int x = columnOrigin.x() + 2; x < discEdge - 3; ++x) {
        largestStep = std::max(largestStep, distance(picture.pixelColor(x, y), picture.pixelColor(x - 1, y)));
    }
    EXPECT_LE(largestStep, 6) << "a straight edge cuts the shadow";
}
