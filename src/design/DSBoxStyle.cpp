/*
 * Paints the style antialiased over the widget's full rectangle.
 */
#include "design/DSBoxStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

void DSBoxStyle::paint(QWidget *widget) const
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = strokeWidth / 2;
    // Inset by half the stroke so the centred outline stays inside the widget; a 2 px stroke on
    // 100×40 draws from (1,1) to (99,39).
    const QRectF rect = QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset);
    // A negative radius uses half the inset height, giving a capsule, or a circle when the box is
    // square.
    const qreal cornerRadius = radius < 0 ? rect.height() / 2 : radius;
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(path, fill);
    if (strokeWidth > 0 && stroke.alpha() > 0) {
        painter.strokePath(path, QPen(stroke, strokeWidth));
    }
}
