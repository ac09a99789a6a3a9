#include "BuddyFixture.h"

#include <functional>

namespace {
const QString clearCall = QStringLiteral("clearDetectedElementLocation");
}

// The mouse rests at (100, 500) on the first display, so its buddy starts at (135, 525).
class BlueCursorPointing : public BuddyPointerPathFixture
{
protected:
    static inline const QPointF start { 135, 525 };

    // Publishes a target on the first display whose flight target lies `distance` to the right of the buddy.
    void pointRightBy(double distance, std::optional<QString> label = QStringLiteral("save"))
    {
        companion.setPointingTarget({ start + QPointF(distance, 0) - QPointF(8, 12), displayA, std::move(label) });
    }

    // Runs the pending dispatch and returns when the flight it started began.
    Scheduler::Duration dispatch()
    {
        scheduler.runPending();
        return scheduler.monotonicNow();
    }
};

INSTANTIATE_TEST_SUITE_P(PointerPaths, BlueCursorPointing, ::testing::Bool(), BuddyPointerPathFixture::pathName);

TEST_P(BlueCursorPointing, TheDisplayHoldingTheTargetFliesWhicheverFieldIsWrittenFirst)
{
    using Writer = std::function<void(FakeCursorBuddyCompanion &, QPointF, std::optional<QRectF>)>;
    const Writer turnOrder = [](FakeCursorBuddyCompanion &c, QPointF location, std::optional<QRectF> frame) {
        c.setDetectedElementScreenLocation(location);
        c.setDetectedElementDisplayFrame(frame);
        c.setDetectedElementBubbleText(QStringLiteral("terminal"));
    };
    const Writer demoOrder = [](FakeCursorBuddyCompanion &c, QPointF location, std::optional<QRectF> frame) {
        c.setDetectedElementBubbleText(QStringLiteral("terminal"));
        c.setDetectedElementScreenLocation(location);
        c.setDetectedElementDisplayFrame(frame);
    };
    struct Case {
        const char *name;
        Writer write;
        QPointF location;
        std::optional<QRectF> frame;
        int flyingDisplay; // -1: none, and the target is cleared
    };
    const Case cases[] = {
        { "turn order, second display", turnOrder, { 2500, 400 }, displayB, 1 },
        { "demo order, second display", demoOrder, { 2500, 400 }, displayB, 1 },
        { "frame equal to the first display", demoOrder, { 300, 300 }, displayA, 0 },
        { "frame straddling both, centre on the first", turnOrder, { 1700, 250 }, QRectF(1000, 0, 1400, 500), 0 },
        { "no display frame", turnOrder, { 300, 300 }, std::nullopt, -1 },
        { "frame of no display", turnOrder, { 5050, 50 }, QRectF(5000, 0, 100, 100), -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        companion.setPointingTarget({});
        companion.calls.clear();
        show();
        c.write(companion, c.location, c.frame);
        scheduler.runPending();
        for (int display = 0; display < 2; ++display) {
            const bool flies = display == c.flyingDisplay;
            EXPECT_EQ(overlay->buddies().at(display)->buddyNavigationMode(),
                flies ? BuddyNavigationMode::navigatingToTarget : BuddyNavigationMode::followingCursor);
        }
        if (c.flyingDisplay < 0) {
            EXPECT_EQ(companion.callCount(clearCall), 1);
            EXPECT_TRUE(companion.pointingTarget().isEmpty());
            EXPECT_TRUE(a().isBuddyVisibleOnThisScreen()); // not hidden everywhere
        } else {
            BlueCursorViewModel &buddy = *overlay->buddies().at(c.flyingDisplay);
            ASSERT_TRUE(scheduler.advanceUntil(
                [&] { return buddy.buddyNavigationMode() == BuddyNavigationMode::pointingAtTarget; }, 2s, 1ms));
            scheduler.advance(1s);
            EXPECT_EQ(buddy.navigationBubbleText(), QStringLiteral("terminal"));
            EXPECT_EQ(companion.callCount(clearCall), 0);
        }
        overlay->disappear();
        overlay.reset();
    }
}

TEST_P(BlueCursorPointing, FlightFrameCountsAndMidFlightScale)
{
    struct Case {
        double distance;
        int frames;
    };
    const Case cases[] = { { 0, 36 }, { 300, 36 }, { 960, 72 }, { 1000, 75 }, { 1120, 84 }, { 1500, 84 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        show();
        pointRightBy(c.distance);
        const auto t0 = dispatch();
        const QPointF target = start + QPointF(c.distance, 0);
        if (c.frames % 2 == 0) {
            advanceTo(frameTime(t0, c.frames / 2));
            EXPECT_NEAR(a().buddyFlightScale(), 1.3, 1e-9);
            EXPECT_NEAR(a().cursorPosition().y(), start.y() - std::min(40.0, 0.1 * c.distance), 1e-9);
        }
        advanceTo(frameTime(t0, c.frames) - 1ms);
        EXPECT_EQ(a().cursorPosition() == target, c.distance == 0);
        advanceTo(frameTime(t0, c.frames));
        EXPECT_EQ(a().cursorPosition(), target);
        EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);
        advanceTo(frameTime(t0, c.frames + 1));
        EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::pointingAtTarget);
        EXPECT_EQ(a().buddyFlightScale(), 1.0);
        overlay->disappear();
        overlay.reset();
        companion.setPointingTarget({});
    }
}

