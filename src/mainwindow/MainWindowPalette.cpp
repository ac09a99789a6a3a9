/*
 * Defines the window's palette accessors. A macro generates eight of them, each forwarding its
 * name to one of the kit's colours. heroGradientTop builds its own tint from a hex string.
 */
#include "mainwindow/MainWindowPalette.h"

#include "design/DSColor.h"

// Every colour but the header's top tint is one of the kit's.
#define PEMO_MAIN_WINDOW_COLOR(name, value)                                                                            \
    const QColor &MainWindowPalette::name()                                                                            \
    {                                                                                                                  \
        return value;                                                                                                  \
    }

// Each expansion returns the kit's reference as it is. heroGradientBottom and panelSurface both
// forward to the kit's lightBackground.
PEMO_MAIN_WINDOW_COLOR(pemoBlue, DSColor::pemoBlue())
PEMO_MAIN_WINDOW_COLOR(heroGradientBottom, DSColor::lightBackground())
PEMO_MAIN_WINDOW_COLOR(panelSurface, DSColor::lightBackground())
PEMO_MAIN_WINDOW_COLOR(panelSurfaceAccent, DSColor::lightSurfacePressed())
PEMO_MAIN_WINDOW_COLOR(panelBorder, DSColor::lightBorder())
PEMO_MAIN_WINDOW_COLOR(primaryText, DSColor::lightTextPrimary())
PEMO_MAIN_WINDOW_COLOR(secondaryText, DSColor::lightTextSecondary())
PEMO_MAIN_WINDOW_COLOR(mutedText, DSColor::lightTextMuted())

#undef PEMO_MAIN_WINDOW_COLOR

const QColor &MainWindowPalette::heroGradientTop()
{
    // The function-local static is built once, on the first call, so the returned reference stays
    // valid for the rest of the program.
    static const QColor color = Color::fromHex(u"#E8F7FF");
    return color;
}
