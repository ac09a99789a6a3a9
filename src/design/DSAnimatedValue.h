#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariant>

class QVariantAnimation;

// One presented value of a design-kit control (a colour, a scale, a glow strength) that moves toward its target
// with a given curve, or swings between two values for as long as asked. The target is known at once; only the
// drawing follows the animation.
class DSAnimatedValue : public QObject
{
    Q_OBJECT

public:
    explicit DSAnimatedValue(const QVariant &initial, QObject *parent = nullptr);

    QVariant value() const { return m_value; }
    QVariant target() const { return m_target; }

    void animateTo(const QVariant &target, int durationMs, QEasingCurve::Type curve);
    // Swings a number from its present value to `target` and back, `halfPeriodMs` each way, until the next animateTo().
    void swingForever(qreal target, int halfPeriodMs, QEasingCurve::Type curve);

Q_SIGNALS:
    void changed();

private:
    void stop();

    QVariant m_value;
    QVariant m_target;
    QVariantAnimation *m_animation = nullptr;
};
