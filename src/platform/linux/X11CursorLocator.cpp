#include "platform/linux/X11CursorLocator.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QPoint X11CursorLocator::cursorPosition() const
{
    return QCursor::pos();
}

QList<ScreenArea> X11CursorLocator::screenAreas() const
{
    QList<ScreenArea> areas;
    QList<QScreen *> screens = QGuiApplication::screens();
    // Qt lists screens in RandR order; the primary display comes first, as callers expect.
    if (QScreen *primary = QGuiApplication::primaryScreen(); primary != nullptr && screens.removeOne(primary)) {
        screens.prepend(primary);
    }
    for (QScreen *screen : screens) {
        areas.append(ScreenArea { screen->geometry(), screen->availableGeometry() });
    }
    return areas;
}
