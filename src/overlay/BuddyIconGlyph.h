#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The buddy itself: a blue disc with two white eyes (closed to thin bars while blinking), and the faint
// product image used instead while idle in the subtle cursor mode.
namespace BuddyIconGlyph {

// The drawn icon's parts for the space offered: a square of the smaller side, centred.
struct Geometry {
    QRectF disc;
    QRectF leftEye;
    QRectF rightEye;
    double eyeCornerRadius = 0; // 0 for open (elliptic) eyes
};
Geometry geometry(const QRectF &offered, bool isBlinking);

void paint(QPainter &painter, const QRectF &offered, bool isBlinking, const QColor &skyBlue);

// The "pemo-toolbar" image (or "pemo-toolbar-blink"), in its own colours, fitted into `offered` keeping its
// aspect ratio.
void paintSubtle(QPainter &painter, const QRectF &offered, bool isBlinking);

} // namespace BuddyIconGlyph
