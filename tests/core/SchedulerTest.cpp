#include "core/Async.h"
#include "core/CancelToken.h"
#include "core/SystemScheduler.h"
#include "support/VirtualScheduler.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using namespace std::chrono_literals;

TEST(Spawn, StartsAfterAlreadyQueuedWorkAndNotInline)
{
    QObject context;
    QStringList order;
    QMetaObject::invokeMethod(
        &context, [&] { order << QStringLiteral("queued"); }, Qt::QueuedConnection);
    spawn(&context, [&]() -> QCoro::Task<> {
        order << QStringLiteral("task");
        co_return;
    });
    order << QStringLiteral("caller");
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (QStringList { QStringLiteral("caller"), QStringLiteral("queued"), QStringLiteral("task") }));
}

TEST(Spawn, KeepsCapturesAliveAcrossSuspensionAndSkipsDeadContext)
{
    VirtualScheduler scheduler;
    QString result;
    {
        QObject context;
        auto value = std::make_shared<QString>(QStringLiteral("kept"));
        spawn(&context, [value, &scheduler, &result]() -> QCoro::Task<> {
            co_await scheduler.sleep(100ms);
            result = *value;
        });
        scheduler.runPending();
        // The context may go away once the task has started: the task owns its captures.
    }
    scheduler.advance(100ms);
    EXPECT_EQ(result, QStringLiteral("kept"));

    bool ran = false;
    {
        QObject shortLived;
        spawn(&shortLived, [&]() -> QCoro::Task<> {
            ran = true;
            co_return;
        });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(VirtualSchedulerTest, FiresInDueOrderAndRepeatsUntilCancelled)
{
    VirtualScheduler scheduler;
    QStringList fired;
    scheduler.schedule(300ms, nullptr, [&] { fired << QStringLiteral("b@300"); });
    scheduler.schedule(100ms, nullptr, [&] { fired << QStringLiteral("a@100"); });
    const auto poll = scheduler.scheduleRepeating(
        150ms, nullptr, [&] { fired << QStringLiteral("poll@%1").arg(scheduler.monotonicNow().count()); });
    scheduler.advance(299ms);
    EXPECT_EQ(fired, (QStringList { QStringLiteral("a@100"), QStringLiteral("poll@150") }));
    scheduler.advance(1ms);
    EXPECT_EQ(fired.size(), 4); // poll@300 and b@300, in scheduling order for equal due times
    scheduler.cancel(poll);
    scheduler.advance(1000ms);
    EXPECT_EQ(fired.size(), 4);
    EXPECT_FALSE(scheduler.isScheduled(poll));
}

TEST(VirtualSchedulerTest, DropsTimersOfDestroyedContextsAndScopedTimersCancel)
{
    VirtualScheduler scheduler;
    int count = 0;
    {
        QObject context;
        scheduler.schedule(10ms, &context, [&] { ++count; });
    }
    {
        ScheduledTimer timer(scheduler, scheduler.schedule(10ms, nullptr, [&] { ++count; }));
        EXPECT_TRUE(timer.isActive());
    }
    scheduler.advance(20ms);
    EXPECT_EQ(count, 0);
}

TEST(SchedulerSleep, CompletesInFullOrEarlyOnCancel)
{
    VirtualScheduler scheduler;
    QObject context;
    std::optional<bool> full;
    std::optional<bool> cancelled;
    CancelToken token;
    spawn(&context, [&]() -> QCoro::Task<> { full = co_await scheduler.sleep(1s); });
    spawn(&context, [&]() -> QCoro::Task<> { cancelled = co_await scheduler.sleep(1s, token); });
    scheduler.advance(500ms);
    EXPECT_FALSE(full.has_value());
    token.cancel();
    scheduler.runPending();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(*cancelled);
    EXPECT_EQ(scheduler.monotonicNow(), 500ms);
    scheduler.advance(500ms);
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(*full);
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST(SchedulerSleep, SystemSchedulerSleepsInRealTime)
{
    QObject context;
    bool done = false;
    spawn(&context, [&]() -> QCoro::Task<> {
        co_await Scheduler::system().sleep(20ms);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
}

TEST(SystemSchedulerTest, DelaysBeyondWhatAQtTimerHoldsNeitherWrapNorFireEarly)
{
    // 2^31 + 10 ms and 2^32 + 5 ms: cut to Qt's int, one is negative and the other 5 ms.
    SystemScheduler scheduler;
    QObject context;
    int fired = 0;
    const Scheduler::TimerId longer
        = scheduler.schedule(Scheduler::Duration((1LL << 31) + 10), &context, [&] { ++fired; });
    const Scheduler::TimerId longest
        = scheduler.schedule(Scheduler::Duration((1LL << 32) + 5), &context, [&] { ++fired; });
    const Scheduler::TimerId repeating
        = scheduler.scheduleRepeating(Scheduler::Duration((1LL << 32) + 5), &context, [&] { ++fired; });
    // Timers fire in the order they fall due: once a later one has, one cut to 5 ms or less would have too.
    bool later = false;
    scheduler.schedule(50ms, &context, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 20000));
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(scheduler.isScheduled(longer));
    EXPECT_TRUE(scheduler.isScheduled(longest));
    EXPECT_TRUE(scheduler.isScheduled(repeating));

    // The same made of short steps: a delay of five steps fires once, and not before its time; an interval of
    // three steps repeats.
    SystemScheduler stepping(10ms, nullptr);
    QElapsedTimer clock;
    clock.start();
    qint64 firedAfter = -1;
    int repeats = 0;
    stepping.schedule(55ms, &context, [&] { firedAfter = clock.elapsed(); });
    const Scheduler::TimerId every = stepping.scheduleRepeating(25ms, &context, [&] { ++repeats; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firedAfter >= 0 && repeats >= 3; }, 20000));
    EXPECT_GE(firedAfter, 55);
    EXPECT_GE(clock.elapsed(), 75);
    stepping.cancel(every);
    EXPECT_FALSE(stepping.isScheduled(every));
}

TEST(SystemSchedulerTest, ReusedTimersRunOnlyTheirNewCallback)
{
    // The frame pattern: each callback cancels a pending timer and schedules the next one, so timers are reused
    // while their old callback is still being sent.
    SystemScheduler scheduler;
    QObject context;
    std::vector<int> order;
    int cancelledFired = 0;
    ScheduledTimer pending;
    std::function<void(int)> frame = [&](int n) {
        order.push_back(n);
        pending = ScheduledTimer(scheduler, scheduler.schedule(1000ms, &context, [&] { ++cancelledFired; }));
        if (n < 30) {
            scheduler.schedule(1ms, &context, [&frame, n] { frame(n + 1); });
        }
        pending.reset();
    };
    scheduler.schedule(0ms, &context, [&] { frame(0); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 31; }, 20000));
    // A frame more, or a cancelled timer reused for a frame, would have fired before a timer scheduled after them.
    bool settled = false;
    scheduler.schedule(5ms, &context, [&] { settled = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled; }, 20000));
    std::vector<int> expected(31);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(cancelledFired, 0);
    // A repeating timer cancelled from its own callback stops; the timer it used serves the next schedule.
    int repeats = 0;
    Scheduler::TimerId every = 0;
    every = scheduler.scheduleRepeating(1ms, &context, [&] {
        if (++repeats == 3) {
            scheduler.cancel(every);
            scheduler.schedule(1ms, &context, [&] { repeats += 100; });
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return repeats >= 100; }, 20000));
    // Still repeating, it would fire several times before a timer of a few intervals scheduled now.
    bool after = false;
    scheduler.schedule(5ms, &context, [&] { after = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return after; }, 20000));
    EXPECT_EQ(repeats, 103);
    // Nothing piles up: the timers are few and kept by the scheduler.
    EXPECT_LE(scheduler.findChildren<QTimer *>().size(), 4);
}

TEST(CancelTokenTest, CallbacksRunOnceAndChildrenFollowTheirParent)
{
    CancelToken parent;
    CancelToken child = parent.child();
    int calls = 0;
    child.onCancel(nullptr, [&] { ++calls; });
    {
        QObject gone;
        parent.onCancel(&gone, [&] { calls += 100; });
    }
    EXPECT_FALSE(child.isCancelled());
    parent.cancel();
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_EQ(calls, 1);

    bool late = false;
    parent.onCancel(nullptr, [&] { late = true; });
    EXPECT_TRUE(late);

    CancelToken independent = CancelToken().child();
    independent.cancel();
    EXPECT_TRUE(independent.isCancelled());
}
