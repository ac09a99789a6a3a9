/*
 * Fills the whole widget with a vertical gradient on each paint. The top colour sits at y 0 and
 * the bottom colour at the widget's current height.
 */
#include "mainwindow/GradientBand.h"

#include <QLinearGradient>
#include <QPainter>

GradientBand::GradientBand(const QColor &top, const QColor &bottom, QWidget *parent)
    : QWidget(parent)
    , m_top(top)
    , m_bottom(bottom)
{
}

void GradientBand::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, m_top);
    gradient.setColorAt(1, m_bottom);
    painter.fillRect(rect(), gradient);
}
