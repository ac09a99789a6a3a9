#pragma once

#include <QRectF>

class DSAnimatedValue;
class QPainter;

// The main window's input look: a white rounded field whose outline shows focus, from the panel border (0.8 wide)
// without focus to the accent at 70 % (1.2 wide) with it. `focus` runs from 0 to 1 while the change animates.
struct FocusOutline {
    static void paint(QPainter &painter, const QRectF &bounds, qreal focus, qreal radius);
    // Moves `focus` towards the field's new state over 0.15 s.
    static void follow(DSAnimatedValue &focus, bool focused);
};
