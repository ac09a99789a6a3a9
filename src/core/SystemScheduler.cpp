/*
 * Runs each timer on a QTimer, mapping ids to entries and timers back to ids. Cancelled timers go
 * to a spare list, up to sparesKept, for reuse. A delay longer than m_longestStep becomes a chain
 * of single shots counted down in onTimeout(). A context's destroyed signal cancels its timer, and
 * onTimeout() checks the context again before each run.
 */
#include "core/SystemScheduler.h"

#include <QTimer>

#include <algorithm>

SystemScheduler::SystemScheduler(QObject *parent)
    : SystemScheduler(longestTimerInterval, parent)
{
}

SystemScheduler::SystemScheduler(Duration longestStep, QObject *parent)
    : Scheduler(parent)
    , m_longestStep(std::clamp(longestStep, Duration(1), longestTimerInterval))
{
    m_elapsed.start();
}

Scheduler::Duration SystemScheduler::monotonicNow() const
{
    return Duration(m_elapsed.elapsed());
}

QDateTime SystemScheduler::currentDateTime() const
{
    return QDateTime::currentDateTimeUtc();
}

Scheduler::TimerId SystemScheduler::schedule(Duration delay, QObject *context, std::function<void()> callback)
{
    return start(delay, false, context, std::move(callback));
}

Scheduler::TimerId SystemScheduler::scheduleRepeating(
    Duration interval, QObject *context, std::function<void()> callback)
{
    return start(interval, true, context, std::move(callback));
}

void SystemScheduler::cancel(TimerId id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return;
    }
    QTimer *timer = it->timer;
    if (it->hasContext) {
        disconnect(it->contextWatch);
    }
    m_timers.erase(it);
    m_timerIds.remove(timer);
    // Also safe from the timer's own callback: the timer is not sent again in this sending, and one started for
    // the next callback is sent only when it times out anew.
    timer->stop();
    if (m_spareTimers.size() < sparesKept) {
        m_spareTimers.append(timer);
    } else {
        timer->deleteLater();
    }
}

bool SystemScheduler::isScheduled(TimerId id) const
{
    return m_timers.contains(id);
}

Scheduler::TimerId SystemScheduler::start(
    Duration delay, bool repeating, QObject *context, std::function<void()> callback)
{
    // A counter, so ids are never reused while it does not wrap.
    const TimerId id = m_nextId++;
    QTimer *timer = nullptr;
    if (m_spareTimers.isEmpty()) {
        timer = new QTimer(this);
        // Made once for each new QTimer; a reused spare keeps this connection, and onTimeout()
        // looks up its current id.
        connect(timer, &QTimer::timeout, this, [this, timer] { onTimeout(timer); });
    } else {
        timer = m_spareTimers.takeLast();
    }
    Entry entry;
    entry.timer = timer;
    entry.repeating = repeating;
    entry.hasContext = context != nullptr;
    entry.context = context;
    // A negative delay counts as 0.
    entry.period = std::max(delay, Duration(0));
    entry.firstStep = std::min(entry.period, m_longestStep);
    // A period longer than one step is a chain of single shots: what is left of it after each step.
    entry.left = entry.period - entry.firstStep;
    entry.callback = std::move(callback);
    // Only a repeating period within one step uses QTimer's own repeat; every other timer is
    // restarted by hand.
    timer->setSingleShot(!repeating || entry.period > m_longestStep);
    timer->setTimerType(delay < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setInterval(entry.firstStep);
    if (context) {
        // The handler captures the id rather than the entry, so a cancel already done makes it a
        // no-op.
        entry.contextWatch = connect(context, &QObject::destroyed, this, [this, id] { cancel(id); });
    }
    m_timers.insert(id, std::move(entry));
    m_timerIds.insert(timer, id);
    timer->start();
    return id;
}

void SystemScheduler::onTimeout(QTimer *timer)
{
    const auto found = m_timerIds.constFind(timer);
    if (found == m_timerIds.cend()) {
        return; // cancelled meanwhile
    }
    const TimerId id = found.value();
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return;
    }
    Entry &entry = it.value();
    // The context went away before its destroyed handler ran.
    if (entry.hasContext && !entry.context) {
        cancel(id);
        return;
    }
    if (entry.left > Duration(0)) {
        const Duration step = std::min(entry.left, m_longestStep);
        entry.left -= step;
        timer->start(step);
        return;
    }
    if (!entry.repeating) {
        // Moved out first: cancel() erases the entry that holds it.
        const std::function<void()> callback = std::move(entry.callback);
        cancel(id);
        callback();
        return;
    }
    if (entry.period > m_longestStep) {
        // A long repeating period starts its chain again from the first step before the callback
        // runs.
        entry.left = entry.period - entry.firstStep;
        timer->start(entry.firstStep);
    }
    // A copy: the callback may cancel its own timer.
    const std::function<void()> callback = entry.callback;
    callback();
}
