#include "mainwindow/MainWindowPalette.h"

#include "design/DSColor.h"

#define PEMO_MAIN_WINDOW_COLOR(name, hex)                                                                              \
    const QColor &MainWindowPalette::name()                                                                            \
    {                                                                                                                  \
        static const QColor color = Color::fromHex(u##hex);                                                            \
        return color;                                                                                                  \
    }

PEMO_MAIN_WINDOW_COLOR(pemoBlue, "#1FAFFF")
PEMO_MAIN_WINDOW_COLOR(heroGradientTop, "#E8F7FF")
PEMO_MAIN_WINDOW_COLOR(heroGradientBottom, "#F7FCFF")
PEMO_MAIN_WINDOW_COLOR(panelSurface, "#F7FCFF")
PEMO_MAIN_WINDOW_COLOR(panelSurfaceAccent, "#EBF8FF")
PEMO_MAIN_WINDOW_COLOR(panelBorder, "#D4E8F7")
PEMO_MAIN_WINDOW_COLOR(primaryText, "#10324B")
PEMO_MAIN_WINDOW_COLOR(secondaryText, "#4B7092")
PEMO_MAIN_WINDOW_COLOR(mutedText, "#7391AD")