TEST_P(BlueCursorPointing, EveryFlightMovesOnTheTurnItStarts)
{
    show();
    pointRightBy(300, QString());
    int changes = 0;
    QObject::connect(&a(), &BlueCursorViewModel::changed, [&] { ++changes; });
    const auto t0 = dispatch();
    const FlightPath outward = FlightPath::between(start, start + QPointF(300, 0));
    // Nothing waits for a frame to pass: what the view is told to draw already has the buddy under way.
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);
    EXPECT_EQ(a().cursorPosition(), outward.position(1));
    EXPECT_NE(a().cursorPosition(), start);
    EXPECT_EQ(a().buddyFlightScale(), outward.scale(1));
    EXPECT_EQ(changes, 1);
    advanceTo(frameTime(t0, 2) - 1ms);
    EXPECT_EQ(a().cursorPosition(), outward.position(1));
    advanceTo(frameTime(t0, 2));
    EXPECT_EQ(a().cursorPosition(), outward.position(2));

    // The return leaves as promptly once the label has had its time.
    ASSERT_TRUE(scheduler.advanceUntil([&] { return a().isReturningToCursor(); }, 10s, 1ms));
    const FlightPath back = FlightPath::between(start + QPointF(300, 0), start);
    EXPECT_EQ(a().cursorPosition(), back.position(1));
}

TEST_P(BlueCursorPointing, TargetIsOffsetAndKeptInsideTheDisplay)
{
    struct Case {
        QPointF published;
        QPointF target;
    };
    const Case cases[] = {
        { { 500, 500 }, { 508, 512 } },
        { { 5, 1075 }, { 20, 1060 } },
        { { 1919, -30 }, { 1900, 20 } },
    };
    for (const Case &c : cases) {
        show();
        companion.setPointingTarget({ c.published, displayA, QString() });
        scheduler.runPending();
        scheduler.advance(2s);
        EXPECT_EQ(a().cursorPosition(), c.target);
        overlay->disappear();
        overlay.reset();
        companion.setPointingTarget({});
    }
}

TEST_P(BlueCursorPointing, LabelIsTypedHeldFadedAndTheBuddyFliesBack)
{
    show();
    pointRightBy(300, QStringLiteral("guardá"));
    const auto tArrive = frameTime(dispatch(), 37);
    advanceTo(tArrive);
    EXPECT_EQ(a().navigationBubbleText(), QStringLiteral("g"));
    EXPECT_EQ(a().navigationBubbleOpacity(), 1.0);
    EXPECT_EQ(a().navigationBubbleScale(), 1.0);
    EXPECT_TRUE(a().isNavigationBubbleShown());
    EXPECT_TRUE(a().isBuddyVisibleOnThisScreen());
    EXPECT_FALSE(a().canBlink());
    advanceTo(tArrive + 149ms);
    EXPECT_EQ(a().navigationBubbleText(), QStringLiteral("guard"));
    advanceTo(tArrive + 150ms);
    EXPECT_EQ(a().navigationBubbleText(), QStringLiteral("guardá")); // six steps, the accent is one of them

    // Held 3 s after one more typing delay, faded, then 0.5 s later the return begins.
    advanceTo(tArrive + 3179ms);
    EXPECT_EQ(a().navigationBubbleOpacity(), 1.0);
    advanceTo(tArrive + 3180ms);
    EXPECT_EQ(a().navigationBubbleOpacity(), 0.0);
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::pointingAtTarget);
    advanceTo(tArrive + 3680ms);
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);
    EXPECT_TRUE(a().isReturningToCursor());
    EXPECT_EQ(a().cursorPositionWhenNavigationStarted(), QPointF(100, 500));

    // The return flies 300 pt back to the mouse + (35, 25), then following resumes and the target is cleared.
    advanceTo(frameTime(tArrive + 3680ms, 37) - 1ms);
    EXPECT_EQ(companion.callCount(clearCall), 0);
    advanceTo(frameTime(tArrive + 3680ms, 37));
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::followingCursor);
    EXPECT_EQ(a().cursorPosition(), start);
    EXPECT_EQ(companion.callCount(clearCall), 1);
    EXPECT_TRUE(companion.pointingTarget().isEmpty());

    // After the clear, the same point starts a new sequence.
    pointRightBy(300, QStringLiteral("guardá"));
    scheduler.runPending();
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);
}

