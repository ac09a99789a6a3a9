// The questionnaire's widgets offscreen: the kit's layout rules, the footer's Return and disabled behaviour, the
// personality bar's one highlight, the goal editor's placeholder, Tab between the questionnaire's controls, the
// language switching every text at once, and a settled questionnaire running no timer.

#include "onboarding/PemoOnboardingIntakeView.h"

#include "QuestionnaireFixture.h"
#include "design/DSAnimatedValue.h"
#include "design/DSButton.h"
#include "design/DSLabel.h"
#include "design/DSScrollArea.h"
#include "design/DSSymbol.h"
#include "onboarding/OnboardingAdaptiveGridLayout.h"
#include "onboarding/OnboardingContextSourceRecommendationBanner.h"
#include "onboarding/OnboardingFooter.h"
#include "onboarding/OnboardingGoalChip.h"
#include "onboarding/OnboardingGoalEditor.h"
#include "onboarding/OnboardingNameField.h"
#include "onboarding/OnboardingProgressBar.h"
#include "onboarding/OnboardingPulsingDot.h"
#include "onboarding/OnboardingRecommendedSourcePill.h"
#include "onboarding/OnboardingSelectableCard.h"
#include "onboarding/OnboardingShell.h"
#include "onboarding/OnboardingSignalGrid.h"
#include "onboarding/OnboardingSymbolLabel.h"
#include "onboarding/PemoFaceStage.h"
#include "onboarding/PemoOnboardingContextResearchService.h"
#include "onboarding/PemoOnboardingIntakeContent.h"
#include "onboarding/PemoOnboardingIntakeStepContent.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "onboarding/PemoPersonalityBar.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Step = PemoOnboardingIntakeStep;
using Columns = OnboardingAdaptiveGridLayout::Columns;

// The QuestionnaireFixture base supplies what these tests use: the view, store and scheduler, the
// recorded languages and commits, find and settle; each test starts with the questionnaire shown
// at 980 by 680.
class PemoOnboardingIntakeViewTest : public QuestionnaireFixture
{
protected:
    void SetUp() override { showQuestionnaire({ 980, 680 }); }

    // ASSERT in a void helper returns only from the helper, so a missing or hidden widget fails
    // the test while the caller keeps running; after the click, settle lets the resulting work and
    // animations finish.
    void click(const QString &name)
    {
        QWidget *widget = find(name);
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isVisible()) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }

    // Uses fullText instead of text because a label may elide what it displays, as the card title
    // below shows.
    QString titleText() { return find<DSLabel>(QStringLiteral("onboarding.title"))->fullText(); }

    // Captures log output during each test; the committing test looks in it for the face
    // animator's completion line.
    LogCapture log;
};

} // namespace

