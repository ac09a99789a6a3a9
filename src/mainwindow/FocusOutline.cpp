/*
 * Paints the main window's input field as a white rounded shape whose outline follows a focus
 * value from 0 to 1, and animates that value when focus changes. The value drives both the
 * outline's width and its colour, so one animated number moves both together.
 */
#include "mainwindow/FocusOutline.h"

#include "design/DSAnimatedValue.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QColor blend(const QColor &from, const QColor &to, qreal t)
{
    // Mixes each channel, alpha included, in a straight line: t 0 gives `from`, t 1 gives `to`,
    // and t 0.5 lands halfway between them.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
        float(from.greenF() + (to.greenF() - from.greenF()) * t), float(from.blueF() + (to.blueF() - from.blueF()) * t),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

void FocusOutline::paint(QPainter &painter, const QRectF &bounds, qreal focus, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The width grows in a straight line with focus: 0 gives 0.8, 0.5 gives 1.0 and 1 gives 1.2.
    const qreal lineWidth = 0.8 + (1.2 - 0.8) * focus;
    const QColor border
        = blend(MainWindowPalette::panelBorder(), DSViewKit::withOpacity(MainWindowPalette::pemoBlue(), 0.7), focus);
    // A stroke is centred on its path, so shrinking the rectangle by half the line width keeps the
    // whole outline inside `bounds`.
    const qreal inset = lineWidth / 2;
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.fillPath(path, Qt::white);
    painter.strokePath(path, QPen(border, lineWidth));
    painter.restore();
}

void FocusOutline::follow(DSAnimatedValue &focus, bool focused)
{
    focus.animateTo(focused ? 1.0 : 0.0, 150, QEasingCurve::InOutQuad);
}
