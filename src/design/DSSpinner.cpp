#include "design/DSSpinner.h"

#include <QPainter>
#include <QVariantAnimation>

DSSpinner::DSSpinner(const QColor &color, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_rotation(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(360.0);
    m_rotation->setDuration(900);
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool DSSpinner::isSpinning() const
{
    return m_rotation->state() == QAbstractAnimation::Running;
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
    const int start = int(-m_rotation->currentValue().toDouble() * 16);
    painter.drawArc(circle, start, 100 * 16);
}

void DSSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_rotation->start();
}

void DSSpinner::hideEvent(QHideEvent *event)
{
    m_rotation->stop();
    QWidget::hideEvent(event);
}
