#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Geometry of the cursor buddy. Global points are Qt's global logical coordinates (y down); a display's view
// has its origin at the display's top-left corner, y down as well, so converting is a plain translation.
namespace OverlayGeometry {

// Where the buddy sits relative to the pointer's hot spot.
inline constexpr QPointF followOffset { 35, 25 };
// Where the label and greeting bubbles sit relative to the buddy's centre (left edge, vertical middle).
inline constexpr QPointF bubbleOffset { 10, 18 };
inline constexpr QSizeF onboardingVideoSize { 660, 372 };

QPointF globalToView(const QPointF &global, const QRectF &screenFrame);
QPointF viewToGlobal(const QPointF &view, const QRectF &screenFrame);
// Half-open: the right and bottom edges belong to the neighbouring display.
bool containsHalfOpen(const QRectF &rect, const QPointF &point);
// The buddy's centre for a pointer at `global`, in the view of `screenFrame`.
QPointF followPosition(const QPointF &global, const QRectF &screenFrame);
// Centre of a bubble of `size` beside the buddy at `cursorPosition`.
QPointF bubbleCentre(const QPointF &cursorPosition, const QSizeF &size);
// Centre of the introduction video beside the buddy at `cursorPosition`.
QPointF onboardingVideoCentre(const QPointF &cursorPosition);

} // namespace OverlayGeometry
