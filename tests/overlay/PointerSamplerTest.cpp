// The shared pointer reader when the pointer announces its movement: a moving pointer is polled once per frame,
// unannounced, and a still pointer costs nothing.

#include "overlay/PointerSampler.h"

#include "support/FakePointerLocation.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

class PointerSamplerTest : public ::testing::Test
{
protected:
    PointerSamplerTest() { pointer.setAnnouncesMotion(true); }

    void listen()
    {
        receiver = std::make_unique<QObject>();
        sampler.subscribe(receiver.get(), [this](const QPointF &position) { samples.push_back(position); });
    }
    int readsDuring(Scheduler::Duration duration)
    {
        const int before = pointer.reads();
        scheduler.advance(duration);
        return pointer.reads() - before;
    }

    VirtualScheduler scheduler;
    FakePointerLocation pointer { QPointF(10, 10) };
    PointerSampler sampler { pointer, scheduler };
    std::unique_ptr<QObject> receiver;
    std::vector<QPointF> samples;
};

TEST_F(PointerSamplerTest, AMovingPointerIsPolledOncePerFrameUnannouncedAndAStillPointerCostsNothing)
{
    EXPECT_FALSE(pointer.isReportingMotion()) << "nothing is asked of the desktop before someone listens";
    listen();
    ASSERT_TRUE(sampler.followsAnnouncements());
    EXPECT_TRUE(pointer.isReportingMotion());
    EXPECT_EQ(readsDuring(10s), 0);
    EXPECT_EQ(scheduler.scheduledCount(), 0U) << "no timer waits for a resting pointer";

    // The first movement is read at once; from then on the mouse is polled and its announcements, which would
    // wake the process for every event, are paused.
    samples.clear();
    pointer.moveTo({ 20, 10 });
    ASSERT_EQ(samples, (std::vector<QPointF> { { 20, 10 } }));
    EXPECT_TRUE(pointer.areMotionReportsPaused());

    // Steady movement: one read per frame, whatever the number of events, answering a frame late.
    int reads = 0;
    for (int frame = 0; frame < 30; ++frame) {
        for (int step = 0; step < 5; ++step) {
            pointer.moveTo({ 30.0 + frame + step / 10.0, 10 });
        }
        reads += readsDuring(PointerSampler::interval);
    }
    EXPECT_EQ(reads, 30);
    EXPECT_EQ(samples.back(), QPointF(58.4, 10));
    scheduler.advance(PointerSampler::interval);
    EXPECT_EQ(samples.back(), QPointF(59.4, 10)) << "where the pointer came to rest is read";

    // A quarter of a second of still frames, then announcements again and no timer.
    EXPECT_EQ(readsDuring(PointerSampler::interval * PointerSampler::stillFramesAfterAnnouncedMovement),
        PointerSampler::stillFramesAfterAnnouncedMovement);
    EXPECT_FALSE(sampler.readsFrames());
    EXPECT_FALSE(pointer.areMotionReportsPaused());
    EXPECT_EQ(readsDuring(10s), 0);
    EXPECT_EQ(scheduler.scheduledCount(), 0U);
    pointer.moveTo({ 5, 5 });
    EXPECT_EQ(samples.back(), QPointF(5, 5)) << "the next movement is announced and read at once";
}

TEST_F(PointerSamplerTest, UnannouncedMovementIsCaughtWhenAskedAndThenFollowedUntilItRests)
{
    listen();
    scheduler.advance(1s);
    pointer.warpTo({ 400, 300 });
    EXPECT_EQ(readsDuring(10s), 0);
    sampler.catchUp();
    ASSERT_EQ(samples.back(), QPointF(400, 300));

    // Polled every frame while it keeps moving unannounced (as a touch screen's pointer might), at most a frame
    // late...
    for (int frame = 1; frame <= 10; ++frame) {
        pointer.warpTo({ 400.0 + frame, 300 });
        scheduler.advance(PointerSampler::interval);
        EXPECT_GE(samples.back().x(), 400.0 + frame - 1);
    }
    scheduler.advance(PointerSampler::interval);
    EXPECT_EQ(samples.back(), QPointF(410, 300));
    // ...until it has been still for about a second.
    scheduler.advance(PointerSampler::interval * PointerSampler::stillTicksBeforeResting);
    EXPECT_FALSE(sampler.readsFrames());
    EXPECT_EQ(readsDuring(1s), 0);
    EXPECT_EQ(scheduler.scheduledCount(), 0U);
}

