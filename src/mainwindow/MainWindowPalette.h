#pragma once

#include <QColor>

// The main window's nine colours, shared by every piece of the window: the kit's colours (DSColor) under the names
// the window's views use, and the one tint of its own.
class MainWindowPalette
{
public:
    MainWindowPalette() = delete;

    static const QColor &pemoBlue(); // accent, active sidebar items
    static const QColor &heroGradientTop();
    static const QColor &heroGradientBottom();
    static const QColor &panelSurface(); // window and sidebar background
    static const QColor &panelSurfaceAccent(); // card fills
    static const QColor &panelBorder();
    static const QColor &primaryText();
    static const QColor &secondaryText();
    static const QColor &mutedText();
};
