#pragma once

#include "platform/CompositingDetector.h"

// Asks the X server whether a compositing manager owns the _NET_WM_CM_Sn selection of the default screen.
// Off X11 (offscreen, Wayland) the platform composites itself, so the answer is yes.
class X11CompositingDetector final : public CompositingDetector
{
public:
    bool isCompositingActive() const override;
};
