#pragma once

#include "core/Scheduler.h"
#include "platform/PointerLocation.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <vector>

// Reads the pointer for every display's buddy at once, instead of one timer and one display server round trip
// per display, and only while someone listens.
// When the pointer announces its movement, a read follows a movement, at most one per 16 ms frame, and a resting
// pointer costs nothing: no timer runs. Movement that is not announced (a warped pointer) is caught when a
// listener that wakes anyway asks to catch up, after which the pointer is polled every frame until it has been
// still for about a second.
// Otherwise it polls every 16 ms, and ten times a second once the pointer has rested for about a second.
class PointerSampler : public QObject
{
    Q_OBJECT

public:
    using SubscriptionId = quint64;
    static constexpr Scheduler::Duration interval { 16 };
    static constexpr Scheduler::Duration restingInterval { 100 };
    static constexpr int stillTicksBeforeResting = 60;

    PointerSampler(PointerLocation &pointer, Scheduler &scheduler, QObject *parent = nullptr);

    // Reads the pointer now, outside the tick.
    QPointF currentPosition() const { return m_pointer.position(); }

    // `onSample` runs on every read with the pointer's global position, in subscription order, until
    // unsubscribed or `receiver` is destroyed.
    SubscriptionId subscribe(QObject *receiver, std::function<void(const QPointF &)> onSample);
    void unsubscribe(SubscriptionId id);
    bool isSampling() const { return m_timer.isActive() || m_followsAnnouncements; }
    // Reads a resting pointer whose movement is announced, to catch movement nobody announced; harmless while
    // the pointer is being read frame by frame or polled.
    void catchUp();
    bool isResting() const { return m_resting; }
    // True while reads follow the pointer's announced movement rather than a poll.
    bool followsAnnouncements() const { return m_followsAnnouncements; }

private:
    struct Subscription {
        SubscriptionId id;
        QPointer<QObject> receiver;
        std::function<void(const QPointF &)> onSample;
    };
    void tick();
    void updateTimer();
    void startTimer(Scheduler::Duration every);
    void stopAnnouncements();
    void onMoved();
    void onMotionReportsLost();
    void frame();
    // Reads the pointer and tells every listener; true when it moved since the last read.
    bool sample();

    PointerLocation &m_pointer;
    Scheduler &m_scheduler;
    std::vector<Subscription> m_subscriptions;
    SubscriptionId m_nextId = 1;
    ScheduledTimer m_timer;
    QPointF m_lastPosition;
    int m_stillTicks = 0;
    bool m_resting = false;

    bool m_followsAnnouncements = false;
    bool m_movementAnnounced = false;
    // Frames left to poll after movement that was not announced.
    int m_pollingFrames = 0;
    ScheduledTimer m_frameTimer;
};
