#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

// Pieces shared by the buddy's glyphs: its blue and the soft drop shadows, made once into sprites so that a
// frame only copies pixels.
namespace BuddyGlyph {

// Registers the compiled-in artwork (":/overlay/...": Lottie animations and images); a static library must do
// this before the first read. Cheap after the first call.
void ensureResources();

// "#1FAFFF": the buddy's disc, the waveform, the spinner and the bubbles.
const QColor &skyBlue();

// A drawing with its drop shadow, rendered once. `paint` draws in logical points inside `contentBounds`; the
// shadow is the drawing's own outline, black at `shadowOpacity`, blurred by `shadowRadius` and moved by
// `shadowOffset`. Draw the pixmap at `topLeft` (logical, same space as `contentBounds`).
struct Sprite {
    QPixmap pixmap;
    QPointF topLeft;
};
Sprite shadowedSprite(const QRectF &contentBounds, const std::function<void(QPainter &)> &paint, double shadowOpacity,
    double shadowRadius, const QPointF &shadowOffset, qreal devicePixelRatio, bool drawContent = true);

// Blurs an ARGB32-premultiplied image in place (three box passes, close to a Gaussian whose
// spread matches a shadow of `radius` pixels).
void blurAlpha(QImage &image, double radius);

} // namespace BuddyGlyph
