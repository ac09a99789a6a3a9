#pragma once

#include "platform/linux/XcbServerFacts.h"

#include <QRect>
#include <QRegion>

#include <memory>
#include <optional>
#include <vector>
#include <xcb/render.h>
#include <xcb/xcb.h>

// The desktop without some windows, composed on the X server from the other windows' own pixels as a compositing
// manager paints them: a compositor keeps every top-level window's pixels off the screen (Composite) and paints them,
// bottom to top, over the desktop background (the root pixmap the desktop names, or mid grey), opaque windows as they
// are and translucent ones (an alpha channel, a window opacity) blended, each cut to its shape. Painted so, a picture
// holds one moment of every window and nothing of the windows left out, whatever else the compositor draws on the
// screen (shadows, fades, a window it is catching up with). Nothing on the screen changes meanwhile.
class XcbBackdrop
{
public:
    // A window to leave out, and where it shows on the screen (root pixels): a top-level window is not painted at
    // all, one inside another program's window (a window manager's frame) is cut out of it there.
    struct LeftOut {
        xcb_window_t window = XCB_NONE;
        QRegion shown;
    };

    // Finds the windows on the screen, bottom to top, and names their pixels, in a few rounds. None when the server
    // lacks Composite or RENDER, or when a window on the screen cannot be read so (the compositor does not keep it).
    static std::unique_ptr<XcbBackdrop> prepare(
        xcb_connection_t *xcb, const XcbServerFacts &facts, const std::vector<LeftOut> &leftOut);
    ~XcbBackdrop();
    XcbBackdrop(const XcbBackdrop &) = delete;
    XcbBackdrop &operator=(const XcbBackdrop &) = delete;

    // Paints `area` (root pixels) of the desktop into `target`, its top-left at the target's origin; each pixel once
    // where windows cover others. Requests only: nothing waits for the server.
    void paint(xcb_render_picture_t target, const QRect &area) const;

private:
    // A top-level window painted: one of the other programs', or one holding a window of ours.
    struct Painted {
        xcb_window_t window = XCB_NONE;
        QRect outer; // root pixels, border included
        QRegion visible; // what of it shows when painted: its shape, less our windows inside it; root pixels
        bool opaque = true; // hides what lies beneath it
        std::optional<uint32_t> opacity;
        xcb_pixmap_t pixmap = XCB_NONE;
        xcb_render_picture_t picture = XCB_NONE;
    };

    XcbBackdrop(xcb_connection_t *xcb, const XcbServerFacts &facts);
    void paintBackground(xcb_render_picture_t target, const QRect &area, const QRegion &where) const;
    void paintWindow(xcb_render_picture_t target, const QRect &area, const Painted &window, const QRegion &where) const;

    xcb_connection_t *m_xcb;
    const XcbServerFacts &m_facts;
    std::vector<Painted> m_windows; // bottom to top
    xcb_render_picture_t m_tile = XCB_NONE; // the desktop's background; none for mid grey
};
