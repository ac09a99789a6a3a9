/*
 * Moves a QVariant between values frame by frame, with a FrameClock on the shared scheduler
 * calling onFrame(). animateTo() records the start value and curve, runs an EasedValue linearly
 * from 0 to 1 over the duration, and starts the clock. Each frame maps that linear progress
 * through the Qt easing curve and blends the colour or number. swingForever() instead takes its
 * progress from elapsed time modulo a full period and runs until animateTo() or jumpTo() stops it.
 * Every frame emits changed().
 */
#include "design/DSAnimatedValue.h"

#include <QColor>

#include <algorithm>

namespace {

// Channels of a colour move as whole numbers, numbers as reals: the way Qt's own animations blend them.
QVariant interpolated(const QVariant &from, const QVariant &to, qreal progress)
{
    if (from.metaType() == QMetaType::fromType<QColor>() && to.metaType() == QMetaType::fromType<QColor>()) {
        const QColor a = from.value<QColor>();
        const QColor b = to.value<QColor>();
        const auto channel = [progress](int x, int y) {
            // Truncated rather than rounded, and clamped because a curve can overshoot past 1; 0
            // to 255 at 0.5 gives 127.
            return std::clamp(int(x + (y - x) * progress), 0, 255);
        };
        return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
            channel(a.alpha(), b.alpha()));
    }
    const qreal a = from.toReal();
    // Anything not a pair of colours blends as reals; a variant that does not convert reads as 0.
    return a + (to.toReal() - a) * progress;
}

} // namespace

DSAnimatedValue::DSAnimatedValue(const QVariant &initial, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_clock(scheduler)
    , m_value(initial)
    , m_target(initial)
    , m_from(initial)
{
}

void DSAnimatedValue::jumpTo(const QVariant &value)
{
    animateTo(value, 0, QEasingCurve::Linear);
}

void DSAnimatedValue::animateTo(const QVariant &target, int durationMs, QEasingCurve::Type curve)
{
    m_clock.stop();
    m_swinging = false;
    // The target is stored before the equality check, so target() reports it even when nothing has
    // to move.
    m_target = target;
    if (m_value == target) {
        return;
    }
    if (durationMs <= 0) {
        m_value = target;
        Q_EMIT changed();
        return;
    }
    m_from = m_value;
    m_curve = QEasingCurve(curve);
    // Resetting to 0 restarts the move from the present value when a move is already under way.
    m_progress.jumpTo(0);
    m_progress.animateTo(1, m_scheduler.monotonicNow(), { EasingCurve::linear, std::chrono::milliseconds(durationMs) });
    m_clock.start([this] { onFrame(); });
}

void DSAnimatedValue::swingForever(qreal target, int halfPeriodMs, QEasingCurve::Type curve)
{
    m_clock.stop();
    m_from = m_value.toReal();
    m_target = target;
    m_curve = QEasingCurve(curve);
    m_swinging = true;
    m_swingStart = m_scheduler.monotonicNow();
    // At least 1 so the modulo in onFrame() never divides by zero when halfPeriodMs is zero or
    // negative.
    m_swingPeriod = std::max(Scheduler::Duration(1), Scheduler::Duration(2 * halfPeriodMs));
    m_clock.start([this] { onFrame(); });
}

void DSAnimatedValue::onFrame()
{
    const Scheduler::Duration now = m_scheduler.monotonicNow();
    if (m_swinging) {
        // One period goes out and back, each half with the curve, as an auto-reversing animation does.
        const qreal p = qreal(((now - m_swingStart) % m_swingPeriod).count()) / qreal(m_swingPeriod.count());
        m_value = interpolated(m_from, m_target, m_curve.valueForProgress(p < 0.5 ? 2 * p : 2 - 2 * p));
    } else if (m_progress.isAnimating(now)) {
        m_value = interpolated(m_from, m_target, m_curve.valueForProgress(m_progress.value(now)));
    } else {
        // At the end the exact target replaces the blended value, and stopping the clock ends
        // isAnimating().
        m_value = m_target;
        m_clock.stop();
    }
    Q_EMIT changed();
}
