#pragma once

#include <QPixmap>

// Pemo's face, drawn from the main window's artwork at a given size.
struct PemoFaceImage {
    static QPixmap pixmap(int pixelSize, qreal devicePixelRatio);
};
