#pragma once

#include "core/Scheduler.h"

#include <QObject>

#include <functional>

// Frame ticks on the injectable scheduler, only while started: an animation that is not running costs nothing.
// Ticks fall at whole frames from the start (rounded to the scheduler's millisecond), so 60 frames a second
// stay 60 on average although 1/60 s is not a whole number of milliseconds.
class FrameClock : public QObject
{
    Q_OBJECT

public:
    explicit FrameClock(Scheduler &scheduler, int framesPerSecond = 60, QObject *parent = nullptr);

    // Replaces any running tick function; the first tick comes one frame from now.
    void start(std::function<void()> onFrame);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    int framesPerSecond() const { return m_framesPerSecond; }

private:
    void scheduleNext();

    Scheduler &m_scheduler;
    int m_framesPerSecond;
    Scheduler::Duration m_origin { 0 };
    long long m_frame = 0;
    std::function<void()> m_onFrame;
    ScheduledTimer m_timer;
};
