/*
 * Checks the animation building blocks against fixed numbers: easing curves as functions of
 * progress, an eased value and a spring sampled at explicit times, and frame clocks driven by a
 * virtual scheduler that moves only when the test advances it. Because the values take the time as
 * an argument, a retarget can be checked at the very instant it happens. The clock tests count
 * scheduler wake-ups to show that clocks at one rate share frames and leave nothing scheduled once
 * stopped.
 */
#include "design/EasedValue.h"
#include "design/Easing.h"
#include "design/FrameClock.h"
#include "design/Spring.h"
#include "support/VirtualScheduler.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

TEST(Easing, CurvesKeepTheirEndsAndShape)
{
    struct Case {
        EasingCurve curve;
        double atQuarter; // reference values of the standard timing functions
        double atHalf;
    };
    // Smoothstep is 3t² − 2t³, so at 0.25 it gives 0.1875 − 0.03125 = 0.15625; the symmetric
    // curves pass through 0.5 at the half.
    const Case cases[] = {
        { EasingCurve::linear, 0.25, 0.5 },
        { EasingCurve::easeIn, 0.0935, 0.3154 },
        { EasingCurve::easeOut, 0.3781, 0.6846 },
        { EasingCurve::easeInOut, 0.1292, 0.5 },
        { EasingCurve::smoothstep, 0.15625, 0.5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.curve));
        EXPECT_DOUBLE_EQ(ease(c.curve, 0), 0);
        EXPECT_NEAR(ease(c.curve, 1), 1, 1e-9);
        EXPECT_NEAR(ease(c.curve, 0.25), c.atQuarter, 2e-3);
        EXPECT_NEAR(ease(c.curve, 0.5), c.atHalf, 2e-3);
        // Progress outside [0, 1] is clamped, so −1 must give the start and 2 the end.
        EXPECT_DOUBLE_EQ(ease(c.curve, -1), 0);
        EXPECT_NEAR(ease(c.curve, 2), 1, 1e-9);
        double previous = 0;
        // Over 100 steps each value must be at least the one before, less 1e-9 of rounding.
        for (int i = 1; i <= 100; ++i) {
            const double value = ease(c.curve, i / 100.0);
            EXPECT_GE(value, previous - 1e-9);
            previous = value;
        }
    }
}

TEST(EasedValueTest, RetargetStartsFromWhereTheValueIs)
{
    EasedValue opacity(0);
    opacity.animateTo(1, 0ms, { EasingCurve::linear, 1000ms });
    EXPECT_DOUBLE_EQ(opacity.value(250ms), 0.25);
    EXPECT_TRUE(opacity.isAnimating(999ms));
    // The new 500 ms run starts from 0.5, where the first one stood, so 750 ms is halfway down at
    // 0.25 and the value rests from 1000 ms.
    opacity.animateTo(0, 500ms, { EasingCurve::linear, 500ms });
    EXPECT_DOUBLE_EQ(opacity.value(500ms), 0.5);
    EXPECT_DOUBLE_EQ(opacity.value(750ms), 0.25);
    EXPECT_DOUBLE_EQ(opacity.value(2000ms), 0);
    EXPECT_FALSE(opacity.isAnimating(1000ms));
    // Default options are expected to reach the target at the very instant of the call.
    opacity.animateTo(1, 2000ms, {});
    EXPECT_DOUBLE_EQ(opacity.value(2000ms), 1);
}

TEST(SpringTest, SettlesOnTargetWithBounceAndKeepsVelocityWhenRetargeted)
{
    SpringValue<double> underdamped(0, { 0.2, 0.6 });
    underdamped.setTarget(100, 0ms);
    double peak = 0;
    for (int ms = 0; ms <= 1000; ms += 4) {
        peak = std::max(peak, underdamped.value(std::chrono::milliseconds(ms)));
    }
    EXPECT_GT(peak, 100.5); // a damping fraction below one overshoots
    EXPECT_LT(peak, 115);
    EXPECT_TRUE(underdamped.isSettled(1000ms));
    EXPECT_NEAR(underdamped.value(1000ms), 100, 0.01);

    // With a damping fraction of one, the value may approach 10 but must never pass it.
    SpringValue<double> critical(0, { 0.4, 1.0 });
    critical.setTarget(10, 0ms);
    for (int ms = 0; ms <= 2000; ms += 4) {
        EXPECT_LE(critical.value(std::chrono::milliseconds(ms)), 10 + 1e-9);
    }

    // A new target mid-motion continues smoothly: same position and speed on both sides of the change.
    SpringValue<QPointF> point(QPointF(0, 0), { 0.2, 0.6 });
    point.setTarget(QPointF(100, 0), 0ms);
    const QPointF before = point.value(50ms);
    const QPointF speedBefore = point.velocity(50ms);
    point.setTarget(QPointF(100, 100), 50ms);
    EXPECT_NEAR(point.value(50ms).x(), before.x(), 1e-9);
    EXPECT_NEAR(point.velocity(50ms).x(), speedBefore.x(), 1e-6);
    // The new y target of 100 keeps the point far from rest 10 ms later.
    EXPECT_FALSE(point.isSettled(60ms));
    EXPECT_TRUE(point.isSettled(2000ms));
}