TEST(OnboardingKitLayoutTest, AdaptiveColumnsAndFaceWidth)
{
    // Each row holds width, minimum, maximum and spacing, then the expected count, column width
    // and leading inset.
    const struct {
        qreal width, minimum, maximum, spacing;
        Columns expected;
    } rows[] = {
        { 400, 140, 200, 8, { 2, 196, 0 } }, // the signal grid
        { 400, 90, 1e9, 6, { 4, 95.5, 0 } }, // the pill grid
        { 100, 140, 200, 8, { 1, 100, 0 } }, // below one minimum: one column, as wide as the row
        { 0, 140, 200, 8, { 1, 0, 0 } }, { 430, 140, 200, 8, { 2, 200, 11 } }, // capped columns are centred
        { 2000, 180, 360, 8, { 10, 192.8, 0 } }, { 700, 500, 600, 8, { 1, 600, 50 } }, // one wide column capped
    };
    // Worked rows: at 400 wide, minimum 140 and spacing 8, three columns would need 3*140+2*8=436,
    // so two fit, each (400-8)/2=196. At 430 the two are capped at 200, using 408, and the spare
    // 22 splits into an inset of 11. At 2000 with minimum 180, ten columns need 1872 and eleven
    // 2060, so each is (2000-72)/10=192.8.
    for (const auto &row : rows) {
        const Columns columns = OnboardingAdaptiveGridLayout::columns(row.width, row.minimum, row.maximum, row.spacing);
        EXPECT_EQ(columns.count, row.expected.count) << row.width << " " << row.minimum;
        EXPECT_NEAR(columns.width, row.expected.width, 1e-9) << row.width << " " << row.minimum;
        EXPECT_NEAR(columns.leadingInset, row.expected.leadingInset, 1e-9) << row.width << " " << row.minimum;
    }

    // The grid's height follows its width.
    QWidget holder;
    // Four tiles 50 high, with minimum 140, maximum 200 and 8 spacing; the holder owns the layout
    // and, through it, the tiles.
    auto *grid = new OnboardingAdaptiveGridLayout(140, 200, 8, 8, &holder);
    for (int i = 0; i < 4; ++i) {
        auto *tile = new QWidget;
        tile->setFixedHeight(50);
        grid->addWidget(tile);
    }
    // At 400 wide, two columns give two rows and one 8 gap.
    EXPECT_EQ(grid->heightForWidth(400), 2 * 50 + 8);
    // At 700 wide all four tiles fit in one row.
    EXPECT_EQ(grid->heightForWidth(700), 50);
    // At 100 wide, below one minimum, the grid uses one column: four rows and three gaps.
    EXPECT_EQ(grid->heightForWidth(100), 4 * 50 + 3 * 8);

    const struct {
        qreal offered, face;
    } faces[] = { { 700, 280 }, { 800, 319.2 }, { 1000, 360 }, { 300, 280 } };
    // In these rows the face width stays between 280 and 360: 300 and 700 give the floor, 1000 the
    // cap, and 800 falls between at 319.2.
    for (const auto &row : faces) {
        EXPECT_NEAR(OnboardingShell::faceWidth(row.offered), row.face, 1e-9) << row.offered;
    }
    // The step name is upper-cased and joined to the count with a middle dot.
    EXPECT_EQ(OnboardingShell::stepText(3, 7, QStringLiteral("Source"), AssistantLanguageOption::english),
        QStringLiteral("STEP 3 OF 7 · SOURCE"));

    // Zero steps still draw one segment.
    EXPECT_EQ(OnboardingProgressBar::segmentCount(0), 1);
    EXPECT_EQ(OnboardingProgressBar::segmentColor(2, 3).alphaF(), 0.4f);
    EXPECT_EQ(OnboardingProgressBar::segmentColor(3, 3), OnboardingProgressBar::segmentColor(1, 1));
    EXPECT_EQ(OnboardingProgressBar::segmentColor(4, 3), OnboardingProgressBar::segmentColor(2, 0));

    // Every symbol the questionnaire names has artwork.
    QStringList names = { QStringLiteral("pencil.and.outline"), QStringLiteral("quote.opening"),
        QStringLiteral("person.fill"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle"),
        QStringLiteral("chevron.left"), QStringLiteral("xmark") };
    // Gathers every symbol name the questionnaire can ask for: the fixed names, each step's
    // header, each channel, source card, trust row, research tile and goal keyword.
    for (const Step step : allIntakeSteps) {
        names.append(PemoOnboardingIntakeContent::headerIconName(step));
    }
    for (const auto channel : allCases<PemoOnboardingHowDidYouHearOption>()) {
        names.append(PemoOnboardingIntakeContent::howDidYouHearIconName(channel));
    }
    for (const auto &card : PemoOnboardingIntakeContent::sourceCards(AssistantLanguageOption::english)) {
        names.append(card.iconName);
    }
    for (const auto &row : PemoOnboardingIntakeContent::trustRows(AssistantLanguageOption::english)) {
        names.append(row.iconName);
    }
    // A report with every field filled, so researchSignalTiles returns every kind of tile and each
    // tile's icon gets checked.
    PemoOnboardingContextReport full;
    full.projectNames = { QStringLiteral("a") };
    full.technologyNames = { QStringLiteral("b") };
    full.organizationName = QStringLiteral("c");
    full.recommendedContextSources = { PemoOnboardingContextSource::notes };
    for (const auto &tile : PemoOnboardingIntakeContent::researchSignalTiles(full, AssistantLanguageOption::english)) {
        names.append(tile.iconName);
    }
    // "x" is not one of the other keywords, and it too must map to a symbol with artwork.
    for (const char *goal : { "ship", "progress", "balance", "follow", "focus", "draft", "meeting", "x" }) {
        names.append(PemoOnboardingIntakeContent::goalIconName(QString::fromUtf8(goal)));
    }
    for (const QString &name : names) {
        EXPECT_FALSE(DSSymbol::pixmap(name, Qt::black, 16, 1).isNull()) << name.toStdString();
    }
    // An unknown name gives a null pixmap, so the checks above can really fail.
    EXPECT_TRUE(DSSymbol::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 16, 1).isNull());
}

