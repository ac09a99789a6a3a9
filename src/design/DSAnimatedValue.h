#pragma once

#include "design/EasedValue.h"
#include "design/FrameClock.h"

#include <QEasingCurve>
#include <QObject>
#include <QVariant>

class Scheduler;

// One presented value of a design-kit control (a colour, a scale, a glow strength) that moves toward its target
// with a given curve, or swings between two values for as long as asked. The target is known at once; only the
// drawing follows the animation, whose frames run on the scheduler only while the value moves.
class DSAnimatedValue : public QObject
{
    Q_OBJECT

public:
    DSAnimatedValue(const QVariant &initial, Scheduler &scheduler, QObject *parent = nullptr);

    QVariant value() const { return m_value; }
    QVariant target() const { return m_target; }
    bool isAnimating() const { return m_clock.isRunning(); }

    // Stops any motion and shows `value` at once.
    void jumpTo(const QVariant &value);
    // A zero duration jumps to `target`.
    void animateTo(const QVariant &target, int durationMs, QEasingCurve::Type curve);
    // Swings a number from its present value to `target` and back, `halfPeriodMs` each way, until the next animateTo().
    void swingForever(qreal target, int halfPeriodMs, QEasingCurve::Type curve);

Q_SIGNALS:
    void changed();

private:
    void onFrame();

    Scheduler &m_scheduler;
    FrameClock m_clock;
    QVariant m_value;
    QVariant m_target;
    QVariant m_from;
    QEasingCurve m_curve;
    // Linear progress from 0 to 1 over the move; the curve shapes it when drawn.
    EasedValue m_progress;
    bool m_swinging = false;
    Scheduler::Duration m_swingStart { 0 };
    Scheduler::Duration m_swingPeriod { 0 };
};
