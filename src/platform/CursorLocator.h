#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// Platform: where the mouse pointer is and which display areas surround it, in global logical coordinates
// (origin top-left of the virtual desktop, y downwards).
struct ScreenArea {
    QRect frame;
    // The frame minus panels and docks (the work area).
    QRect visibleFrame;

    bool operator==(const ScreenArea &) const = default;
};

class CursorLocator
{
public:
    virtual ~CursorLocator() = default;

    virtual QPoint cursorPosition() const = 0;
    // In the system's order, the primary display first.
    virtual QList<ScreenArea> screenAreas() const = 0;
};