TEST_F(PemoOnboardingIntakeViewTest, ReturnActsOnlyWhileThePrimaryButtonIsEnabledAndTabMovesOn)
{
    auto *edit = find<QLineEdit>(QStringLiteral("onboarding.name.edit"));
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->hasFocus()) << "the name step focuses its field";
    EXPECT_TRUE(find<OnboardingNameField>(QStringLiteral("onboarding.name"))->hasFocusedLook());
    DSButton *primary = view->footer()->primaryButton();
    // With an empty name the primary button starts disabled, and neither Return nor a click does
    // anything then.
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_FALSE(view->footer()->backButton()->isVisible()) << "no Back on the first step";

    QTest::keyClick(edit, Qt::Key_Return);
    QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
    settle();
    EXPECT_EQ(view->flow().currentStep(), Step::name);

    // Two spaces make the field non-empty but still no valid name, so Return stays on the name
    // step.
    QTest::keyClicks(edit, QStringLiteral("  "));
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->flow().currentStep(), Step::name) << "blank names do not count";

    QTest::keyClicks(edit, QStringLiteral("Ana"));
    // The draft keeps the typed text raw, leading spaces included; the Return test shows only the
    // validity check ignores them.
    EXPECT_EQ(store.draft().preferredName, QStringLiteral("  Ana"));
    EXPECT_TRUE(primary->isEnabled());
    // The disabled look leaves the button its one graphics effect, the glow its style animates on hover.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(primary, &enter);
    settle();
    // After the hover, the button's graphics effect is a drop shadow.
    ASSERT_TRUE(qobject_cast<QGraphicsDropShadowEffect *>(primary->graphicsEffect()));
    // Tab moves on to the questionnaire's next control and types nothing; Shift+Tab comes back.
    QTest::keyClick(edit, Qt::Key_Tab);
    // Tab moves focus straight to the primary button and leaves the text unchanged.
    EXPECT_EQ(QApplication::focusWidget(), primary);
    EXPECT_EQ(store.draft().preferredName, QStringLiteral("  Ana"));
    QTest::keyClick(primary, Qt::Key_Backtab);
    EXPECT_TRUE(edit->hasFocus());

    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    // Return advances now that the name has real characters; from the second step on, the back
    // button shows.
    EXPECT_EQ(view->flow().currentStep(), Step::language);
    EXPECT_TRUE(view->footer()->backButton()->isVisible());
    EXPECT_EQ(titleText(), QStringLiteral("What language should Pemo start in?"));

    // With no text field on the step, Return still reaches the questionnaire.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // Return sent to whatever widget holds focus on the language step still advances.
    QTest::keyClick(focus, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->flow().currentStep(), Step::howDidYouHear);
    // On the channel step Return does nothing until a channel is picked.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view->flow().currentStep(), Step::howDidYouHear) << "no channel chosen yet";
}

