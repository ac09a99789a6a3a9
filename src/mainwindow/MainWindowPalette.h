#pragma once

#include <QColor>

// The main window's nine colours, shared by every piece of the window. Each is made once, on first use.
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
