/*
 * Measures text contrast in images. luminance linearises each sRGB channel and weights it, ratio
 * compares two luminances, and backgroundAndInk takes an area's most frequent colour and the
 * colour with the highest ratio against it.
 */
#include "support/TextContrast.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace TextContrast {

qreal luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const qreal c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

qreal ratio(QRgb a, QRgb b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The 0.05 offsets keep the ratio finite; white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::pair<QRgb, QRgb> backgroundAndInk(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Alpha is forced opaque so that each colour counts once whatever its alpha. area must
            // lie inside the image.
            ++counts[image.pixel(x, y) | 0xFF000000u];
        }
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // Ink starts as the background and changes only for a strictly higher ratio, so a one-colour
    // area returns the same colour twice.
    QRgb ink = background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (ratio(it.key(), background) > ratio(ink, background)) {
            ink = it.key();
        }
    }
    return { background, ink };
}

} // namespace TextContrast