TEST_P(BlueCursorPointing, LabelChoiceAndTypingSpeed)
{
    struct Case {
        std::optional<QString> label;
        AssistantLanguageOption language;
        double randomFraction;
        QString shown;
        Scheduler::Duration typedAfter; // from arrival to the last character
    };
    const Case cases[] = {
        { QString(), AssistantLanguageOption::english, 0, QString(), 0ms },
        { std::nullopt, AssistantLanguageOption::english, 0, QStringLiteral("over here!"), 270ms },
        { std::nullopt, AssistantLanguageOption::latinAmericanSpanish, 1, QStringLiteral("por acá!"), 420ms },
    };
    random.setIndex(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        companion.setLanguage(c.language);
        random.setFraction(c.randomFraction);
        show();
        pointRightBy(300, c.label);
        const auto tArrive = frameTime(dispatch(), 37);
        if (c.typedAfter > 0ms) {
            advanceTo(tArrive + c.typedAfter - 1ms);
            EXPECT_NE(a().navigationBubbleText(), c.shown);
        }
        advanceTo(tArrive + c.typedAfter);
        EXPECT_EQ(a().navigationBubbleText(), c.shown);
        EXPECT_EQ(a().isNavigationBubbleShown(), !c.shown.isEmpty());
        // Hold and fade pass even without a bubble.
        const auto delay = std::chrono::milliseconds(std::llround((0.03 + 0.03 * c.randomFraction) * 1000));
        const auto returnAt = tArrive + c.typedAfter + (c.shown.isEmpty() ? 0ms : delay) + 3500ms;
        advanceTo(returnAt - 1ms);
        EXPECT_FALSE(a().isReturningToCursor());
        advanceTo(returnAt);
        EXPECT_TRUE(a().isReturningToCursor());
        overlay->disappear();
        overlay.reset();
        companion.setPointingTarget({});
    }
}

TEST_P(BlueCursorPointing, ReturnIsCancelledOnlyByMovingMoreThanAHundredPoints)
{
    for (const double distance : { 100.0, 100.1 }) {
        SCOPED_TRACE(distance);
        pointer.moveTo({ 100, 500 });
        show();
        pointRightBy(960, QString());
        const auto tReturn = frameTime(dispatch(), 73) + 3500ms;
        advanceTo(tReturn);
        ASSERT_TRUE(a().isReturningToCursor());
        pointer.moveTo(QPointF(100, 500) + QPointF(0.6, 0.8) * distance);
        scheduler.advance(restingRead()); // the pointer rested during the flight
        const bool cancelled = distance > 100;
        EXPECT_EQ(a().isReturningToCursor(), !cancelled);
        EXPECT_EQ(companion.callCount(clearCall), cancelled ? 1 : 0);
        if (cancelled) {
            // Back at the pointer at once, not at the next read of a pointer that may rest for a while.
            EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::followingCursor);
            EXPECT_EQ(a().cursorPosition(), pointer.position() + QPointF(35, 25));
            EXPECT_FALSE(a().isFlying());
        } else {
            // The return target was fixed when it began; once there, the buddy goes on to where the pointer is.
            ASSERT_TRUE(scheduler.advanceUntil(
                [&] { return a().buddyNavigationMode() == BuddyNavigationMode::followingCursor; }, 2s, 1ms));
            EXPECT_EQ(companion.callCount(clearCall), 1);
            EXPECT_EQ(a().cursorPosition(), pointer.position() + QPointF(35, 25));
        }
        overlay->disappear();
        overlay.reset();
        companion.calls.clear();
    }
}

