/*
 * Paints one capsule per step and fades between step states. setProgress() keeps the old and new
 * index and, while visible, restarts m_fade from 0 to 1 with a FrameClock repainting until it
 * settles. paintEvent blends each segment per channel from its colour under the previous index to
 * its colour under the current one. While hidden, changes apply at once.
 */
#include "onboarding/OnboardingProgressBar.h"

#include "design/DSColor.h"

#include <QPainter>

#include <algorithm>

OnboardingProgressBar::OnboardingProgressBar(Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
    , m_clock(scheduler, 60)
{
    setObjectName(QStringLiteral("onboarding.progress"));
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor OnboardingProgressBar::segmentColor(int i, int currentIndex)
{
    // Example: on step 3, segments 1 and 2 are accent at 40 % alpha, 3 is full accent, and 4
    // onwards use the border colour.
    if (i < currentIndex) {
        QColor done = DSColor::lightAccent();
        done.setAlphaF(0.4f);
        return done;
    }
    if (i == currentIndex) {
        return DSColor::lightAccent();
    }
    return DSColor::lightBorder();
}

int OnboardingProgressBar::segmentCount(int totalSegments)
{
    // Zero or negative totals still draw one segment.
    return std::max(totalSegments, 1);
}

void OnboardingProgressBar::setProgress(int currentIndex, int totalSegments)
{
    if (currentIndex == m_currentIndex && totalSegments == m_totalSegments) {
        return;
    }
    // A call in the middle of a fade starts again from the colours of the last target, not from
    // the blend on screen.
    m_previousIndex = m_currentIndex;
    m_currentIndex = currentIndex;
    m_totalSegments = totalSegments;
    if (!isVisible()) {
        m_fade.jumpTo(1);
        update();
        return;
    }
    m_fade.jumpTo(0);
    m_fade.animateTo(1, m_scheduler.monotonicNow(), { EasingCurve::easeOut, std::chrono::milliseconds(250) });
    m_clock.start([this] {
        update();
        if (!m_fade.isAnimating(m_scheduler.monotonicNow())) {
            m_clock.stop();
        }
    });
}

bool OnboardingProgressBar::isFading() const
{
    return m_clock.isRunning();
}

void OnboardingProgressBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_clock.stop();
    m_fade.jumpTo(1);
}

void OnboardingProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal fade = m_fade.value(m_scheduler.monotonicNow());
    const int count = segmentCount(m_totalSegments);
    constexpr qreal spacing = 4;
    // Example: a width of 200 and 4 segments give (200 - 12) / 4 = 47 each, at x = 0, 51, 102 and
    // 153.
    const qreal segmentWidth = (width() - spacing * (count - 1)) / count;
    for (int i = 1; i <= count; ++i) {
        const QColor from = segmentColor(i, m_previousIndex);
        const QColor to = segmentColor(i, m_currentIndex);
        // Linear per channel, alpha included, so the done-pale segment also fades its
        // transparency.
        const QColor color = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * fade),
            float(from.greenF() + (to.greenF() - from.greenF()) * fade),
            float(from.blueF() + (to.blueF() - from.blueF()) * fade),
            float(from.alphaF() + (to.alphaF() - from.alphaF()) * fade));
        painter.setBrush(color);
        const QRectF segment((i - 1) * (segmentWidth + spacing), 0, segmentWidth, height());
        // A corner radius of half the height makes both ends fully round.
        painter.drawRoundedRect(segment, segment.height() / 2, segment.height() / 2);
    }
}
