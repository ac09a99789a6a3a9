/*
 * Splits at the integer midpoint, the right half taking any odd pixel: a 1921-wide screen at x 0
 * yields 960 wide at 0 and 961 wide at 960.
 */
#include "support/FakeDisplayProvider.h"

QList<DisplayDescription> FakeDisplayProvider::splitIntoTwo(const QRect &screen)
{
    const int half = screen.width() / 2;
    const QRect left(screen.x(), screen.y(), half, screen.height());
    const QRect right(screen.x() + half, screen.y(), screen.width() - half, screen.height());
    return {
        { QStringLiteral("101"), QRectF(left), 1.0, left },
        { QStringLiteral("102"), QRectF(right), 1.0, right },
    };
}
