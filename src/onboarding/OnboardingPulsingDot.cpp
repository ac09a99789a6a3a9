/*
 * Drives a dot's size and opacity from one animated value. showEvent starts the value swinging
 * between 0 and 1 without end, and each change repaints the dot. paintEvent maps the value to
 * radius and alpha; hideEvent puts it back to 0.
 */
#include "onboarding/OnboardingPulsingDot.h"

#include "design/DSAnimatedValue.h"
#include "design/DSColor.h"

#include <QPainter>

OnboardingPulsingDot::OnboardingPulsingDot(Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_expansion(new DSAnimatedValue(0.0, scheduler, this))
{
    setObjectName(QStringLiteral("onboarding.pulsingDot"));
    // Room for the dot at its largest (10 × 1.3).
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_expansion, &DSAnimatedValue::changed, this, qOverload<>(&QWidget::update));
}

bool OnboardingPulsingDot::isPulsing() const
{
    return m_expansion->isAnimating();
}

qreal OnboardingPulsingDot::expansion() const
{
    return m_expansion->value().toReal();
}

void OnboardingPulsingDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor color = DSColor::lightAccent();
    const qreal expanded = expansion();
    // Alpha 1 at rest falls to 0.55 when fully expanded.
    color.setAlphaF(float(1.0 - 0.45 * expanded));
    painter.setBrush(color);
    // The radius is 4.5 at rest and 6.5 expanded, so the largest diameter of 13 fits the 14 px
    // widget.
    const qreal radius = 5 * (0.9 + 0.4 * expanded);
    painter.drawEllipse(QRectF(rect()).center(), radius, radius);
}

void OnboardingPulsingDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Out and back once a second each way, easing in and out, from the resting state.
    m_expansion->jumpTo(0.0);
    m_expansion->swingForever(1.0, 1000, QEasingCurve::InOutQuad);
}

void OnboardingPulsingDot::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Puts the value back to rest, so a hidden dot holds its resting look.
    m_expansion->jumpTo(0.0);
}
