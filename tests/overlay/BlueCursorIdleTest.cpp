#include "BuddyFixture.h"

class BlueCursorIdle : public BuddyFixture
{
};

TEST_F(BlueCursorIdle, GreetingTypesHoldsFadesAndHandsOverToTheVideoOnce)
{
    show(/*isFirstAppearance=*/true);
    EXPECT_EQ(a().cursorOpacity(), 1.0);
    EXPECT_EQ(a().cursorOpacityTransition(), (Transition { EasingCurve::easeIn, 2000ms }));
    EXPECT_TRUE(a().showWelcome());
    // The other display does not greet: its buddy is simply there, without a bubble.
    EXPECT_EQ(b().cursorOpacity(), 1.0);
    EXPECT_TRUE(b().cursorOpacityTransition().isInstant());
    EXPECT_FALSE(b().showWelcome());

    struct Step {
        Scheduler::Duration at;
        QString text;
        double bubbleOpacity;
        bool waving;
    };
    const Step steps[] = {
        { 999ms, QString(), 1.0, false },
        { 1000ms, QString(), 1.0, true },
        { 2029ms, QString(), 1.0, true },
        { 2030ms, QStringLiteral("h"), 1.0, true },
        { 2060ms, QStringLiteral("he"), 1.0, true },
        { 2389ms, QStringLiteral("hey, i'm pem"), 1.0, true },
        { 2390ms, QStringLiteral("hey, i'm pemo"), 1.0, true },
        { 3499ms, QStringLiteral("hey, i'm pemo"), 1.0, true },
        { 3500ms, QStringLiteral("hey, i'm pemo"), 1.0, false },
        { 4419ms, QStringLiteral("hey, i'm pemo"), 1.0, false },
        { 4420ms, QStringLiteral("hey, i'm pemo"), 0.0, false },
    };
    for (const Step &step : steps) {
        advanceTo(step.at);
        SCOPED_TRACE(step.at.count());
        EXPECT_EQ(a().welcomeText(), step.text);
        EXPECT_EQ(a().bubbleOpacity(), step.bubbleOpacity);
        EXPECT_EQ(a().showHandWave(), step.waving);
        EXPECT_FALSE(a().showBored());
        EXPECT_FALSE(b().showHandWave());
    }
    EXPECT_TRUE(a().isGreetingBubbleShown());
    EXPECT_FALSE(b().isGreetingBubbleShown());
    EXPECT_EQ(a().bubbleOpacityTransition(), (Transition { EasingCurve::easeOut, 500ms }));

    advanceTo(4919ms);
    EXPECT_EQ(companion.callCount(QStringLiteral("presentOnboardingVideo")), 0);
    advanceTo(4920ms);
    EXPECT_EQ(companion.callCount(QStringLiteral("presentOnboardingVideo")), 1);
    EXPECT_FALSE(a().showWelcome());
    EXPECT_FALSE(a().isGreetingBubbleShown());
    scheduler.advance(60s);
    EXPECT_EQ(companion.callCount(QStringLiteral("presentOnboardingVideo")), 1);
}