TEST_F(PemoOnboardingIntakeViewTest, ChoosingSpanishRelabelsTheCurrentStepAtOnce)
{
    auto *edit = find<QLineEdit>(QStringLiteral("onboarding.name.edit"));
    QTest::keyClicks(edit, QStringLiteral("Ana"));
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    ASSERT_EQ(view->flow().currentStep(), Step::language);

    // Clicking the Spanish card records one language change and relabels the title, step line,
    // button and cards at once.
    click(QStringLiteral("onboarding.language.latin_american_spanish"));
    EXPECT_EQ(languages, QList<AssistantLanguageOption> { AssistantLanguageOption::latinAmericanSpanish });
    EXPECT_EQ(titleText(), QStringLiteral("¿En qué idioma debería empezar Pemo?"));
    EXPECT_EQ(find<DSLabel>(QStringLiteral("onboarding.stepLine"))->fullText(), QStringLiteral("PASO 2 DE 7 · IDIOMA"));
    EXPECT_EQ(view->footer()->primaryButton()->text(), QStringLiteral("Continuar"));
    EXPECT_EQ(find<DSLabel>(QStringLiteral("onboarding.language.english.subtitle"))->fullText(),
        QStringLiteral("Respuestas y prompts en inglés."));
    auto *spanish = find<OnboardingSelectableCard>(QStringLiteral("onboarding.language.latin_american_spanish"));
    auto *english = find<OnboardingSelectableCard>(QStringLiteral("onboarding.language.english"));
    EXPECT_TRUE(spanish->isSelected());
    EXPECT_FALSE(english->isSelected());
    // The selected card's presented look uses a 1.5 border.
    EXPECT_EQ(spanish->presentedLook().borderWidth, 1.5);

    // The later steps' choices read in Spanish too, while the draft keeps their raw values.
    PemoOnboardingIntakeFlow &flow = view->flow();
    // Driving the flow directly skips the footer, so each step's controls are checked as they
    // appear.
    flow.advance();
    settle();
    ASSERT_EQ(flow.currentStep(), Step::howDidYouHear);
    EXPECT_EQ(find<DSLabel>(QStringLiteral("onboarding.channel.friend_or_word_of_mouth.title"))->fullText(),
        QStringLiteral("Amigos o recomendación"));
    click(QStringLiteral("onboarding.channel.friend_or_word_of_mouth"));
    // Clicking the Spanish label stores the raw enum value in the draft.
    EXPECT_EQ(flow.store().draft().howDidYouHear, PemoOnboardingHowDidYouHearOption::friendOrWordOfMouth);
    // Past the how-it-works step to the goal step, where a custom goal text lets the flow advance.
    flow.advance();
    flow.advance();
    flow.selectCustomGoal();
    flow.setPrimaryGoal(QStringLiteral("Notas del viernes"));
    flow.advance();
    settle();
    ASSERT_EQ(flow.currentStep(), Step::contextSources);
    EXPECT_EQ(find<DSLabel>(QStringLiteral("onboarding.source.email.title"))->fullText(), QStringLiteral("Correo"));
    click(QStringLiteral("onboarding.source.email"));
    EXPECT_TRUE(flow.store().draft().selectedContextSources.contains(PemoOnboardingContextSource::email));
    // Go back to the language step, then once more to reach the name step, whose placeholder is in
    // Spanish too.
    while (flow.currentStep() != Step::language) {
        flow.goBack();
    }

    view->flow().goBack();
    settle();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("onboarding.name.edit"))->placeholderText(), QStringLiteral("Tu nombre"));
}

