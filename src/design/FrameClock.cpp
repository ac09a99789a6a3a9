#include "design/FrameClock.h"

#include <algorithm>
#include <cmath>

FrameClock::FrameClock(Scheduler &scheduler, int framesPerSecond, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_framesPerSecond(std::max(1, framesPerSecond))
{
}

void FrameClock::start(std::function<void()> onFrame)
{
    m_onFrame = std::move(onFrame);
    m_origin = m_scheduler.monotonicNow();
    m_frame = 0;
    scheduleNext();
}

void FrameClock::stop()
{
    m_timer.reset();
    m_onFrame = nullptr;
}

void FrameClock::scheduleNext()
{
    const auto due
        = m_origin + Scheduler::Duration(std::llround(double(m_frame + 1) * 1000.0 / double(m_framesPerSecond)));
    const auto delay = std::max(Scheduler::Duration(0), due - m_scheduler.monotonicNow());
    // No context object: m_timer cancels the tick when the clock goes away, and a per-frame context would leave
    // one destroyed() connection per frame behind on the system scheduler.
    m_timer = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, nullptr, [this] {
        ++m_frame;
        scheduleNext();
        // A copy: the tick may stop the clock or start it with another function.
        const auto onFrame = m_onFrame;
        if (onFrame) {
            onFrame();
        }
    }));
}
