/*
 * Checks what the screen shows: showsBuddyBlue finds the screen holding the area's centre, grabs
 * that area from it and tests each pixel with isBuddyBlue, stopping at the first match.
 */
#include "support/ScreenPixels.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace ScreenPixels {

bool isBuddyBlue(QRgb pixel)
{
    return qRed(pixel) < 80 && qGreen(pixel) > 140 && qGreen(pixel) < 210 && qBlue(pixel) > 200;
}

bool showsBuddyBlue(const QRect &area)
{
    QScreen *screen = QGuiApplication::screenAt(area.center());
    if (!screen) {
        return false;
    }
    // grabWindow takes coordinates relative to the screen, so the global area is shifted by the
    // screen's top-left corner.
    const QRect local = area.translated(-screen->geometry().topLeft());
    const QImage image = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isBuddyBlue(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}

} // namespace ScreenPixels
