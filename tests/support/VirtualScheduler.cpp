/*
 * Runs timers on a simulated clock. schedule and scheduleRepeating store timers through add, and
 * advance and advanceUntil move m_now forward. Due timers fire one at a time through fireNextDue,
 * while runPending delivers queued Qt events between them. Wall-clock time is the origin plus the
 * elapsed virtual milliseconds.
 */
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimeZone>

VirtualScheduler::VirtualScheduler(QObject *parent)
    : Scheduler(parent)
    , m_wallOrigin(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC))
{
}

QDateTime VirtualScheduler::currentDateTime() const
{
    return m_wallOrigin.addMSecs(m_now.count());
}

Scheduler::TimerId VirtualScheduler::schedule(Duration delay, QObject *context, std::function<void()> callback)
{
    return add(delay, false, context, std::move(callback));
}

Scheduler::TimerId VirtualScheduler::scheduleRepeating(
    Duration interval, QObject *context, std::function<void()> callback)
{
    // The interval is at least 1 ms, so a repeating timer can't fall due again at the same instant
    // and stall advance.
    return add(std::max(interval, Duration(1)), true, context, std::move(callback));
}

void VirtualScheduler::cancel(TimerId id)
{
    m_timers.erase(id);
}

bool VirtualScheduler::isScheduled(TimerId id) const
{
    return m_timers.count(id) != 0;
}

Scheduler::TimerId VirtualScheduler::add(
    Duration delay, bool repeating, QObject *context, std::function<void()> callback)
{
    const TimerId id = m_nextId++;
    const Duration clamped = std::max(delay, Duration(0));
    m_timers.emplace(id,
        Timer { m_now + clamped, repeating ? clamped : Duration(0), context != nullptr, QPointer<QObject>(context),
            std::move(callback) });
    return id;
}

bool VirtualScheduler::fireNextDue(Duration limit)
{
    auto next = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        // The strict < keeps the lowest id among equal due times, so ties fire in scheduling
        // order.
        if (it->second.due <= limit && (next == m_timers.end() || it->second.due < next->second.due)) {
            next = it;
        }
    }
    if (next == m_timers.end()) {
        return false;
    }
    Timer &timer = next->second;
    m_now = std::max(m_now, timer.due);
    if (timer.hasContext && !timer.context) {
        m_timers.erase(next);
        return true;
    }
    // The callback is copied, and the timer rescheduled or erased, before the call: the callback
    // may cancel or add timers, and erasing afterwards would destroy the function while it runs.
    std::function<void()> callback = timer.callback;
    if (timer.interval > Duration(0)) {
        timer.due += timer.interval;
    } else {
        m_timers.erase(next);
    }
    ++m_fired;
    callback();
    return true;
}

void VirtualScheduler::runPending()
{
    // The 1000 rounds put a bound on an endless chain of zero-delay timers or self-posting events.
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!fireNextDue(m_now)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!fireNextDue(m_now)) {
                return;
            }
        }
    }
}

void VirtualScheduler::advance(Duration duration)
{
    const Duration target = m_now + std::max(duration, Duration(0));
    runPending();
    // Example: at 0 with timers due at 5 and 12, advance(10) fires the first with the clock at 5,
    // then sets the clock to 10; the second stays pending.
    while (fireNextDue(target)) {
        runPending();
    }
    m_now = target;
    runPending();
}

bool VirtualScheduler::advanceUntil(const std::function<bool()> &condition, Duration limit, Duration step)
{
    const Duration end = m_now + limit;
    runPending();
    while (!condition()) {
        if (m_now >= end) {
            return false;
        }
        // With limit 25 and step 10, the steps are 10, 10 and 5, never passing the end.
        advance(std::min(step, end - m_now));
    }
    return true;
}
