#include "onboarding/OnboardingPulsingDot.h"

#include "design/DSColor.h"

#include <QPainter>
#include <QVariantAnimation>

OnboardingPulsingDot::OnboardingPulsingDot(QWidget *parent)
    : QWidget(parent)
    , m_pulse(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("onboarding.pulsingDot"));
    // Room for the dot at its largest (10 × 1.3).
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Out and back in one period, easing in and out each way, as an auto-reversing animation does.
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(2000);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const qreal p = value.toReal();
        m_expansion = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(p < 0.5 ? 2 * p : 2 - 2 * p);
        update();
    });
}

bool OnboardingPulsingDot::isPulsing() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

void OnboardingPulsingDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor color = DSColor::lightPrimaryButtonBackground();
    color.setAlphaF(float(1.0 - 0.45 * m_expansion));
    painter.setBrush(color);
    const qreal radius = 5 * (0.9 + 0.4 * m_expansion);
    painter.drawEllipse(QRectF(rect()).center(), radius, radius);
}

void OnboardingPulsingDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_expansion = 0;
    m_pulse->start();
}

void OnboardingPulsingDot::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_pulse->stop();
    m_expansion = 0;
}
