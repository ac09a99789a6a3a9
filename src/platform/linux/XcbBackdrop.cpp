#include "platform/linux/XcbBackdrop.h"

#include "platform/linux/XRenderFormats.h"
#include "platform/linux/XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <xcb/composite.h>
#include <xcb/shape.h>

namespace XcbBackdrop {

namespace {

constexpr uint32_t opaque = 0xffffffff;
// How far the screen may differ from the rebuild, per colour channel: a compositor painting through OpenGL may
// round otherwise than RENDER does.
constexpr int tolerance = 2;

bool hasExtension(xcb_connection_t *xcb, xcb_extension_t *extension)
{
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(xcb, extension);
    return data && data->present;
}

// A top-level window painted in the areas: one of the other programs', or one holding a window of ours.
struct Painted {
    xcb_window_t window = XCB_NONE;
    QRect outer; // root pixels, border included
    int border = 0;
    xcb_render_pictformat_t format = XCB_NONE;
    std::optional<uint32_t> opacity;
    bool shaped = false;
    QRegion shape; // root pixels, when shaped
    QRegion ours; // our windows inside it, cut out
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;
};

void freePainted(xcb_connection_t *xcb, std::vector<Painted> &windows)
{
    for (Painted &painted : windows) {
        if (painted.picture != XCB_NONE) {
            xcb_render_free_picture(xcb, painted.picture);
        }
        if (painted.pixmap != XCB_NONE) {
            xcb_free_pixmap(xcb, painted.pixmap);
        }
    }
    windows.clear();
}

bool samePixel(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) {
            return false;
        }
    }
    return true;
}

// Whether each rebuilt part shows what the screen shows in its area outside `shown`; false when a part has no such
// place to compare. The margin round the left-out windows is compared: four strips outside the bounds of what they
// show in the part.
bool agreeWithTheScreen(xcb_connection_t *xcb, xcb_window_t root, const std::vector<Part> &parts, const QRegion &shown)
{
    struct Strip {
        xcb_get_image_cookie_t screen;
        xcb_get_image_cookie_t rebuilt;
        size_t pixels;
    };
    std::vector<Strip> strips;
    const auto ask = [&](xcb_drawable_t drawable, const QRect &rect) {
        return xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(rect.x()),
            static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()),
            ~0u);
    };
    bool everyPartCompared = true;
    for (const Part &part : parts) {
        const QRect &area = part.area;
        const QRect inner = (shown & area).boundingRect();
        const QRect margins[] = {
            QRect(area.left(), area.top(), area.width(), inner.top() - area.top()),
            QRect(area.left(), inner.bottom() + 1, area.width(), area.bottom() - inner.bottom()),
            QRect(area.left(), inner.top(), inner.left() - area.left(), inner.height()),
            QRect(inner.right() + 1, inner.top(), area.right() - inner.right(), inner.height()),
        };
        bool compared = false;
        for (const QRect &margin : margins) {
            if (inner.isEmpty() || margin.isEmpty()) {
                continue;
            }
            strips.push_back({ ask(root, margin), ask(part.pixmap, margin.translated(-area.topLeft())),
                static_cast<size_t>(margin.width()) * static_cast<size_t>(margin.height()) });
            compared = true;
        }
        everyPartCompared = everyPartCompared && compared;
    }
    bool agree = everyPartCompared;
    for (const Strip &strip : strips) {
        XcbReply<xcb_get_image_reply_t> screen(xcb_get_image_reply(xcb, strip.screen, nullptr));
        XcbReply<xcb_get_image_reply_t> rebuilt(xcb_get_image_reply(xcb, strip.rebuilt, nullptr));
        if (!agree) {
            continue; // the answers are still taken
        }
        if (!screen || !rebuilt || static_cast<size_t>(xcb_get_image_data_length(screen.get())) < strip.pixels * 4
            || static_cast<size_t>(xcb_get_image_data_length(rebuilt.get())) < strip.pixels * 4) {
            agree = false;
            continue;
        }
        const auto *a = reinterpret_cast<const uint32_t *>(xcb_get_image_data(screen.get()));
        const auto *b = reinterpret_cast<const uint32_t *>(xcb_get_image_data(rebuilt.get()));
        for (size_t i = 0; i < strip.pixels && agree; ++i) {
            agree = samePixel(a[i], b[i]);
        }
    }
    return agree;
}

