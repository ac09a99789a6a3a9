#pragma once

#include "core/Scheduler.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>

#include <limits>

class QTimer;

// Real time: each scheduled callback is a QTimer owned by the scheduler. Qt's timers count milliseconds in an
// int, so a longer delay (or interval) is waited for in steps of at most `longestStep`.
// Animations schedule and cancel a timer every frame, so a cancelled timer is kept for the next callback
// instead of being deleted (a deferred deletion wakes the event loop once more per frame), together with its one
// connection: a frame's timer costs no connection made and taken down.
class SystemScheduler final : public Scheduler
{
    Q_OBJECT

public:
    static constexpr Duration longestTimerInterval { std::numeric_limits<int>::max() };

    explicit SystemScheduler(QObject *parent = nullptr);
    // Tests shorten the steps to see a long delay put together.
    SystemScheduler(Duration longestStep, QObject *parent);

    Duration monotonicNow() const override;
    QDateTime currentDateTime() const override;
    TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) override;
    TimerId scheduleRepeating(Duration interval, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    bool isScheduled(TimerId id) const override;

private:
    TimerId start(Duration delay, bool repeating, QObject *context, std::function<void()> callback);
    void onTimeout(QTimer *timer);

    Duration m_longestStep = longestTimerInterval;
    QElapsedTimer m_elapsed;
    TimerId m_nextId = 1;
    struct Entry {
        QTimer *timer = nullptr;
        QMetaObject::Connection contextWatch;
        bool repeating = false;
        bool hasContext = false;
        QPointer<QObject> context;
        Duration period { 0 };
        Duration firstStep { 0 };
        // What is left to wait of a period longer than one step.
        Duration left { 0 };
        std::function<void()> callback;
    };
    QHash<TimerId, Entry> m_timers;
    // The running timers' callbacks.
    QHash<QTimer *, TimerId> m_timerIds;
    static constexpr int sparesKept = 16;
    QList<QTimer *> m_spareTimers;
};
