#pragma once

#include <QPointF>

// Where the mouse pointer is, in global logical coordinates (origin top-left of the virtual desktop, y down).
// Reading it is cheap enough for a 60 Hz poll but not free (one round trip to the display server), so callers
// share one reader through the overlay's PointerSampler.
class PointerLocation
{
public:
    virtual ~PointerLocation() = default;
    virtual QPointF position() const = 0;
};
