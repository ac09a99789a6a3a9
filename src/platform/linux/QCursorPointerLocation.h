#pragma once

#include "platform/PointerLocation.h"

// The pointer as Qt sees it (XQueryPointer underneath on X11).
class QCursorPointerLocation final : public PointerLocation
{
public:
    QPointF position() const override;
};