TEST_F(BlueCursorIdle, GreetingGreetsOnTheMousesDisplayAndStopsWithItsView)
{
    pointer.moveTo({ 2500, 500 });
    show(/*isFirstAppearance=*/true, /*playLaunchHandWave=*/true);
    EXPECT_FALSE(a().showWelcome());
    EXPECT_TRUE(b().showWelcome());

    advanceTo(3000ms);
    EXPECT_FALSE(b().welcomeText().isEmpty());
    overlay->disappear();
    EXPECT_EQ(companion.callCount(QStringLiteral("tearDownOnboardingVideo")), 2);
    scheduler.advance(30s);
    // A greeting whose view went away never presents the video (a new overlay may already be greeting).
    EXPECT_EQ(companion.callCount(QStringLiteral("presentOnboardingVideo")), 0);
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST_F(BlueCursorIdle, LanguageSwitchedMidGreetingContinuesInTheOtherText)
{
    show(/*isFirstAppearance=*/true);
    advanceTo(2150ms);
    ASSERT_EQ(a().welcomeText(), QStringLiteral("hey, "));
    companion.setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    advanceTo(2390ms);
    EXPECT_EQ(a().welcomeText(), QStringLiteral("hey,  soy pem"));
    advanceTo(2420ms);
    EXPECT_EQ(a().welcomeText(), QStringLiteral("hey,  soy pemo"));
    advanceTo(4949ms);
    EXPECT_EQ(companion.callCount(QStringLiteral("presentOnboardingVideo")), 0);
    advanceTo(4950ms);
    EXPECT_EQ(companion.callCount(QStringLiteral("presentOnboardingVideo")), 1);
}

TEST_F(BlueCursorIdle, LaunchWaveAndTriggeredWaves)
{
    show(/*isFirstAppearance=*/false, /*playLaunchHandWave=*/true);
    EXPECT_FALSE(a().showWelcome());
    advanceTo(1000ms);
    EXPECT_TRUE(a().showHandWave());
    EXPECT_FALSE(b().showHandWave());
    const QUuid firstPlayback = a().handWavePlaybackID();

    // A trigger during the wave restarts it and keeps it up for a full length from the restart.
    advanceTo(2000ms);
    companion.triggerHandWave();
    scheduler.runPending();
    EXPECT_NE(a().handWavePlaybackID(), firstPlayback);
    advanceTo(3500ms);
    EXPECT_TRUE(a().showHandWave());
    advanceTo(4500ms);
    EXPECT_FALSE(a().showHandWave());
    EXPECT_FALSE(a().hasHandWaveTask());

    // A counter going back to 0 does nothing; any rise (also from a positive value) waves and ends boredom.
    companion.setHandWaveTriggerCounter(0);
    scheduler.runPending();
    EXPECT_FALSE(a().showHandWave());
    scheduler.advance(61s);
    ASSERT_TRUE(a().showBored());
    companion.setHandWaveTriggerCounter(1);
    EXPECT_FALSE(a().showBored());
    scheduler.runPending();
    EXPECT_TRUE(a().showHandWave());
    EXPECT_EQ(a().glyphOpacities().handWave, 1.0);
    EXPECT_EQ(a().glyphOpacities().bored, 0.0);
}

TEST_F(BlueCursorIdle, BlinksOnlyWhereAndWhenTheIconCanBlink)
{
    random.setFraction(0); // every wait is 2.8 s
    show();
    advanceTo(2799ms);
    EXPECT_FALSE(a().isBlinking());
    advanceTo(2800ms);
    EXPECT_TRUE(a().isBlinking());
    EXPECT_FALSE(b().isBlinking()); // the mouse is not on the second display
    advanceTo(2910ms);
    EXPECT_FALSE(a().isBlinking());

    // A wait that ends while processing skips its blink and waits again.
    companion.setVoiceState(CompanionVoiceState::processing);
    advanceTo(5710ms);
    EXPECT_FALSE(a().isBlinking());
    companion.setVoiceState(CompanionVoiceState::responding);
    advanceTo(8510ms);
    EXPECT_TRUE(a().isBlinking());
    // A state in which the icon cannot blink opens the eyes at once.
    companion.setVoiceState(CompanionVoiceState::listening);
    EXPECT_FALSE(a().isBlinking());

    // The longest wait.
    companion.setVoiceState(CompanionVoiceState::idle);
    random.setFraction(1);
    advanceTo(8620ms); // the interrupted blink's end draws the next wait: 5.6 s
    advanceTo(8620ms + 5599ms);
    EXPECT_FALSE(a().isBlinking());
    advanceTo(8620ms + 5600ms);
    EXPECT_TRUE(a().isBlinking());
}

TEST_F(BlueCursorIdle, AStillBuddyWakesOnlyToBlinkAndOnceToBecomeBored)
{
    // The pointer announces its movement, as on X11.
    pointer.setAnnouncesMotion(true);
    show();
    scheduler.advance(5s);
    const std::size_t fired = scheduler.firedCount();
    const int reads = pointer.reads();
    const int blinkWaits = random.draws();
    scheduler.advance(50s);
    ASSERT_FALSE(a().showBored());
    // Each wait for a blink is one draw; a wait that ends in a blink takes one more wake-up to open the eyes.
    const int waits = random.draws() - blinkWaits;
    EXPECT_GT(waits, 0);
    EXPECT_LE(scheduler.firedCount() - fired, std::size_t(2 * waits)) << "nothing else wakes a still buddy";
    EXPECT_LE(pointer.reads() - reads, waits) << "a resting pointer is read only when a blink wakes the buddy";

    // The minute is kept by one timer per buddy, not by reading the pointer.
    scheduler.advance(5s - 1ms);
    EXPECT_FALSE(a().showBored());
    scheduler.advance(1ms);
    EXPECT_TRUE(a().showBored());

    // A pointer warped while resting is caught by the next blink, without a reader of its own.
    pointer.warpTo({ 2500, 500 });
    scheduler.advance(3s);
    EXPECT_FALSE(a().showBored());
    EXPECT_TRUE(b().isBuddyVisibleOnThisScreen());
}

TEST_F(BlueCursorIdle, OnlyTheBuddyOnThePointersDisplayWaitsToBlink)
{
    pointer.setAnnouncesMotion(true);
    random.setFraction(0); // every wait is 2.8 s
    show();
    EXPECT_TRUE(a().hasBlinkLoop());
    EXPECT_FALSE(b().hasBlinkLoop()) << "the display without the pointer runs no timer";

    // The pointer moves over: the buddy there starts waiting, the other one stops once its wait is over.
    advanceTo(1000ms);
    pointer.moveTo({ 2500, 500 });
    scheduler.runPending();
    EXPECT_TRUE(b().hasBlinkLoop());
    advanceTo(3800ms);
    EXPECT_TRUE(b().isBlinking());
    EXPECT_FALSE(a().hasBlinkLoop());
    EXPECT_FALSE(a().isBlinking());

    // A pointer warped back is caught by the next blink over there, and the loop moves back with it.
    pointer.warpTo({ 100, 500 });
    advanceTo(3800ms + 110ms + 2800ms);
    EXPECT_TRUE(a().hasBlinkLoop());
    EXPECT_FALSE(b().hasBlinkLoop());
    advanceTo(3910ms + 2800ms + 2800ms);
    EXPECT_TRUE(a().isBlinking());
}
