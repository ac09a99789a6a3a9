#pragma once

#include "core/Scheduler.h"

#include <QElapsedTimer>
#include <QHash>

class QTimer;

// Real time: each scheduled callback is a QTimer owned by the scheduler.
class SystemScheduler final : public Scheduler
{
    Q_OBJECT

public:
    explicit SystemScheduler(QObject *parent = nullptr);

    Duration monotonicNow() const override;
    QDateTime currentDateTime() const override;
    TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) override;
    TimerId scheduleRepeating(Duration interval, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    bool isScheduled(TimerId id) const override;

private:
    TimerId start(Duration delay, bool repeating, QObject *context, std::function<void()> callback);

    QElapsedTimer m_elapsed;
    TimerId m_nextId = 1;
    struct Entry {
        QTimer *timer = nullptr;
        QMetaObject::Connection contextWatch;
    };
    QHash<TimerId, Entry> m_timers;
};
