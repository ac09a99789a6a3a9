#pragma once

#include <QRectF>

// Where the desktop's settings window is, in Qt's global logical coordinates (y downwards), with the usable
// area of the screen chosen for it (without panels and docks).
struct PemoSystemSettingsWindowSnapshot {
    QRectF frame;
    QRectF visibleFrame;

    friend bool operator==(const PemoSystemSettingsWindowSnapshot &a, const PemoSystemSettingsWindowSnapshot &b)
    {
        return a.frame == b.frame && a.visibleFrame == b.visibleFrame;
    }
};