// On a Spanish screen nothing the app has a Spanish name for reads in English: what the research found (tiles and
// goals), the personalities and the settings' name; choosing keeps the raw values, so switching the language on a
// step relabels it with the same choice selected.
TEST_F(PemoOnboardingIntakeViewTest, TheLaterStepsReadInSpanishAndKeepTheRawValues)
{
    const QList<PemoOnboardingContextSource> sources { PemoOnboardingContextSource::calendar,
        PemoOnboardingContextSource::email };
    // A draft whose language raw value is Spanish, with Calendar and Email selected, so every
    // later step starts relabelled.
    store.setDraft(PemoOnboardingIntakeDraft(QStringLiteral("Ana"), QStringLiteral("latin_american_spanish"),
        PemoOnboardingHowDidYouHearOption::tiktok, QString(), sources, std::nullopt));
    PemoOnboardingIntakeFlow &flow = view->flow();
    // Built from the same name, email and sources the research uses, so the test knows the raw
    // English goal suggestions.
    const PemoOnboardingContextReport report = PemoOnboardingContextResearchService::makeReport(
        QStringLiteral("Ana"), QStringLiteral("ana@north-wind.io"), sources);
    // What an English screen shows of the research and the personalities.
    QStringList english { QStringLiteral("ACCOUNT"), QStringLiteral("SIGNALS"), QStringLiteral("Email and Calendar"),
        QStringLiteral("Grounded"), QStringLiteral("Warm"), QStringLiteral("Playful") };
    english << report.goalSuggestions;
    // Collects what a reader sees: each label's full text and each button's text and accessible
    // name, counting only widgets visible within the view.
    const auto visibleTexts = [this] {
        QStringList texts;
        for (DSLabel *label : view->findChildren<DSLabel *>()) {
            if (label->isVisibleTo(view.get())) {
                texts << label->fullText();
            }
        }
        for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(view.get())) {
                texts << button->text() << button->accessibleName();
            }
        }
        return texts;
    };
    // Fails on any visible text that mentions Settings or equals one of the English strings above.
    const auto expectNoEnglish = [&] {
        for (const QString &text : visibleTexts()) {
            EXPECT_FALSE(text.contains(QStringLiteral("Settings"))) << text.toStdString();
            EXPECT_FALSE(english.contains(text)) << text.toStdString();
        }
    };
    // Advances to the step, then publishes a ready state with this report, so the step shows it
    // whenever the real research would finish.
    const auto goTo = [&](Step step) {
        while (flow.currentStep() != step) {
            flow.advance();
            settle();
        }
        store.publishContextResearchState(PemoOnboardingContextResearchState::ready(report));
        settle();
    };

    goTo(Step::howItWorks);
    QStringList tileLabels;
    for (DSLabel *label : view->findChildren<DSLabel *>(QStringLiteral("onboarding.signalTile.label"))) {
        if (label->isVisibleTo(view.get())) {
            tileLabels << label->fullText();
        }
    }
    // Only the two tiles visible on this step, in Spanish and in this order.
    EXPECT_EQ(tileLabels, (QStringList { QStringLiteral("CUENTA"), QStringLiteral("SEÑALES") }));
    expectNoEnglish();

    goTo(Step::goal);
    auto *firstGoal = find<OnboardingGoalChip>(QStringLiteral("onboarding.goal.suggestion.0"));
    ASSERT_TRUE(firstGoal);
    EXPECT_EQ(
        firstGoal->titleLabel()->fullText(), QStringLiteral("Al día con seguimientos y prioridades en North Wind"));
    expectNoEnglish();
    click(QStringLiteral("onboarding.goal.suggestion.0"));
    // Picking the Spanish suggestion stores the raw English string.
    EXPECT_EQ(store.draft().primaryGoal, report.goalSuggestions.first()) << "the raw goal is kept";
    // The same choice, relabelled at once, in English and back.
    flow.selectAssistantLanguage(AssistantLanguageOption::english);
    settle();
    // In English the chip shows the raw goal and stays selected, since the draft holds that raw
    // value.
    EXPECT_EQ(firstGoal->titleLabel()->fullText(), report.goalSuggestions.first());
    EXPECT_TRUE(firstGoal->isSelected());
    flow.selectAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    settle();
    EXPECT_TRUE(firstGoal->isSelected());
    expectNoEnglish();

    goTo(Step::personality);
    QAbstractButton *grounded = find<PemoPersonalityBar>(QStringLiteral("onboarding.personalityBar"))
                                    ->stopButton(PemoPersonalityPreset::grounded);
    // Both the visible text and the accessible name are translated.
    EXPECT_EQ(grounded->text(), QStringLiteral("Sereno"));
    EXPECT_EQ(grounded->accessibleName(), QStringLiteral("Sereno"));
    expectNoEnglish();
    QTest::mouseClick(grounded, Qt::LeftButton, {}, grounded->rect().center());
    settle();
    // Clicking the Spanish stop stores the raw preset value.
    EXPECT_EQ(store.draft().selectedPersonalityPresetRawValue, QStringLiteral("grounded"));
    flow.selectAssistantLanguage(AssistantLanguageOption::english);
    settle();
    // Switching the language relabels the same button in place.
    EXPECT_EQ(grounded->text(), QStringLiteral("Grounded"));
}

