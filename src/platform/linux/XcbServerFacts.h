#pragma once

#include <QHash>
#include <QSet>

#include <cstdint>
#include <xcb/render.h>
#include <xcb/xcb.h>

// What an X server offers the screen grabber on one connection, asked once as the connection opens, all in one
// round: the screen, the extensions the grabs, the desktop's composition and the concealment use (each at the version
// they need, which also agrees on it with the server), RENDER's picture formats and the atoms the grabber names.
struct XcbServerFacts {
    const xcb_screen_t *screen = nullptr;
    int screenNumber = 0;
    // The only layout read: 32 bits per pixel, 8-bit channels in the order Qt's RGB32 uses in memory.
    bool pixelsReadable = false;

    bool shm = false;
    bool shape = false;
    bool damage = false;
    uint8_t damageNotifyEvent = 0;
    // Naming a window's pixmap (0.2).
    bool composite = false;
    // RENDER with transforms and filters (0.6), so the server scales pictures; solid fills came with 0.10.
    bool renderScales = false;
    bool renderFills = false;

    // The picture format of the root window's visual; none when RENDER does not list it.
    xcb_render_pictformat_t rootFormat = XCB_NONE;
    QHash<xcb_visualid_t, xcb_render_pictformat_t> formatOfVisual;
    QSet<xcb_render_pictformat_t> formatsWithAlpha;

    xcb_atom_t opacityAtom = XCB_NONE; // _NET_WM_WINDOW_OPACITY
    // Where desktops name the root's background pixmap, in the order compositors look: _XROOTPMAP_ID, _XSETROOT_ID.
    xcb_atom_t rootPixmapAtoms[2] = { XCB_NONE, XCB_NONE };
    // The selection a compositing manager of this screen holds while it runs (_NET_WM_CM_Sn).
    xcb_atom_t compositorSelection = XCB_NONE;

    static XcbServerFacts query(xcb_connection_t *xcb, int screenNumber);
};
