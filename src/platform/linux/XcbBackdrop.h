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
// screen (shadows, fades, a window it is catching up with). Nothing on the screen changes meanwhile. Without a
// compositing manager the same is painted as the server paints the screen, from windows someone has redirected for the
// moment (XcbOffscreenBeneath).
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

    // Without a compositing manager the server paints the windows itself, opaque whatever alpha or opacity they ask
    // for, and keeps their pixels off the screen only while someone redirects them. Lists the windows over `within`
    // (root pixels), bottom to top, for the caller to redirect; name() then reads them. None without Composite or
    // RENDER.
    static std::unique_ptr<XcbBackdrop> listUncomposited(
        xcb_connection_t *xcb, const XcbServerFacts &facts, const std::vector<LeftOut> &leftOut, const QRegion &within);
    // A window listed, and where windows of ours lie over it and nothing else does (root pixels): the part of its
    // pixels that only its program can paint once it is redirected.
    struct Beneath {
        xcb_window_t window = XCB_NONE;
        QPoint origin; // its inside corner, root pixels
        QRegion underOurs;
    };
    std::vector<Beneath> beneathOurs() const;
    // Names the pixels of the windows listed, with their opacity and shapes, in one round. False when a window still
    // on the screen cannot be read so.
    bool name();
    // The root's background where it shows, without a compositing manager: each picture holds it over its area
    // (root pixels). The pictures stay the caller's.
    void setBackground(std::vector<std::pair<QRect, xcb_render_picture_t>> parts) { m_background = std::move(parts); }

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
        int border = 0;
        xcb_render_pictformat_t format = XCB_NONE;
        QRegion ours; // windows of ours inside it, root pixels
        QRegion visible; // what of it shows when painted: its shape, less our windows inside it; root pixels
        bool opaque = true; // hides what lies beneath it
        std::optional<uint32_t> opacity;
        xcb_pixmap_t pixmap = XCB_NONE;
        xcb_render_picture_t picture = XCB_NONE;
    };

    XcbBackdrop(xcb_connection_t *xcb, const XcbServerFacts &facts, bool composited);
    // The top-level windows on the screen, bottom to top, over `within` where given, and the background's names.
    bool list(const std::vector<LeftOut> &leftOut, const std::optional<QRegion> &within);
    void paintBackground(xcb_render_picture_t target, const QRect &area, const QRegion &where) const;
    void paintWindow(xcb_render_picture_t target, const QRect &area, const Painted &window, const QRegion &where) const;

    xcb_connection_t *m_xcb;
    const XcbServerFacts &m_facts;
    const bool m_composited;
    std::vector<Painted> m_windows; // bottom to top
    // Top-level windows of ours: where each shows, and how many of the windows listed lie beneath it.
    std::vector<std::pair<QRegion, size_t>> m_oursAbove;
    xcb_window_t m_topmost = XCB_NONE; // the topmost window on the screen, ours or not
    xcb_render_picture_t m_tile = XCB_NONE; // the desktop's background; none for mid grey
    std::vector<std::pair<QRect, xcb_render_picture_t>> m_background;
};
