#include "BuddyFixture.h"

#include <QSignalSpy>

using Opacities = BlueCursorViewModel::GlyphOpacities;

class BlueCursorFollowing : public BuddyPointerPathFixture
{
};

INSTANTIATE_TEST_SUITE_P(PointerPaths, BlueCursorFollowing, ::testing::Bool(), BuddyPointerPathFixture::pathName);

TEST_P(BlueCursorFollowing, OneSamplerServesBothDisplaysAndOnlyTheMousesDisplayShows)
{
    show();
    EXPECT_TRUE(a().isBuddyVisibleOnThisScreen());
    EXPECT_FALSE(b().isBuddyVisibleOnThisScreen());
    EXPECT_EQ(a().glyphOpacities().icon, 1.0);
    EXPECT_EQ(b().glyphOpacities(), Opacities {});

    // One pointer read per tick for both displays; none while an announcing pointer rests.
    const int readsBefore = pointer.reads();
    scheduler.advance(1s);
    EXPECT_EQ(pointer.reads() - readsBefore, announcesMotion() ? 0 : PointerSampler::framesPerSecond);

    // Every display follows even while the mouse is elsewhere, so the buddy appears in place within a tick.
    pointer.moveTo({ 2000, 300 });
    scheduler.advance(PointerSampler::interval);
    EXPECT_FALSE(a().isBuddyVisibleOnThisScreen());
    EXPECT_TRUE(b().isBuddyVisibleOnThisScreen());
    EXPECT_EQ(b().cursorPosition(), QPointF(80 + 35, 300 + 25));
    EXPECT_EQ(a().cursorPosition(), QPointF(2000 + 35, 300 + 25));

    // Moves on the other display keep the position here up to date without waking this display's view; coming
    // back is a change.
    QSignalSpy aChanged(&a(), &BlueCursorViewModel::changed);
    QSignalSpy bChanged(&b(), &BlueCursorViewModel::changed);
    pointer.moveTo({ 2100, 400 });
    scheduler.advance(100ms);
    EXPECT_EQ(a().cursorPosition(), QPointF(2100 + 35, 400 + 25));
    EXPECT_EQ(aChanged.count(), 0);
    EXPECT_GT(bChanged.count(), 0);
    pointer.moveTo({ 100, 100 });
    scheduler.advance(100ms);
    EXPECT_TRUE(a().isBuddyVisibleOnThisScreen());
    EXPECT_EQ(a().cursorPosition(), QPointF(100 + 35, 100 + 25));
    EXPECT_GT(aChanged.count(), 0);
    // (Until the pointer's reads have come to rest.)
    scheduler.advance(1s);

    // The edge belongs to the display on the right.
    pointer.moveTo({ 1920, 300 });
    scheduler.advance(16ms);
    EXPECT_TRUE(b().isCursorOnThisScreen());
    EXPECT_FALSE(a().isCursorOnThisScreen());

    // Sampling stops when the overlay goes away.
    overlay->disappear();
    EXPECT_FALSE(sampler.isSampling());
    const int readsAfter = pointer.reads();
    scheduler.advance(1s);
    EXPECT_EQ(pointer.reads(), readsAfter);
    EXPECT_EQ(companion.callCount(QStringLiteral("tearDownOnboardingVideo")), 2);
}

