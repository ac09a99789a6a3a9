#pragma once

#include <QPalette>

class QWidget;

// The design's own palette. Pemo's windows are designed light; the desktop's palette (a dark GTK or KDE theme, say)
// would otherwise reach every role a view does not set itself (text fields, the feedback editor, dialogs, menus,
// labels inside buttons) and give light text on the light surfaces or dark text on dark ones.
namespace DSPalette {

// Every role, in every colour group, from the kit's colours: window and base surfaces light, text dark, the
// accent as highlight and link; disabled text muted.
QPalette light();
// Gives `view` (a window, or the one view that fills it) light() for itself and everything inside it. Each role is
// set explicitly, so neither the desktop's palette at start nor its later theme changes reach the view. Dialogs the
// system draws itself (message boxes) keep the desktop's own, self-consistent palette.
void applyTo(QWidget *view);

} // namespace DSPalette