TEST(FrameClockTest, TicksSixtyTimesASecondOnlyWhileRunning)
{
    VirtualScheduler scheduler;
    FrameClock clock(scheduler, 60);
    std::vector<Scheduler::Duration> ticks;
    clock.start([&] { ticks.push_back(scheduler.monotonicNow()); });
    scheduler.advance(1000ms);
    // Frames land on the nearest millisecond to each sixtieth: 16.67 gives 17 ms, the sixtieth
    // falls on 1000 ms, and gaps are 16 or 17 ms.
    ASSERT_EQ(ticks.size(), 60u);
    EXPECT_EQ(ticks.front(), 17ms);
    EXPECT_EQ(ticks.back(), 1000ms);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 16ms);
        EXPECT_LE(ticks[i] - ticks[i - 1], 17ms);
    }

    // A tick may stop its own clock; a stopped clock leaves nothing scheduled.
    int count = 0;
    clock.start([&] {
        if (++count == 3) {
            clock.stop();
        }
    });
    scheduler.advance(1000ms);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST(FrameClockTest, ClocksStartedApartTickOnTheSameFramesAndWakeOnce)
{
    VirtualScheduler scheduler;
    FrameClock first(scheduler, 60);
    FrameClock second(scheduler, 60);
    std::vector<Scheduler::Duration> firstTicks;
    std::vector<Scheduler::Duration> secondTicks;
    first.start([&] { firstTicks.push_back(scheduler.monotonicNow()); });
    scheduler.advance(21ms);
    // Started at 21 ms, the second clock skips nothing odd: the frame at 33 ms is 12 ms away, more
    // than half of a 16.67 ms frame.
    second.start([&] { secondTicks.push_back(scheduler.monotonicNow()); });
    const std::size_t firedBefore = scheduler.firedCount();
    scheduler.advance(979ms);
    EXPECT_EQ(firstTicks.size(), 60u);
    ASSERT_FALSE(secondTicks.empty());
    EXPECT_EQ(secondTicks.front(), 33ms) << "the first frame at least half a frame from its start";
    for (const auto tick : secondTicks) {
        EXPECT_NE(std::find(firstTicks.begin(), firstTicks.end(), tick), firstTicks.end()) << tick.count();
    }
    // Frames from 33 ms through 1000 ms are the 2nd to 60th sixtieths, 59 in all, each waking the
    // scheduler once though both clocks tick on it.
    EXPECT_EQ(scheduler.firedCount() - firedBefore, 59u) << "one wake-up per frame for both";

    // A clock started again from another's tick (a view drawing on a pointer read) waits for the next frame.
    int secondInFrame = 0;
    // Each frame of the first clock calls start on the second; 17 ms covers one frame, and the
    // second must not tick within it.
    first.start([&] { second.start([&] { ++secondInFrame; }); });
    scheduler.advance(17ms);
    EXPECT_EQ(secondInFrame, 0);

    // A stopped pair leaves nothing scheduled; a clock destroyed while the other runs stops ticking.
    first.stop();
    second.stop();
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
    auto shortLived = std::make_unique<FrameClock>(scheduler, 60);
    int shortLivedTicks = 0;
    // The first clock, started earlier, ticks first in the shared frame and destroys the other
    // before its turn; later resets of the empty pointer do nothing.
    first.start([&] { shortLived.reset(); });
    shortLived->start([&] { ++shortLivedTicks; });
    scheduler.advance(100ms);
    EXPECT_EQ(shortLivedTicks, 0) << "destroyed on the first frame by the clock that ticks before it";
}