TEST_F(PointerSamplerTest, LostReportsFallBackToPollingOrStartAgain)
{
    struct Case {
        const char *name;
        bool canRestart;
        int readsPerSecond;
    };
    for (const Case &c : { Case { "restartable", true, 0 }, Case { "gone", false, 60 } }) {
        SCOPED_TRACE(c.name);
        pointer.setAnnouncesMotion(true);
        listen();
        ASSERT_TRUE(sampler.followsAnnouncements());
        pointer.loseMotionReports(c.canRestart);
        EXPECT_EQ(sampler.followsAnnouncements(), c.canRestart);
        EXPECT_TRUE(sampler.isSampling());
        EXPECT_NEAR(readsDuring(1s), c.readsPerSecond, 1);

        // Whichever way it reads, the pointer is still followed.
        pointer.moveTo({ 300, 200 });
        scheduler.advance(PointerSampler::restingInterval);
        EXPECT_EQ(samples.back(), QPointF(300, 200));

        receiver.reset();
        scheduler.advance(1s);
        EXPECT_FALSE(sampler.isSampling());
        EXPECT_FALSE(pointer.isReportingMotion()) << "reports stop with the last listener";
        EXPECT_EQ(readsDuring(1s), 0);
        pointer.moveTo({ 10, 10 });
    }
}

TEST_F(PointerSamplerTest, FrameReadsHandedOverStopUntilTakenBackAndAreNeverTakenBackUnderTheListeners)
{
    listen();
    int ends = 0;
    const auto end = [&ends] {
        ++ends;
    };
    EXPECT_FALSE(sampler.handOver(end)) << "only frame reads of a moving pointer are handed over";

    pointer.moveTo({ 20, 10 });
    scheduler.advance(PointerSampler::interval);
    ASSERT_TRUE(sampler.readsFrames());
    ASSERT_TRUE(sampler.handOver(end));
    EXPECT_FALSE(sampler.handOver(end)) << "one reader elsewhere at a time";

    // Meanwhile nothing here reads the pointer or wakes, and its announcements stay paused.
    samples.clear();
    pointer.moveTo({ 90, 40 });
    EXPECT_EQ(readsDuring(1s), 0);
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(pointer.areMotionReportsPaused());
    EXPECT_EQ(scheduler.scheduledCount(), 0U);

    // Taken back: the reader elsewhere stops, every listener hears where the pointer is now, frames go on.
    sampler.takeBack();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(sampler.isHandedOver());
    EXPECT_EQ(samples, (std::vector<QPointF> { { 90, 40 } }));
    EXPECT_TRUE(sampler.readsFrames());
    sampler.takeBack();
    EXPECT_EQ(ends, 1) << "ended once";

    // A listener handing the reads over while told, and another one asking for them back in the same delivery
    // (a change of its own): the pointer it hears is the current one, so the handover stands. While taking back,
    // none begins.
    auto first = std::make_unique<QObject>();
    sampler.subscribe(first.get(), [&](const QPointF &) { sampler.handOver(end); });
    auto second = std::make_unique<QObject>();
    bool handOverWhileTakingBack = true;
    sampler.subscribe(second.get(), [&](const QPointF &) {
        if (sampler.isHandedOver()) {
            sampler.takeBack();
        } else {
            handOverWhileTakingBack = sampler.handOver(end);
        }
    });
    pointer.moveTo({ 100, 40 });
    scheduler.advance(PointerSampler::interval);
    EXPECT_TRUE(sampler.isHandedOver());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(readsDuring(1s), 0);
    sampler.takeBack();
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(handOverWhileTakingBack);

    // A reader going away is dropped without being ended; with the last listener gone a handover ends.
    scheduler.advance(PointerSampler::interval);
    ASSERT_TRUE(sampler.isHandedOver());
    sampler.dropHandOver();
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(sampler.readsFrames());
    scheduler.advance(PointerSampler::interval);
    ASSERT_TRUE(sampler.isHandedOver());
    first.reset();
    second.reset();
    receiver.reset();
    EXPECT_EQ(ends, 3);
    EXPECT_FALSE(sampler.isSampling());
    EXPECT_FALSE(pointer.isReportingMotion());
}
