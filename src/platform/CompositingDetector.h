#pragma once

// Platform: whether a compositing manager blends translucent windows over the desktop. Without one, the
// transparent parts of an ARGB window show black, so overlays fall back to shaped windows.
class CompositingDetector
{
public:
    virtual ~CompositingDetector() = default;

    virtual bool isCompositingActive() const = 0;
};
