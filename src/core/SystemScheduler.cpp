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
    disconnect(it->contextWatch);
    m_timers.erase(it);
    m_timerIds.remove(timer);
    // Also safe from the timer's own callback: a stopped timer sends nothing more for the callback it served, and
    // one started for the next callback sends its first timeout later.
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
    const TimerId id = m_nextId++;
    QTimer *timer = nullptr;
    if (m_spareTimers.isEmpty()) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer] { fire(timer); });
    } else {
        timer = m_spareTimers.takeLast();
    }
    const Duration period = std::max(delay, Duration(0));
    const Duration firstStep = std::min(period, m_longestStep);
    timer->setSingleShot(!repeating || period > m_longestStep);
    timer->setTimerType(delay < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setInterval(firstStep);
    Entry entry;
    entry.timer = timer;
    entry.repeating = repeating;
    entry.hasContext = context != nullptr;
    entry.context = context;
    entry.period = period;
    entry.firstStep = firstStep;
    entry.left = period - firstStep;
    entry.callback = std::make_shared<const std::function<void()>>(std::move(callback));
    if (context) {
        entry.contextWatch = connect(context, &QObject::destroyed, this, [this, id] { cancel(id); });
    }
    m_timers.insert(id, std::move(entry));
    m_timerIds.insert(timer, id);
    timer->start();
    return id;
}

void SystemScheduler::fire(QTimer *timer)
{
    const auto idIt = m_timerIds.constFind(timer);
    if (idIt == m_timerIds.cend()) {
        return;
    }
    const TimerId id = idIt.value();
    const auto entryIt = m_timers.find(id);
    if (entryIt == m_timers.end()) {
        return;
    }
    Entry &entry = entryIt.value();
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
    const std::shared_ptr<const std::function<void()>> callback = entry.callback;
    if (!entry.repeating) {
        cancel(id);
    } else if (entry.period > m_longestStep) {
        entry.left = entry.period - entry.firstStep;
        timer->start(entry.firstStep);
    }
    (*callback)();
}