TEST_F(PemoOnboardingIntakeViewTest, GoalEditorPersonalityBarAndSettledQuestionnaire)
{
    auto draft = store.draft();
    draft.preferredName = QStringLiteral("Ana");
    draft.howDidYouHear = PemoOnboardingHowDidYouHearOption::tiktok;
    store.setDraft(draft);
    // Four advances lead from the name step through language, channel and how it works to the goal
    // step; the name and channel set above let each step advance.
    for (int i = 0; i < 4; ++i) {
        view->flow().advance();
        settle();
    }
    ASSERT_EQ(view->flow().currentStep(), Step::goal);
    // settle has also let the research complete.
    EXPECT_FALSE(find(QStringLiteral("onboarding.goal.loading"))->isVisible()) << "the research is ready by now";
    EXPECT_TRUE(find(QStringLiteral("onboarding.goal.suggestion.0"))->isVisible());

    // Choosing Other shows the editor, focuses it and keeps the primary button disabled until text
    // is typed.
    click(QStringLiteral("onboarding.goal.other"));
    auto *editor = find<OnboardingGoalEditor>(QStringLiteral("onboarding.goal.editor"));
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->editor()->hasFocus());
    EXPECT_TRUE(editor->hasFocusedLook());
    EXPECT_FALSE(view->footer()->primaryButton()->isEnabled());
    QTest::keyClicks(editor->editor(), QStringLiteral("   "));
    EXPECT_TRUE(editor->showsPlaceholder()) << "only spaces keep the placeholder";
    QTest::keyClicks(editor->editor(), QStringLiteral("Write the book"));
    EXPECT_FALSE(editor->showsPlaceholder());
    // The draft keeps the spaces raw; the button enables because real text follows them.
    EXPECT_EQ(store.draft().primaryGoal, QStringLiteral("   Write the book"));
    EXPECT_TRUE(view->footer()->primaryButton()->isEnabled());

    view->flow().advance();
    settle();
    ASSERT_EQ(view->flow().currentStep(), Step::contextSources);
    auto *banner = find<OnboardingContextSourceRecommendationBanner>(QStringLiteral("onboarding.recommendations"));
    ASSERT_TRUE(banner->isVisible());
    // The banner's pill and the source card share one selection: choosing one selects both, and
    // clearing the card clears the pill and the draft.
    click(QStringLiteral("onboarding.recommendations.email"));
    EXPECT_TRUE(banner->pill(PemoOnboardingContextSource::email)->isSelected());
    EXPECT_TRUE(find<OnboardingSelectableCard>(QStringLiteral("onboarding.source.email"))->isSelected());
    click(QStringLiteral("onboarding.source.email"));
    EXPECT_FALSE(banner->pill(PemoOnboardingContextSource::email)->isSelected());
    EXPECT_TRUE(store.draft().selectedContextSources.isEmpty());

    view->flow().advance();
    settle();
    ASSERT_EQ(view->flow().currentStep(), Step::personality);
    // On the last step the primary button reads Save setup.
    EXPECT_EQ(view->footer()->primaryButton()->text(), QStringLiteral("Save setup"));
    auto *bar = find<PemoPersonalityBar>(QStringLiteral("onboarding.personalityBar"));
    EXPECT_LE(bar->width(), 420) << "never wider, in a wider content area";
    EXPECT_GT(view->shell()->contentArea()->width(), 420);
    // Warm shows as selected while the draft holds no preset, as the nullopt check below confirms.
    EXPECT_EQ(bar->selection(), PemoPersonalityPreset::warm);
    const QRectF warm = bar->presentedHighlight();

    QSignalSpy chosen(bar, &PemoPersonalityBar::selectionChosen);
    QAbstractButton *warmStop = bar->stopButton(PemoPersonalityPreset::warm);
    // Clicking the stop that is already selected emits nothing, starts no glide and leaves the
    // draft's preset empty.
    QTest::mouseClick(warmStop, Qt::LeftButton, {}, warmStop->rect().center());
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_FALSE(bar->isGliding());
    EXPECT_EQ(store.draft().selectedPersonalityPresetRawValue, std::nullopt) << "re-selecting writes nothing";

    QAbstractButton *groundedStop = bar->stopButton(PemoPersonalityPreset::grounded);
    QTest::mouseClick(groundedStop, Qt::LeftButton, {}, groundedStop->rect().center());
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(store.draft().selectedPersonalityPresetRawValue, QStringLiteral("grounded"));
    EXPECT_TRUE(bar->isGliding());
    scheduler.advance(100ms);
    const QRectF midway = bar->presentedHighlight();
    // After 100 ms the highlight has left warm but not yet reached grounded, which lies to its
    // left.
    EXPECT_LT(midway.center().x(), warm.center().x());
    EXPECT_GT(midway.center().x(), QRectF(groundedStop->geometry()).center().x() - 30);
    settle();
    EXPECT_FALSE(bar->isGliding());
    // Once settled, the highlight is centred on the grounded stop within half a pixel.
    EXPECT_NEAR(bar->presentedHighlight().center().x(), QRectF(groundedStop->geometry()).center().x(), 0.5);

    // Settled, the questionnaire runs no animation of its own.
    EXPECT_FALSE(view->shell()->isTransitioning());
    EXPECT_FALSE(view->shell()->progressBar()->isFading());
    EXPECT_FALSE(view->shell()->faceStage()->isAnimating());

    // Advancing from the last step commits: the last language reported is English, and exactly one
    // commit carries the draft.
    view->flow().advance();
    EXPECT_EQ(languages.last(), AssistantLanguageOption::english);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits.last(), store.draft());
    EXPECT_TRUE(log.contains(QStringLiteral("[PemoFaceAnimator] slot fired: completed")));
}

