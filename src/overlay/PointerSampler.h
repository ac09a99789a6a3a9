#pragma once

#include "core/Scheduler.h"
#include "design/FrameClock.h"
#include "platform/PointerLocation.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <vector>

// Reads the pointer for every display's buddy at once, instead of one timer and one display server round trip
// per display, and only while someone listens.
// When the pointer announces its movement, a resting pointer costs nothing: no timer runs. The first movement is
// read at once; from then on the pointer is polled once per frame (60 a second), with its announcements paused (a
// moving mouse would wake the process a few hundred times a second for nothing), until it has been still for a quarter
// of a second. Frame reads do not wait for the display server: each answers where the pointer was a frame ago.
// Movement that is not announced (a warped pointer) is caught when a listener that wakes anyway asks to catch
// up, after which the pointer is polled every frame until it has been still for about a second.
// Otherwise it polls every frame, and ten times a second once the pointer has rested for about a second.
// Frames are those of every FrameClock of the scheduler, so a view that draws what a read moved draws in the same
// wake-up. While the pointer moves, the frame reads may be handed over to a reader elsewhere (the buddy's view,
// following the pointer on a thread of its own): until they are taken back, nobody here hears of the pointer.
class PointerSampler : public QObject
{
    Q_OBJECT

public:
    using SubscriptionId = quint64;
    static constexpr int framesPerSecond = 60;
    // The longest between two frames (1/60 s, on whole milliseconds).
    static constexpr Scheduler::Duration interval { 17 };
    static constexpr Scheduler::Duration restingInterval { 100 };
    static constexpr int stillTicksBeforeResting = 60;
    static constexpr int stillFramesAfterAnnouncedMovement = 15;

    PointerSampler(PointerLocation &pointer, Scheduler &scheduler, QObject *parent = nullptr);

    // Reads the pointer now, outside the tick.
    QPointF currentPosition() const { return m_pointer.position(); }

    // `onSample` runs on every read with the pointer's global position, in subscription order, until
    // unsubscribed or `receiver` is destroyed.
    SubscriptionId subscribe(QObject *receiver, std::function<void(const QPointF &)> onSample);
    void unsubscribe(SubscriptionId id);
    bool isSampling() const { return m_timer.isActive() || m_frames.isRunning() || m_followsAnnouncements; }
    // Reads a resting pointer whose movement is announced, to catch movement nobody announced; harmless while
    // the pointer is being read frame by frame or polled.
    void catchUp();
    bool isResting() const { return m_resting; }
    // True while reads follow the pointer's announced movement rather than a poll.
    bool followsAnnouncements() const { return m_followsAnnouncements; }
    // True while the pointer is polled frame by frame after movement.
    bool readsFrames() const { return m_followsAnnouncements && m_frames.isRunning(); }

    // Stops the frame reads for a reader elsewhere; `end` stops that reader, called once, by whatever ends the
    // handover first. Only while frames are read and none is handed over; false otherwise.
    bool handOver(std::function<void()> end);
    // Ends a handover (nothing without one): the other reader stops, every listener is told where the pointer is
    // now, and frames are read until it rests. Whatever reads what listeners made of the pointer calls this first;
    // catchUp() does too. Nothing is taken back while the listeners are being told (they hear where the pointer is
    // now); meanwhile a handover may begin, except while taking back.
    void takeBack();
    // Ends a handover whose reader has stopped already and is going away: frames are read again, nobody is told.
    void dropHandOver();
    bool isHandedOver() const { return bool(m_handOver); }

private:
    struct Subscription {
        SubscriptionId id;
        QPointer<QObject> receiver;
        std::function<void(const QPointF &)> onSample;
    };
    void tick();
    void updateTimer();
    void startTimer(Scheduler::Duration every);
    // Stops the frames and, when they were followed, the pointer's announcements.
    void stopAnnouncements();
    void onMoved();
    void onMotionReportsLost();
    // Polls every frame, announcements paused, until the pointer has been still for `stillFrames` frames.
    void beginFrames(int stillFrames);
    void endFrames();
    // Stops the reader the frames are handed over to, if any.
    void endHandOver();
    void frame();
    // Reads the pointer (a frame read or a read at once) and tells every listener; true when it moved since the
    // last read.
    enum class Read { now, frame };
    bool sample(Read read = Read::now);

    PointerLocation &m_pointer;
    Scheduler &m_scheduler;
    std::vector<Subscription> m_subscriptions;
    SubscriptionId m_nextId = 1;
    // The resting poll; frame polls and frame reads run on m_frames.
    ScheduledTimer m_timer;
    FrameClock m_frames;
    QPointF m_lastPosition;
    int m_stillTicks = 0;
    bool m_resting = false;

    bool m_followsAnnouncements = false;
    // Still frames to poll before announcements are listened to again.
    int m_pollingFrames = 0;
    int m_stillFrames = 0;
    std::function<void()> m_handOver;
    bool m_takingBack = false;
    // Listeners are being told (nested when one of them reads the pointer again).
    int m_delivering = 0;
};