void setClip(xcb_connection_t *xcb, xcb_render_picture_t picture, const QRegion &region)
{
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect &rect : region) {
        rectangles.push_back({ static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
            static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()) });
    }
    xcb_render_set_picture_clip_rectangles(
        xcb, picture, 0, 0, static_cast<uint32_t>(rectangles.size()), rectangles.data());
}

void clearClip(xcb_connection_t *xcb, xcb_render_picture_t picture)
{
    const uint32_t none = XCB_NONE;
    xcb_render_change_picture(xcb, picture, XCB_RENDER_CP_CLIP_MASK, &none);
}

// The desktop background a compositor paints: the pixmap the desktop names on the root window, tiled from the
// root's origin, or mid grey. Asked for, then made into a picture, then read.
struct Background {
    std::vector<xcb_get_property_cookie_t> names;
    std::vector<std::pair<xcb_render_picture_t, xcb_void_cookie_t>> tiles;
};

void askBackgroundNames(xcb_connection_t *xcb, const xcb_screen_t *screen, const Server &server, Background &asked)
{
    for (const xcb_atom_t property : server.rootPixmapAtoms) {
        if (property != XCB_NONE) {
            asked.names.push_back(xcb_get_property(xcb, 0, screen->root, property, XCB_ATOM_PIXMAP, 0, 1));
        }
    }
}

void askBackgroundTiles(xcb_connection_t *xcb, const Server &server, Background &asked)
{
    for (const xcb_get_property_cookie_t cookie : asked.names) {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(xcb, cookie, nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) {
            continue;
        }
        const xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t *>(xcb_get_property_value(reply.get()));
        const xcb_render_picture_t tile = xcb_generate_id(xcb);
        const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
        asked.tiles.emplace_back(tile,
            xcb_render_create_picture_checked(xcb, tile, pixmap, server.rootFormat, XCB_RENDER_CP_REPEAT, &repeat));
    }
}

// The first tile that could be made (a name may outlive its pixmap: compositors then take the next, or grey);
// none for grey. The others are freed; the caller frees the one returned.
xcb_render_picture_t backgroundTile(xcb_connection_t *xcb, const Background &asked)
{
    xcb_render_picture_t chosen = XCB_NONE;
    for (const auto &[tile, made] : asked.tiles) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(xcb, made));
        if (error) {
            continue;
        }
        if (chosen == XCB_NONE) {
            chosen = tile;
        } else {
            xcb_render_free_picture(xcb, tile);
        }
    }
    return chosen;
}

void paintBackground(xcb_connection_t *xcb, xcb_render_picture_t tile, const Part &part)
{
    const auto width = static_cast<uint16_t>(part.area.width());
    const auto height = static_cast<uint16_t>(part.area.height());
    if (tile != XCB_NONE) {
        xcb_render_composite(xcb, XCB_RENDER_PICT_OP_SRC, tile, XCB_NONE, part.picture,
            static_cast<int16_t>(part.area.x()), static_cast<int16_t>(part.area.y()), 0, 0, 0, 0, width, height);
        return;
    }
    const xcb_render_color_t grey { 0x8080, 0x8080, 0x8080, 0xffff };
    const xcb_rectangle_t whole { 0, 0, width, height };
    xcb_render_fill_rectangles(xcb, XCB_RENDER_PICT_OP_SRC, part.picture, grey, 1, &whole);
}

