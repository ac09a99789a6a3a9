/*
 * Converts between Qt global points and a display's view by translating with the display's
 * top-left, and places the buddy, bubbles and video at fixed offsets from the pointer or the
 * buddy.
 */
#include "overlay/OverlayGeometry.h"

namespace OverlayGeometry {

QPointF globalToView(const QPointF &global, const QRectF &screenFrame)
{
    return global - screenFrame.topLeft();
}

QPointF viewToGlobal(const QPointF &view, const QRectF &screenFrame)
{
    return view + screenFrame.topLeft();
}

bool containsHalfOpen(const QRectF &rect, const QPointF &point)
{
    // QRectF::contains would include the right and bottom edges. Here, x = 1920 in a 1920-wide
    // display at 0 is outside it.
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top()
        && point.y() < rect.top() + rect.height();
}

QPointF followPosition(const QPointF &global, const QRectF &screenFrame)
{
    return globalToView(global, screenFrame) + followOffset;
}

QPointF bubbleCentre(const QPointF &cursorPosition, const QSizeF &size)
{
    // Example: a buddy at (100, 100) and a 200 × 40 bubble give (210, 118), with the bubble's left
    // edge at 110.
    return { cursorPosition.x() + bubbleOffset.x() + size.width() / 2, cursorPosition.y() + bubbleOffset.y() };
}

QPointF onboardingVideoCentre(const QPointF &cursorPosition)
{
    // Unlike the bubbles, the video's top, not its middle, sits at the offset. A buddy at (100,
    // 100) gives (440, 304).
    return { cursorPosition.x() + bubbleOffset.x() + onboardingVideoSize.width() / 2,
        cursorPosition.y() + bubbleOffset.y() + onboardingVideoSize.height() / 2 };
}

} // namespace OverlayGeometry