TEST_F(PemoOnboardingIntakeViewTest, StepTransitionRunsItsFramesOnlyWhileMoving)
{
    auto *edit = find<QLineEdit>(QStringLiteral("onboarding.name.edit"));
    QTest::keyClicks(edit, QStringLiteral("Ana"));
    QWidget *before = view->shell()->content();
    QTest::keyClick(edit, Qt::Key_Return);
    // Return starts the step transition and swaps in the next step's controls at once.
    EXPECT_TRUE(view->shell()->isTransitioning());
    EXPECT_NE(view->shell()->content(), before) << "the new step's controls are there at once";
    scheduler.advance(100ms);
    EXPECT_TRUE(view->shell()->isTransitioning());
    // Still moving at 100 ms, done by 300 ms in all.
    scheduler.advance(200ms);
    EXPECT_FALSE(view->shell()->isTransitioning());

    // Hidden, nothing moves.
    view->flow().goBack();
    EXPECT_TRUE(view->shell()->isTransitioning());
    // Hiding the view mid-transition stops the transition and removes the face stage's mouse
    // monitor.
    view->hide();
    EXPECT_FALSE(view->shell()->isTransitioning());
    EXPECT_FALSE(view->shell()->faceStage()->hasMouseMonitor());
}

TEST_F(PemoOnboardingIntakeViewTest, TheContentAreaShowsTheCardThroughBelowTheStep)
{
    // The name step leaves most of the content area empty: it reads as the card around it, not a grey panel.
    QScrollArea *area = view->shell()->contentArea();
    // A point just inside the content area's bottom-left corner; the point 8 pixels to its left
    // lies outside the area, on the card.
    const QPoint corner = area->mapTo(view.get(), QPoint(2, area->height() - 3));
    const QImage picture = view->grab().toImage();
    // Equal colours show the area paints no background of its own there.
    EXPECT_EQ(picture.pixelColor(corner), picture.pixelColor(corner - QPoint(8, 0)));
}

