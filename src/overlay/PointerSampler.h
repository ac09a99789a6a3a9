#pragma once

#include "core/Scheduler.h"
#include "platform/PointerLocation.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <vector>

// Reads the pointer once per tick (every 16 ms) for every display's buddy, instead of one timer and one display
// server round trip per display. It ticks only while someone listens, and while the pointer rests (no movement
// for about a second) it ticks ten times a second instead, since each read is a round trip to the X server.
class PointerSampler : public QObject
{
    Q_OBJECT

public:
    using SubscriptionId = quint64;
    static constexpr Scheduler::Duration interval{16};
    static constexpr Scheduler::Duration restingInterval{100};
    static constexpr int stillTicksBeforeResting = 60;

    PointerSampler(PointerLocation &pointer, Scheduler &scheduler, QObject *parent = nullptr);

    // Reads the pointer now, outside the tick.
    QPointF currentPosition() const { return m_pointer.position(); }

    // `onSample` runs on every tick with the pointer's global position, in subscription order, until
    // unsubscribed or `receiver` is destroyed.
    SubscriptionId subscribe(QObject *receiver, std::function<void(const QPointF &)> onSample);
    void unsubscribe(SubscriptionId id);
    bool isSampling() const { return m_timer.isActive(); }
    bool isResting() const { return m_resting; }

private:
    struct Subscription {
        SubscriptionId id;
        QPointer<QObject> receiver;
        std::function<void(const QPointF &)> onSample;
    };
    void tick();
    void updateTimer();
    void startTimer(Scheduler::Duration every);

    PointerLocation &m_pointer;
    Scheduler &m_scheduler;
    std::vector<Subscription> m_subscriptions;
    SubscriptionId m_nextId = 1;
    ScheduledTimer m_timer;
    QPointF m_lastPosition;
    int m_stillTicks = 0;
    bool m_resting = false;
};
