#include "core/SystemScheduler.h"

#include <QPointer>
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
    const Entry entry = it.value();
    m_timers.erase(it);
    disconnect(entry.contextWatch);
    entry.timer->stop();
    // Also safe from the timer's own callback: a connection removed while its signal is being sent is not called
    // again, and one made for the next callback is not called in this sending.
    disconnect(entry.timer, &QTimer::timeout, this, nullptr);
    if (m_spareTimers.size() < sparesKept) {
        m_spareTimers.append(entry.timer);
    } else {
        entry.timer->deleteLater();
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
    QTimer *timer = m_spareTimers.isEmpty() ? new QTimer(this) : m_spareTimers.takeLast();
    const Duration period = std::max(delay, Duration(0));
    const Duration firstStep = std::min(period, m_longestStep);
    // A period longer than one step is a chain of single shots: what is left of it after each step.
    auto left = std::make_shared<Duration>(period - firstStep);
    timer->setSingleShot(!repeating || period > m_longestStep);
    timer->setTimerType(delay < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setInterval(firstStep);
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    connect(timer, &QTimer::timeout, this,
        [this, id, repeating, hasContext, guard, timer, period, firstStep, left, callback = std::move(callback)] {
            if (hasContext && !guard) {
                cancel(id);
                return;
            }
            if (*left > Duration(0)) {
                const Duration step = std::min(*left, m_longestStep);
                *left -= step;
                timer->start(step);
                return;
            }
            if (!repeating) {
                cancel(id);
            } else if (period > m_longestStep) {
                *left = period - firstStep;
                timer->start(firstStep);
            }
            callback();
        });
    Entry entry { timer, {} };
    if (context) {
        entry.contextWatch = connect(context, &QObject::destroyed, this, [this, id] { cancel(id); });
    }
    m_timers.insert(id, entry);
    timer->start();
    return id;
}
