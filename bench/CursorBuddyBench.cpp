// Cost of the cursor buddy's per-frame work, without drawing: one pointer-sampler tick serving two displays
// (mouse still, the common idle case, and mouse moving) and one frame of a pointing flight.

#include "BenchCompanion.h"
#include "overlay/BlueCursorViewModel.h"
#include "overlay/CursorBuddyOverlayModel.h"
#include "overlay/FlightPath.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "platform/PointerLocation.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <map>

namespace {

// Timers that fire only when the benchmark says so.
class ManualScheduler final : public Scheduler
{
public:
    // The clock moves only when fireFirst adds its step; nothing else advances it.
    Duration monotonicNow() const override { return m_now; }
    QDateTime currentDateTime() const override { return {}; }
    // The delay is ignored, so one-shot and repeating timers are stored the same way. A fired
    // callback is not erased, so it can fire again on every tick.
    TimerId schedule(Duration, QObject *, std::function<void()> callback) override { return add(std::move(callback)); }
    TimerId scheduleRepeating(Duration, QObject *, std::function<void()> callback) override
    {
        return add(std::move(callback));
    }
    void cancel(TimerId id) override { m_timers.erase(id); }
    bool isScheduled(TimerId id) const override { return m_timers.count(id) != 0; }

    // Fires the oldest timer (the sampler's, which the overlay schedules first).
    void fireFirst(Duration step)
    {
        m_now += step;
        // Ids grow from 1, so begin() holds the earliest timer still scheduled. The callback is
        // copied before the call so it outlives an erase by cancel during the callback. The map
        // must not be empty here.
        const auto callback = m_timers.begin()->second;
        callback();
    }

private:
    TimerId add(std::function<void()> callback)
    {
        m_timers.emplace(m_next, std::move(callback));
        // Post-increment returns the id before the increment, so the first timer gets 1, the next
        // 2, and no id repeats.
        return m_next++;
    }
    Duration m_now { 0 };
    TimerId m_next = 1;
    std::map<TimerId, std::function<void()>> m_timers;
};

class MovablePointer final : public PointerLocation
{
public:
    QPointF position() const override { return current; }
    QPointF current { 100, 500 };
};

void samplerTick(benchmark::State &state, bool moving)
{
    ManualScheduler scheduler;
    MovablePointer pointer;
    BenchCompanion companion;
    PointerSampler sampler(pointer, scheduler);
    // There are two displays side by side, each 2560 by 1440, so x runs from 0 to 5120 across
    // both.
    CursorBuddyOverlayModel overlay({ QRectF(0, 0, 2560, 1440), QRectF(2560, 0, 2560, 1440) }, false, false, companion,
        sampler, scheduler, RandomSource::system());
    // The overlay appears before the loop, because fireFirst needs a timer already in the map.
    overlay.appear();
    int changes = 0;
    for (auto *buddy : overlay.buddies()) {
        QObject::connect(buddy, &BlueCursorViewModel::changed, [&changes] { ++changes; });
    }
    double x = 100;
    for (auto _ : state) {
        if (moving) {
            // x moves 3 per tick from 100. After 820 ticks it reaches 2560 and crosses onto the
            // second display. Once past 5000 it goes back to 100, so it stays on the desktop.
            x = x > 5000 ? 100 : x + 3;
            pointer.current = QPointF(x, 500);
        }
        scheduler.fireFirst(Scheduler::Duration(16));
    }
    state.counters["changes_per_tick"] = double(changes) / double(state.iterations());
}

void BM_SamplerTickTwoDisplaysMouseStill(benchmark::State &state)
{
    samplerTick(state, false);
}
void BM_SamplerTickTwoDisplaysMouseMoving(benchmark::State &state)
{
    samplerTick(state, true);
}

void BM_FlightFrame(benchmark::State &state)
{
    const FlightPath path = FlightPath::between({ 135, 525 }, { 1135, 900 });
    int frame = 0;
    for (auto _ : state) {
        // Frames run from 1 to frameCount and then wrap. With frameCount 3 the sequence is 1, 2,
        // 3, 1, and frame 0 never occurs.
        frame = frame % path.frameCount + 1;
        benchmark::DoNotOptimize(path.position(frame));
        benchmark::DoNotOptimize(path.scale(frame));
    }
}

} // namespace

BENCHMARK(BM_SamplerTickTwoDisplaysMouseStill);
BENCHMARK(BM_SamplerTickTwoDisplaysMouseMoving);
BENCHMARK(BM_FlightFrame);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
