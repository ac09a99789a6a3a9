/*
 * Draws a faint full ring with a brighter 100-degree arc over it, and turns the arc by the time
 * since the widget was last shown. Showing records that moment and starts a frame clock that
 * repaints every frame. Hiding stops the clock, so rotation() falls back to 0.
 */
#include "design/DSSpinner.h"

#include <QPainter>

DSSpinner::DSSpinner(const QColor &color, int diameter, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_scheduler(scheduler)
    , m_clock(scheduler)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

qreal DSSpinner::rotation() const
{
    if (!isSpinning()) {
        return 0;
    }
    // The modulo keeps the elapsed time within one turn: 1350 ms after showing, 1350 % 900 leaves
    // 450 ms, which is 180 degrees.
    const auto turned = (m_scheduler.monotonicNow() - m_shownAt) % turnDuration;
    return 360.0 * qreal(turned.count()) / qreal(turnDuration.count());
}

void DSSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = qMax(1.5, width() / 8.0);
    const QRectF circle = QRectF(rect()).adjusted(line, line, -line, -line);
    QColor track = m_color;
    track.setAlphaF(0.25f);
    painter.setPen(QPen(track, line));
    painter.drawEllipse(circle);
    painter.setPen(QPen(m_color, line, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise; negating the rotation makes
    // the arc travel clockwise.
    const int start = int(-rotation() * 16);
    painter.drawArc(circle, start, 100 * 16);
}

void DSSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_shownAt = m_scheduler.monotonicNow();
    m_clock.start([this] { update(); });
}

void DSSpinner::hideEvent(QHideEvent *event)
{
    m_clock.stop();
    QWidget::hideEvent(event);
}