TEST_P(BlueCursorPointing, NewerTargetsSupersedeRunningSequences)
{
    show();
    pointRightBy(300);
    const auto tArrive = frameTime(dispatch(), 37);

    // Another label for the same point is not a new target.
    const QUuid session = a().currentNavigationSessionID();
    companion.setDetectedElementBubbleText(QStringLiteral("other"));
    scheduler.runPending();
    EXPECT_EQ(a().currentNavigationSessionID(), session);

    // Mid-typing: the half-typed label vanishes at once and the buddy flies on from where it is.
    advanceTo(tArrive + 30ms);
    ASSERT_EQ(a().navigationBubbleText(), QStringLiteral("ot"));
    companion.setPointingTarget({ QPointF(800, 200), displayA, QStringLiteral("next") });
    scheduler.runPending();
    EXPECT_EQ(a().navigationBubbleText(), QString());
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);
    ASSERT_TRUE(scheduler.advanceUntil(
        [&] { return a().buddyNavigationMode() == BuddyNavigationMode::pointingAtTarget; }, 2s, 1ms));
    scheduler.advance(500ms);
    EXPECT_EQ(a().navigationBubbleText(), QStringLiteral("next")); // the stale typing steps found their guard

    // During the return: the new outward flight replaces it and the old sequence never finishes.
    ASSERT_TRUE(scheduler.advanceUntil([&] { return a().isReturningToCursor(); }, 10s, 1ms));
    EXPECT_EQ(companion.callCount(clearCall), 0);
    companion.setPointingTarget({ QPointF(1500, 900), displayA, QStringLiteral("last") });
    scheduler.runPending();
    EXPECT_FALSE(a().isReturningToCursor());
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);
    scheduler.advance(1s);
    EXPECT_EQ(companion.callCount(clearCall), 0);

    // The engine clearing its target mid-sequence does not stop it; the sequence's own end clears again.
    companion.clearDetectedElementLocation();
    scheduler.runPending();
    EXPECT_NE(a().buddyNavigationMode(), BuddyNavigationMode::followingCursor);
    scheduler.advance(10s);
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::followingCursor);
    EXPECT_EQ(companion.callCount(clearCall), 2);
}

TEST_P(BlueCursorPointing, TargetsThatCannotBeServedNowAreNotLeftHanging)
{
    // Already published when the overlay is shown: nothing flies, and the overlay leaves it to the engine.
    companion.setPointingTarget({ QPointF(500, 500), displayA, QString() });
    show();
    scheduler.advance(1s);
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::followingCursor);
    EXPECT_EQ(companion.callCount(clearCall), 0);
    overlay->disappear();
    overlay.reset();
    companion.setPointingTarget({});

    // While the greeting shows its text the buddy does not fly; the target is cleared instead of hiding the
    // buddy on every display and keeping the engine busy.
    show(/*isFirstAppearance=*/true);
    advanceTo(scheduler.monotonicNow() + 2100ms);
    ASSERT_FALSE(a().welcomeText().isEmpty());
    companion.setPointingTarget({ QPointF(500, 500), displayA, QString() });
    scheduler.runPending();
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::followingCursor);
    EXPECT_EQ(companion.callCount(clearCall), 1);
    EXPECT_TRUE(a().isBuddyVisibleOnThisScreen());
}

TEST_P(BlueCursorPointing, SequencesOnTwoDisplaysRunToTheirOwnEnds)
{
    show();
    pointRightBy(300);
    scheduler.runPending();
    scheduler.advance(300ms);
    // A newer target on the other display: both buddies are now busy, each with its own sequence.
    companion.setPointingTarget({ QPointF(2500, 400), displayB, QStringLiteral("there") });
    scheduler.runPending();
    ASSERT_EQ(b().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);
    EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::navigatingToTarget);

    // The first display finishes first and clears the target; the second keeps pointing and ends on its own.
    ASSERT_TRUE(scheduler.advanceUntil(
        [&] { return a().buddyNavigationMode() == BuddyNavigationMode::followingCursor; }, 10s, 1ms));
    EXPECT_EQ(companion.callCount(clearCall), 1);
    EXPECT_NE(b().buddyNavigationMode(), BuddyNavigationMode::followingCursor);
    ASSERT_TRUE(scheduler.advanceUntil(
        [&] { return b().buddyNavigationMode() == BuddyNavigationMode::followingCursor; }, 10s, 1ms));
    EXPECT_EQ(companion.callCount(clearCall), 2);
    EXPECT_FALSE(b().isBuddyVisibleOnThisScreen());
    EXPECT_TRUE(a().isBuddyVisibleOnThisScreen());
}
