#include "design/DSAnimatedValue.h"

#include <QVariantAnimation>

DSAnimatedValue::DSAnimatedValue(const QVariant &initial, QObject *parent)
    : QObject(parent)
    , m_value(initial)
    , m_target(initial)
{
}

void DSAnimatedValue::stop()
{
    if (m_animation) {
        m_animation->disconnect(this);
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
}

void DSAnimatedValue::animateTo(const QVariant &target, int durationMs, QEasingCurve::Type curve)
{
    stop();
    m_target = target;
    if (m_value == target) {
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(m_value);
    animation->setEndValue(target);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_value = value;
        Q_EMIT changed();
    });
    m_animation = animation;
    animation->start();
}

void DSAnimatedValue::swingForever(qreal target, int halfPeriodMs, QEasingCurve::Type curve)
{
    stop();
    const qreal from = m_value.toReal();
    m_target = target;
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(2 * halfPeriodMs);
    animation->setLoopCount(-1);
    // One period goes out and back, each half with the curve, as an auto-reversing animation does.
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, target, curve](const QVariant &progress) {
        const qreal p = progress.toReal();
        const qreal eased = QEasingCurve(curve).valueForProgress(p < 0.5 ? 2 * p : 2 - 2 * p);
        m_value = from + (target - from) * eased;
        Q_EMIT changed();
    });
    m_animation = animation;
    animation->start();
}