TEST(OnboardingKitAnimationTest, HoverFadesAndThePulsingDotStopWhenHidden)
{
    VirtualScheduler scheduler;
    QWidget window;
    window.resize(400, 200);
    auto *layout = new QVBoxLayout(&window);
    // A long title in a 400-wide window, so the card has to shrink it and then cut it.
    auto *card = new OnboardingSelectableCard(QStringLiteral("card"), QStringLiteral("calendar"),
        QStringLiteral("A title long enough to be cut at this width, surely"), QStringLiteral("Subtitle"), true,
        scheduler, &window);
    auto *dot = new OnboardingPulsingDot(scheduler, &window);
    layout->addWidget(card);
    layout->addWidget(dot);
    window.show();
    // The dot pulses as soon as it is shown.
    EXPECT_TRUE(dot->isPulsing());
    EXPECT_EQ(card->checkSymbol()->symbolName(), QStringLiteral("circle"));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The enter event starts the hover fade, which then moves only with the scheduler.
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_TRUE(card->isHovered());
    EXPECT_TRUE(card->isHoverFading());
    card->setSelected(true);
    EXPECT_EQ(card->checkSymbol()->symbolName(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(card->presentedLook(), OnboardingSelectionLook::of(true, false)) << "selection wins over hover";
    EXPECT_LT(card->titleLabel()->font().pixelSize(), 13) << "a long title shrinks";
    EXPECT_NE(card->titleLabel()->text(), card->titleLabel()->fullText()) << "then is cut";

    // Hiding stops the fade, clears hover and stops the pulse, so hidden widgets keep nothing
    // running.
    window.hide();
    EXPECT_FALSE(card->isHoverFading());
    EXPECT_FALSE(card->isHovered());
    EXPECT_FALSE(dot->isPulsing());
    window.show();
    EXPECT_TRUE(dot->isPulsing()) << "shown again, it starts again";
    // Shown again, the pulse restarts from zero expansion.
    EXPECT_EQ(dot->expansion(), 0);
}

TEST(OnboardingKitAnimationTest, FadesAndThePulseMoveOnlyWithTheScheduler)
{
    using namespace std::chrono_literals;
    const auto hover = [](QWidget *widget) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(widget, &enter);
    };
    // Each case builds one animated widget, starts it, and states where it should stand at 75 and
    // 150 ms; settles is false only for the endless pulse.
    struct Case {
        const char *name;
        std::function<QWidget *(Scheduler &, QWidget *)> make;
        std::function<void(QWidget *)> start;
        // Where the animated value stands after 75 ms and after 150 ms.
        double quarter, half;
        bool settles;
    };
    const Case cases[] = {
        { "selectable card hover",
            [](Scheduler &scheduler, QWidget *parent) {
                return new OnboardingSelectableCard(QStringLiteral("card"), QStringLiteral("calendar"),
                    QStringLiteral("Calendar"), QStringLiteral("Meetings"), true, scheduler, parent);
            },
            hover, 0.8, 1.0, true },
        { "personality stop hover",
            [](Scheduler &scheduler, QWidget *parent) {
                // The stop button's parent is the new bar, which is why the layout below adds the
                // parent.
                return (new PemoPersonalityBar(scheduler, parent))->stopButton(PemoPersonalityPreset::grounded);
            },
            hover, 0.8, 1.0, true },
        // Out for a second and back for a second, for as long as it is shown.
        { "pulsing dot",
            [](Scheduler &scheduler, QWidget *parent) { return new OnboardingPulsingDot(scheduler, parent); },
            [](QWidget *) {}, 0.0, 0.05, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler scheduler;
        QWidget window;
        window.resize(400, 200);
        auto *layout = new QVBoxLayout(&window);
        QWidget *widget = c.make(scheduler, &window);
        // Adds the widget when it is a direct child of the window, otherwise its parent, the bar.
        layout->addWidget(widget->parentWidget() == &window ? widget : widget->parentWidget());
        window.show();
        // The first DSAnimatedValue under the widget is the value each case checks.
        auto *value = widget->findChild<DSAnimatedValue *>();
        ASSERT_NE(value, nullptr);
        c.start(widget);
        // Processing events alone must not move the value; only scheduler.advance does.
        QCoreApplication::processEvents();
        EXPECT_EQ(value->value().toReal(), 0.0) << "nothing moves before the scheduler does";
        scheduler.advance(75ms);
        EXPECT_NEAR(value->value().toReal(), c.quarter, 0.1);
        scheduler.advance(75ms);
        EXPECT_NEAR(value->value().toReal(), c.half, 0.05);
        // The hover fades have finished by 150 ms, while the pulse is still animating.
        EXPECT_EQ(value->isAnimating(), !c.settles);
        if (!c.settles) {
            // The pulse reaches about 1 at one second in all and is back near 0 at two seconds.
            scheduler.advance(850ms);
            EXPECT_NEAR(value->value().toReal(), 1.0, 0.01);
            scheduler.advance(1000ms);
            EXPECT_NEAR(value->value().toReal(), 0.0, 0.01);
        }
        window.hide();
        // Once hidden, nothing is left waiting on the scheduler.
        EXPECT_EQ(scheduler.scheduledCount(), 0U) << "nothing runs once it rests or is hidden";
    }
}
