/*
 * Converts Qt rectangles and regions into the xcb_rectangle_t form that X requests take.
 */
#pragma once

#include <QRect>
#include <QRegion>

#include <vector>
#include <xcb/xproto.h>

// Rectangles as the X protocol takes them (clips, shapes, fills).
inline xcb_rectangle_t xcbRect(const QRect &rect)
{
    // Each field is narrowed to 16 bits, so coordinates or sizes beyond those ranges do not
    // survive the cast.
    return { static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
        static_cast<uint16_t>(rect.height()) };
}

inline std::vector<xcb_rectangle_t> xcbRectangles(const QRegion &region)
{
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(size_t(region.rectCount()));
    for (const QRect &rect : region) {
        rectangles.push_back(xcbRect(rect));
    }
    return rectangles;
}
