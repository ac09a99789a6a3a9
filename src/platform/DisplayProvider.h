#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

// One physical display as the screen capture sees it.
struct DisplayDescription {
    // Stable decimal identifier (the RandR output id on X11), the same one every component uses.
    QString displayID;
    // Where the display lies on the desktop, in Qt's global logical coordinates (y down).
    QRectF frame;
    // Device pixels per logical point; 1.0 when no Qt screen shows this display.
    double scale = 1.0;
    // The display's area of the root window in device pixels: what the grabber reads.
    QRect pixelRect;

    bool operator==(const DisplayDescription &) const = default;
};

// The displays of the desktop and the mouse position, read on the main thread.
class DisplayProvider
{
public:
    virtual ~DisplayProvider() = default;

    // Active displays in the windowing system's order; empty when none can be found.
    virtual QList<DisplayDescription> displays() = 0;
    // The mouse pointer in global logical coordinates.
    virtual QPointF cursorPosition() = 0;
};
