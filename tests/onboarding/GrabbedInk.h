#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

// Reading text back from a grabbed widget: how far apart two colours are, which colour the text in an area is
// drawn in, and where its first line of ink begins.
namespace GrabbedInk {

inline int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour of the text drawn in `area`: the pixel that stands out most from the background.
inline QColor inkIn(const QImage &image, const QRect &area, const QColor &background)
{
    QColor ink = background;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (distance(pixel, background) > distance(ink, background)) {
                ink = pixel;
            }
        }
    }
    return ink;
}

// The first row of `area` holding ink, relative to its top (-1 for none).
inline int firstInkRow(const QImage &image, const QRect &area, const QColor &background)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (distance(image.pixelColor(x, y), background) > 120) {
                return y - area.top();
            }
        }
    }
    return -1;
}

} // namespace GrabbedInk
