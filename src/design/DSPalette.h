#pragma once

#include <QPalette>

#include <initializer_list>
#include <utility>

class QWidget;

// The design's own palette. Pemo's windows are designed light; the desktop's palette (a dark GTK or KDE theme, say)
// would otherwise reach every role a view does not set itself (text fields, the feedback editor, dialogs, menus,
// labels inside buttons) and give light text on the light surfaces or dark text on dark ones.
namespace DSPalette {

// Every role, in every colour group, from the kit's colours: window and base surfaces light, text dark, the
// accent as highlight and link; disabled text muted.
QPalette light();
// light() with `roles` given other colours, in every colour group: the whole palette of a view that draws text
// (a label, a field), so that no role of it is left to what its parents pass down. A platform theme hands Qt
// palettes of its own for labels, fields and buttons, and where that inheritance is cut (a page built apart and
// placed later, a popup) those would show through.
QPalette lightWith(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles);
// Gives `view` (a window, or the one view that fills it) light() for itself and everything inside it. Each role is
// set explicitly, so neither the desktop's palette at start nor its later theme changes reach the view.
void applyTo(QWidget *view);
// Makes light() the application's palette, once, before the event loop first runs. A platform theme that finds the
// application's palette set by the application leaves it alone: qt6ct otherwise gives every widget its own palette
// whenever its configuration is saved, over what applyTo() set, and its style sheets cut the windows' palettes off
// from the widgets inside them, which then show the application's. Dialogs the system draws (message boxes) are
// light too.
void applyToApplication();

} // namespace DSPalette