TEST_P(BlueCursorFollowing, GlyphOpacitiesFollowVoiceStateAndMode)
{
    show();
    struct Case {
        CompanionVoiceState state;
        CursorVisibilityMode mode;
        Opacities expected;
        bool subtleIcon;
    };
    const Case cases[] = {
        { CompanionVoiceState::idle, CursorVisibilityMode::visible, { 1, 0, 0, 0, 0, 0 }, false },
        { CompanionVoiceState::idle, CursorVisibilityMode::subtle, { 0.22, 0, 0, 0, 0, 0 }, true },
        { CompanionVoiceState::idle, CursorVisibilityMode::hiddenUntilActive, { 0, 0, 0, 0, 0, 0 }, false },
        { CompanionVoiceState::connecting, CursorVisibilityMode::subtle, { 0, 0, 0, 0, 1, 0 }, false },
        { CompanionVoiceState::listening, CursorVisibilityMode::visible, { 0, 0, 0, 1, 0, 0 }, false },
        { CompanionVoiceState::processing, CursorVisibilityMode::visible, { 0, 0, 0, 0, 0, 1 }, false },
        { CompanionVoiceState::responding, CursorVisibilityMode::hiddenUntilActive, { 1, 0, 0, 0, 0, 0 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.state) * 10 + int(c.mode));
        companion.setVoiceState(c.state);
        companion.setCursorVisibilityMode(c.mode);
        const Opacities actual = a().glyphOpacities();
        EXPECT_DOUBLE_EQ(actual.icon, c.expected.icon);
        EXPECT_EQ(actual.waveform, c.expected.waveform);
        EXPECT_EQ(actual.connecting, c.expected.connecting);
        EXPECT_EQ(actual.spinner, c.expected.spinner);
        EXPECT_EQ(a().isShowingSubtleIdleIcon(), c.subtleIcon);
        EXPECT_EQ(a().iconShadow().radius, c.subtleIcon ? 2 : 4);
        EXPECT_EQ(b().glyphOpacities(), Opacities {});
    }

    // The wave replaces the icon while idle or responding; in hidden-until-active mode it still shows.
    companion.setVoiceState(CompanionVoiceState::idle);
    companion.triggerHandWave();
    scheduler.runPending();
    EXPECT_EQ(a().glyphOpacities(), (Opacities { 0, 1, 0, 0, 0, 0 }));
    companion.setVoiceState(CompanionVoiceState::responding);
    EXPECT_EQ(a().glyphOpacities(), (Opacities { 0, 1, 0, 0, 0, 0 }));
}

TEST_P(BlueCursorFollowing, PendingTargetHidesTheBuddyEverywhereUntilAFlightStarts)
{
    show();
    companion.setPointingTarget({ QPointF(2500, 400), displayB, QStringLiteral("save") });
    // Before the dispatch runs, nobody shows.
    EXPECT_FALSE(a().isBuddyVisibleOnThisScreen());
    EXPECT_FALSE(b().isBuddyVisibleOnThisScreen());
    scheduler.runPending();
    EXPECT_EQ(b().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);
    EXPECT_TRUE(b().isBuddyVisibleOnThisScreen());
    EXPECT_FALSE(a().isBuddyVisibleOnThisScreen());
}

TEST_P(BlueCursorFollowing, BoredAfterAStillMinuteAndAwakeOnRealMovement)
{
    show();
    scheduler.advance(59'990ms);
    EXPECT_FALSE(a().showBored());
    // The first read of the resting pointer after the minute.
    scheduler.advance(restingRead());
    ASSERT_TRUE(a().showBored());
    EXPECT_EQ(a().glyphOpacities(), (Opacities { 0, 0, 1, 0, 0, 0 }));

    // Half a point is jitter; 0.6 is movement.
    pointer.moveTo({ 100.5, 499.5 });
    scheduler.advance(16ms);
    EXPECT_TRUE(a().showBored());
    pointer.moveTo({ 100.6, 500 });
    scheduler.advance(restingRead());
    EXPECT_FALSE(a().showBored());

    // Slow drift counts once it adds up, because the reference point stays where it was.
    for (int i = 1; i <= 3; ++i) {
        pointer.moveTo({ 100.6 + 0.2 * i, 500 });
        scheduler.advance(16ms);
    }
    scheduler.advance(restingRead());
    EXPECT_EQ(a().lastObservedMouseLocation(), QPointF(100.6 + 0.6, 500));

    // No boredom while not idle, and a voice state that ends it clears it at once.
    scheduler.advance(61s);
    ASSERT_TRUE(a().showBored());
    companion.setVoiceState(CompanionVoiceState::listening);
    EXPECT_FALSE(a().showBored());
    scheduler.advance(61s);
    EXPECT_FALSE(a().showBored());
    companion.setVoiceState(CompanionVoiceState::idle);
    scheduler.advance(restingRead());
    EXPECT_TRUE(a().showBored()); // the minute counts from the last movement, not from the end of the turn

    // Neither during the onboarding prompt or video.
    pointer.moveTo({ 300, 300 });
    scheduler.advance(restingRead());
    companion.setShowOnboardingPrompt(true, QStringLiteral("hold control and option"));
    scheduler.advance(61s);
    EXPECT_FALSE(a().showBored());
    EXPECT_TRUE(a().isOnboardingPromptShown());
    EXPECT_FALSE(b().isOnboardingPromptShown());
}
