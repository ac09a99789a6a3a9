/*
 * Grows each place into a kept area and merges overlapping ones, then makes root-depth pixmaps
 * over those areas and frees them, with a RENDER picture only where the server scales;
 * freeKeptParts takes parts made by makeKeptPart on the same connection.
 */
#include "platform/linux/XcbKeptParts.h"

namespace {

constexpr int keptMargin = 16;

} // namespace

std::vector<QRect> keptAreas(const std::vector<QRect> &places, const QRect &bounds)
{
    std::vector<QRect> result;
    for (const QRect &place : places) {
        // A 50x50 place at (100,100) grows to 82x82 at (84,84), then is cut to `bounds`.
        QRect grown = place.adjusted(-keptMargin, -keptMargin, keptMargin, keptMargin) & bounds;
        if (grown.isEmpty()) {
            continue;
        }
        for (auto it = result.begin(); it != result.end();) {
            if (it->intersects(grown)) {
                // The union is the bounding rectangle of both, so it may hold pixels near neither.
                grown |= *it;
                result.erase(it);
                it = result.begin(); // the larger area may now meet one passed already
            } else {
                ++it;
            }
        }
        result.push_back(grown);
    }
    return result;
}

XcbKeptPart makeKeptPart(xcb_connection_t *xcb, const XcbServerFacts &facts, const QRect &area)
{
    XcbKeptPart part { area, xcb_generate_id(xcb), XCB_NONE };
    xcb_create_pixmap(xcb, facts.screen->root_depth, part.pixmap, facts.screen->root,
        static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()));
    if (facts.renderScales) {
        part.picture = xcb_generate_id(xcb);
        xcb_render_create_picture(xcb, part.picture, part.pixmap, facts.rootFormat, 0, nullptr);
    }
    return part;
}

void freeKeptParts(xcb_connection_t *xcb, std::vector<XcbKeptPart> &parts)
{
    for (const XcbKeptPart &part : parts) {
        if (part.picture != XCB_NONE) {
            xcb_render_free_picture(xcb, part.picture);
        }
        xcb_free_pixmap(xcb, part.pixmap);
    }
    // Cleared so a second call frees nothing twice.
    parts.clear();
}
