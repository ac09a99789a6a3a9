#pragma once

#include <QHash>
#include <QRect>
#include <QRegion>
#include <QSet>

#include <optional>
#include <vector>
#include <xcb/render.h>
#include <xcb/xcb.h>

// The desktop beneath some windows, as a compositing manager paints it, rebuilt on the X server without anything on
// the screen changing: a compositor keeps every top-level window's pixels off the screen (Composite) and paints
// them, bottom to top, over the desktop background (the root pixmap the desktop names, or mid grey), opaque windows
// as they are and translucent ones (an alpha channel, a window opacity) blended, each cut to its shape. So what lies
// under a window of ours can be had by painting the other windows the same way, while ours stay on the screen. A
// compositor may paint more than that (shadows, a background of its own, effects): a rebuild is taken only where
// it agrees with the screen round the windows left out.
namespace XcbBackdrop {

// What the server offers for a rebuild: Composite, and RENDER's picture formats.
struct Server {
    bool composite = false;
    bool shape = false;
    xcb_atom_t opacityAtom = XCB_NONE;
    xcb_atom_t rootPixmapAtoms[2] = { XCB_NONE, XCB_NONE };
    xcb_render_pictformat_t rootFormat = XCB_NONE;
    QHash<xcb_visualid_t, xcb_render_pictformat_t> formatOfVisual;
    QSet<xcb_render_pictformat_t> formatsWithAlpha;
};

// A part of the root window as a pixmap of the root's depth, and a picture of it where RENDER is at hand.
struct Part {
    QRect area;
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;
};

// A window to leave out, and where it shows on the screen (root pixels): the part it paints, all of it, or nothing.
struct LeftOut {
    xcb_window_t window = XCB_NONE;
    QRegion shown;
};

// Asked once per connection. Without RENDER or a picture format for the root, nothing is rebuilt.
Server queryServer(xcb_connection_t *xcb, const xcb_screen_t *screen);

// An empty part of `area`, with a picture when `format` is given.
Part makePart(xcb_connection_t *xcb, const xcb_screen_t *screen, xcb_render_pictformat_t format, const QRect &area);
void freeParts(xcb_connection_t *xcb, std::vector<Part> &parts);

// Each of `areas` (root pixels) as it would look without the `leftOut` windows: a top-level window of them is not
// painted at all, one inside another program's window (a frame, a tray) is cut out of it. None when a window
// beneath cannot be read off the screen (the compositor does not keep it), when the server lacks Composite or
// RENDER, or when the rebuild differs from the screen somewhere in an area outside where the left-out windows show
// (an area they fill wholly cannot be checked, and is not rebuilt).
std::optional<std::vector<Part>> rebuild(xcb_connection_t *xcb, const xcb_screen_t *screen, const Server &server,
    const std::vector<LeftOut> &leftOut, const std::vector<QRect> &areas);

} // namespace XcbBackdrop
