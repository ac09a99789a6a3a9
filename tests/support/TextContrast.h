#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <utility>

// How well text reads on a picture, as the contrast guidelines for the web measure it.
namespace TextContrast {

// The relative luminance of a colour, from 0 (black) to 1 (white).
qreal luminance(QRgb pixel);
// The contrast ratio of two colours, from 1 (the same) to 21 (black on white).
qreal ratio(QRgb a, QRgb b);

// The most common colour of `area`, which is what the text is drawn on, and the pixel that stands out most from it.
std::pair<QRgb, QRgb> backgroundAndInk(const QImage &image, const QRect &area);

} // namespace TextContrast
