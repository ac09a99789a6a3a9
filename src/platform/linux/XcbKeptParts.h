#pragma once

#include "platform/linux/XcbServerFacts.h"

#include <QRect>

#include <vector>
#include <xcb/render.h>
#include <xcb/xcb.h>

// What the screen shows beneath our windows, kept for a capture's pictures: parts of the root window with room round
// our windows' places, each in a pixmap of the root's depth, with a RENDER picture of it where the server scales.
struct XcbKeptPart {
    QRect area; // root pixels
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;
};

// The areas kept round `places` (root pixels), inside `bounds`: each with room round it, those that then overlap
// taken together. A scaled picture's pixel samples two source pixels each way, up to a dozen pixels apart for the
// largest displays, and the pixels near our windows come wholly from what was kept.
std::vector<QRect> keptAreas(const std::vector<QRect> &places, const QRect &bounds);
// A part over `area`, its pixels not yet set.
XcbKeptPart makeKeptPart(xcb_connection_t *xcb, const XcbServerFacts &facts, const QRect &area);
void freeKeptParts(xcb_connection_t *xcb, std::vector<XcbKeptPart> &parts);
