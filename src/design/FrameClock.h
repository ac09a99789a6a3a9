#pragma once

#include "core/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <functional>

class FramePulse;

// Frame ticks on the injectable scheduler, only while started: an animation that is not running costs nothing.
// Every clock of one scheduler and frame rate ticks on the same frames, like a display's refresh: however many
// animations run (the buddy's view, its flight, the pointer's frame reads), the process wakes once per frame.
// Frames fall at whole frames from when the first of those clocks started (rounded to the scheduler's
// millisecond), so 60 frames a second stay 60 on average although 1/60 s is not a whole number of milliseconds.
class FrameClock : public QObject
{
    Q_OBJECT

public:
    explicit FrameClock(Scheduler &scheduler, int framesPerSecond = 60, QObject *parent = nullptr);
    ~FrameClock() override;

    // Replaces any running tick function; the first tick comes on the first frame at least half a frame from
    // now (one frame from now when no other clock runs).
    void start(std::function<void()> onFrame);
    void stop();
    bool isRunning() const { return m_running; }
    int framesPerSecond() const { return m_framesPerSecond; }

private:
    friend class FramePulse;
    void tick();

    Scheduler &m_scheduler;
    int m_framesPerSecond;
    QPointer<FramePulse> m_pulse;
    bool m_running = false;
    std::function<void()> m_onFrame;
};
