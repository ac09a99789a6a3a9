/*
 * Draws a one-pixel line filled with a stored colour. The orientation chosen at construction fixes
 * one side at 1 pixel and lets the other stretch with the layout.
 */
#include "design/DSDivider.h"

#include "design/DSColor.h"

#include <QPainter>

DSDivider::DSDivider(QWidget *parent)
    : DSDivider(DSColor::lightBorder(), Qt::Horizontal, parent)
{
}

DSDivider::DSDivider(const QColor &color, Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setObjectName(QStringLiteral("divider"));
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void DSDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole rect, so the line is as thick as the fixed size makes it.
    painter.fillRect(rect(), m_color);
}
