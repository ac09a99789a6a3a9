#include "mainwindow/PemoFaceImage.h"

#include "design/DSSymbol.h"

// The face lives in a resource file of the static library, which the linker would otherwise drop.
static void initMainWindowResources()
{
    static const bool initialised = [] {
        Q_INIT_RESOURCE(mainwindow);
        return true;
    }();
    Q_UNUSED(initialised);
}

QPixmap PemoFaceImage::pixmap(int pixelSize, qreal devicePixelRatio)
{
    initMainWindowResources();
    return DSSymbol::renderSvg(QStringLiteral(":/mainwindow/pemo-face.svg"), QColor(), pixelSize, devicePixelRatio);
}
