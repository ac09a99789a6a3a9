#include "onboarding/OnboardingProgressBar.h"

#include "design/DSColor.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

OnboardingProgressBar::OnboardingProgressBar(QWidget *parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("onboarding.progress"));
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(250);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_fade = value.toReal();
        update();
    });
}

QColor OnboardingProgressBar::segmentColor(int i, int currentIndex)
{
    if (i < currentIndex) {
        QColor done = DSColor::lightPrimaryButtonBackground();
        done.setAlphaF(0.4f);
        return done;
    }
    if (i == currentIndex) {
        return DSColor::lightPrimaryButtonBackground();
    }
    return DSColor::lightBorder();
}

int OnboardingProgressBar::segmentCount(int totalSegments)
{
    return std::max(totalSegments, 1);
}

void OnboardingProgressBar::setProgress(int currentIndex, int totalSegments)
{
    if (currentIndex == m_currentIndex && totalSegments == m_totalSegments) {
        return;
    }
    m_previousIndex = m_currentIndex;
    m_currentIndex = currentIndex;
    m_totalSegments = totalSegments;
    if (isVisible()) {
        m_fade = 0;
        m_animation->stop();
        m_animation->start();
    } else {
        m_fade = 1;
    }
    update();
}

bool OnboardingProgressBar::isFading() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void OnboardingProgressBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
    m_fade = 1;
}

void OnboardingProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int count = segmentCount(m_totalSegments);
    constexpr qreal spacing = 4;
    const qreal segmentWidth = (width() - spacing * (count - 1)) / count;
    for (int i = 1; i <= count; ++i) {
        const QColor from = segmentColor(i, m_previousIndex);
        const QColor to = segmentColor(i, m_currentIndex);
        const QColor color = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * m_fade),
            float(from.greenF() + (to.greenF() - from.greenF()) * m_fade),
            float(from.blueF() + (to.blueF() - from.blueF()) * m_fade),
            float(from.alphaF() + (to.alphaF() - from.alphaF()) * m_fade));
        painter.setBrush(color);
        const QRectF segment((i - 1) * (segmentWidth + spacing), 0, segmentWidth, height());
        painter.drawRoundedRect(segment, segment.height() / 2, segment.height() / 2);
    }
}