void paintWindow(xcb_connection_t *xcb, const Server &server, const Part &part, const Painted &window)
{
    const QRect onPart = window.outer & part.area;
    QRegion visible = window.shaped ? window.shape & onPart : QRegion(onPart);
    visible -= window.ours;
    if (visible.isEmpty()) {
        return;
    }
    const bool translucent = window.opacity.has_value() && *window.opacity != opaque;
    const bool blended = translucent || server.formatsWithAlpha.contains(window.format);
    xcb_render_picture_t mask = XCB_NONE;
    if (translucent) {
        mask = xcb_generate_id(xcb);
        const xcb_render_color_t alpha { 0, 0, 0, static_cast<uint16_t>(*window.opacity >> 16) };
        xcb_render_create_solid_fill(xcb, mask, alpha);
    }
    const bool clipped = visible != QRegion(onPart);
    if (clipped) {
        setClip(xcb, part.picture, visible.translated(-part.area.topLeft()));
    }
    const QPoint destination = onPart.topLeft() - part.area.topLeft();
    const QPoint source = onPart.topLeft() - window.outer.topLeft();
    xcb_render_composite(xcb, blended ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, window.picture, mask,
        part.picture, static_cast<int16_t>(source.x()), static_cast<int16_t>(source.y()), 0, 0,
        static_cast<int16_t>(destination.x()), static_cast<int16_t>(destination.y()),
        static_cast<uint16_t>(onPart.width()), static_cast<uint16_t>(onPart.height()));
    if (clipped) {
        clearClip(xcb, part.picture);
    }
    if (mask != XCB_NONE) {
        xcb_render_free_picture(xcb, mask);
    }
}

} // namespace

Server queryServer(xcb_connection_t *xcb, const xcb_screen_t *screen)
{
    // Everything is asked in one go: the extensions, then the atoms and versions, then read.
    xcb_prefetch_extension_data(xcb, &xcb_shape_id);
    xcb_prefetch_extension_data(xcb, &xcb_composite_id);
    xcb_prefetch_extension_data(xcb, &xcb_render_id);
    const char *names[] = { "_NET_WM_WINDOW_OPACITY", "_XROOTPMAP_ID", "_XSETROOT_ID" };
    std::vector<xcb_intern_atom_cookie_t> atoms;
    for (const char *name : names) {
        atoms.push_back(xcb_intern_atom(xcb, 0, static_cast<uint16_t>(std::strlen(name)), name));
    }
    Server server;
    server.shape = hasExtension(xcb, &xcb_shape_id);
    const bool composite = hasExtension(xcb, &xcb_composite_id);
    const bool render = hasExtension(xcb, &xcb_render_id);
    std::optional<xcb_composite_query_version_cookie_t> compositeVersion;
    if (composite) {
        compositeVersion = xcb_composite_query_version(xcb, 0, 4);
    }
    std::optional<xcb_render_query_version_cookie_t> renderVersion;
    std::optional<xcb_render_query_pict_formats_cookie_t> formatsAsked;
    if (render) {
        renderVersion = xcb_render_query_version(xcb, 0, 11);
        formatsAsked = xcb_render_query_pict_formats(xcb);
    }
    xcb_atom_t *targets[] = { &server.opacityAtom, &server.rootPixmapAtoms[0], &server.rootPixmapAtoms[1] };
    for (size_t i = 0; i < atoms.size(); ++i) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, atoms[i], nullptr));
        *targets[i] = reply ? reply->atom : XCB_NONE;
    }
    if (compositeVersion) {
        // Naming a window's pixmap came with 0.2.
        XcbReply<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(xcb, *compositeVersion, nullptr));
        server.composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    if (!render) {
        return server;
    }
    XcbReply<xcb_render_query_version_reply_t> version(xcb_render_query_version_reply(xcb, *renderVersion, nullptr));
    XcbReply<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(xcb, *formatsAsked, nullptr));
    // Solid fills came with 0.10.
    if (!version || (version->major_version == 0 && version->minor_version < 10) || !formats) {
        return server;
    }
    server.formatOfVisual = visualPictureFormats(formats.get());
    server.rootFormat = server.formatOfVisual.value(screen->root_visual, XCB_NONE);
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        if (it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->direct.alpha_mask != 0) {
            server.formatsWithAlpha.insert(it.data->id);
        }
    }
    return server;
}

Part makePart(xcb_connection_t *xcb, const xcb_screen_t *screen, xcb_render_pictformat_t format, const QRect &area)
{
    Part part { area, xcb_generate_id(xcb), XCB_NONE };
    xcb_create_pixmap(xcb, screen->root_depth, part.pixmap, screen->root, static_cast<uint16_t>(area.width()),
        static_cast<uint16_t>(area.height()));
    if (format != XCB_NONE) {
        part.picture = xcb_generate_id(xcb);
        xcb_render_create_picture(xcb, part.picture, part.pixmap, format, 0, nullptr);
    }
    return part;
}

void freeParts(xcb_connection_t *xcb, std::vector<Part> &parts)
{
    for (const Part &part : parts) {
        if (part.picture != XCB_NONE) {
            xcb_render_free_picture(xcb, part.picture);
        }
        xcb_free_pixmap(xcb, part.pixmap);
    }
    parts.clear();
}

std::optional<std::vector<Part>> rebuild(xcb_connection_t *xcb, const xcb_screen_t *screen, const Server &server,
    const std::vector<LeftOut> &leftOut, const std::vector<QRect> &areas)
{
    if (!server.composite || server.rootFormat == XCB_NONE || areas.empty()) {
        return std::nullopt;
    }
    const xcb_window_t root = screen->root;
    const QRect rootRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    QRegion shown;
    QRegion reach;
    for (const LeftOut &window : leftOut) {
        shown += window.shown;
    }
    for (const QRect &area : areas) {
        reach += area;
    }
    // The server is asked in a few rounds, each answered before the next is sent: where our windows lie in the
    // tree and what the root holds; the top-level windows; their pixels, opacity and shapes; the check.
    Background background;
    askBackgroundNames(xcb, screen, server, background);
    const xcb_query_tree_cookie_t rootTree = xcb_query_tree(xcb, root);

    // Which top-level window holds each of ours (window managers nest a client a frame or two deep).
    std::map<xcb_window_t, QRegion> oursInside; // top-level -> where ours show in it, unless it is ours itself
    QSet<xcb_window_t> ourTopLevels;
    std::vector<std::pair<xcb_window_t, QRegion>> pending;
    pending.reserve(leftOut.size());
    for (const LeftOut &window : leftOut) {
        pending.emplace_back(window.window, window.shown);
    }
    for (int depth = 0; depth < 8 && !pending.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(pending.size());
        for (const auto &[window, shownThere] : pending) {
            cookies.push_back(xcb_query_tree(xcb, window));
        }
        std::vector<std::pair<xcb_window_t, QRegion>> parents;
        for (size_t i = 0; i < pending.size(); ++i) {
            XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(xcb, cookies[i], nullptr));
            if (!tree || tree->parent == XCB_WINDOW_NONE) {
                continue; // gone
            }
            const auto &[window, shownThere] = pending[i];
            if (tree->parent != root) {
                parents.emplace_back(tree->parent, shownThere);
            } else if (depth == 0) {
                ourTopLevels.insert(window);
            } else {
                oursInside[window] += shownThere;
            }
        }
        pending = std::move(parents);
    }

    // The other top-level windows on the screen, bottom to top, that reach into the areas.
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(xcb, rootTree, nullptr));
    if (!tree) {
        askBackgroundTiles(xcb, server, background);
        if (const xcb_render_picture_t tile = backgroundTile(xcb, background); tile != XCB_NONE) {
            xcb_render_free_picture(xcb, tile);
        }
        return std::nullopt;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int childCount = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (int i = 0; i < childCount; ++i) {
        attributeCookies.push_back(xcb_get_window_attributes(xcb, children[i]));
        geometryCookies.push_back(xcb_get_geometry(xcb, children[i]));
    }
    askBackgroundTiles(xcb, server, background);
    std::vector<Painted> painted;
    xcb_window_t topmost = XCB_NONE;
    for (int i = 0; i < childCount; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(xcb, attributeCookies[size_t(i)], nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(xcb, geometryCookies[size_t(i)], nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        const int border = geometry->border_width;
        const QRect outer(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        topmost = children[i];
        if (ourTopLevels.contains(children[i]) || !reach.intersects(outer)) {
            continue;
        }
        Painted window;
        window.window = children[i];
        window.outer = outer;
        window.border = border;
        window.format = server.formatOfVisual.value(attributes->visual, XCB_NONE);
        const auto inside = oursInside.find(children[i]);
        window.ours = inside != oursInside.end() ? inside->second : QRegion();
        painted.push_back(std::move(window));
    }
    const xcb_render_picture_t tile = backgroundTile(xcb, background);

    // Their pixels off the screen, opacity and shape, asked in one go. A window the compositor does not keep off the
    // screen cannot be read so: the topmost, covering the whole screen, is the compositor's own canvas (it paints
    // everything there); any other cannot be rebuilt.
    struct Asked {
        xcb_void_cookie_t named;
        xcb_get_property_cookie_t opacity;
        std::optional<xcb_shape_query_extents_cookie_t> extents;
        std::optional<xcb_shape_get_rectangles_cookie_t> shape;
    };
    std::vector<Asked> asked;
    for (Painted &window : painted) {
        window.pixmap = xcb_generate_id(xcb);
        Asked question { xcb_composite_name_window_pixmap_checked(xcb, window.window, window.pixmap),
            xcb_get_property(xcb, 0, window.window, server.opacityAtom, XCB_ATOM_CARDINAL, 0, 1), std::nullopt,
            std::nullopt };
        if (server.shape) {
            // Asked of every window at once, so that no round follows for the shaped ones.
            question.extents = xcb_shape_query_extents(xcb, window.window);
            question.shape = xcb_shape_get_rectangles(xcb, window.window, XCB_SHAPE_SK_BOUNDING);
        }
        asked.push_back(question);
    }
    bool readable = true;
    for (size_t i = 0; i < painted.size(); ++i) {
        Painted &window = painted[i];
        XcbReply<xcb_generic_error_t> refused(xcb_request_check(xcb, asked[i].named));
        XcbReply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(xcb, asked[i].opacity, nullptr));
        XcbReply<xcb_shape_query_extents_reply_t> extent(
            asked[i].extents ? xcb_shape_query_extents_reply(xcb, *asked[i].extents, nullptr) : nullptr);
        XcbReply<xcb_shape_get_rectangles_reply_t> shape(
            asked[i].shape ? xcb_shape_get_rectangles_reply(xcb, *asked[i].shape, nullptr) : nullptr);
        if (refused) {
            window.pixmap = XCB_NONE;
            readable = readable && window.window == topmost && window.outer.contains(rootRect);
            continue;
        }
        if (window.format == XCB_NONE) {
            readable = false;
            continue;
        }
        if (opacity && opacity->format == 32 && xcb_get_property_value_length(opacity.get()) >= 4) {
            window.opacity = *static_cast<const uint32_t *>(xcb_get_property_value(opacity.get()));
        }
        window.shaped = extent && extent->bounding_shaped;
        if (window.shaped) {
            if (!shape) {
                readable = false;
                continue;
            }
            // The shape lies relative to the window's inside corner, and may take in its border.
            const QPoint origin = window.outer.topLeft() + QPoint(window.border, window.border);
            const xcb_rectangle_t *rectangles = xcb_shape_get_rectangles_rectangles(shape.get());
            for (int r = 0; r < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++r) {
                window.shape += QRect(rectangles[r].x, rectangles[r].y, rectangles[r].width, rectangles[r].height)
                                    .translated(origin);
            }
        }
        window.picture = xcb_generate_id(xcb);
        xcb_render_create_picture(xcb, window.picture, window.pixmap, window.format, 0, nullptr);
    }
    if (!readable) {
        if (tile != XCB_NONE) {
            xcb_render_free_picture(xcb, tile);
        }
        freePainted(xcb, painted);
        return std::nullopt;
    }

    std::vector<Part> parts;
    for (const QRect &area : areas) {
        Part part = makePart(xcb, screen, server.rootFormat, area);
        paintBackground(xcb, tile, part);
        for (const Painted &window : painted) {
            if (window.picture != XCB_NONE) {
                paintWindow(xcb, server, part, window);
            }
        }
        parts.push_back(part);
    }
    if (tile != XCB_NONE) {
        xcb_render_free_picture(xcb, tile);
    }
    freePainted(xcb, painted);
    if (!agreeWithTheScreen(xcb, root, parts, shown)) {
        freeParts(xcb, parts);
        return std::nullopt;
    }
    return parts;
}

} // namespace XcbBackdrop
