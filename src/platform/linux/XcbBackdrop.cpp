/*
 * Builds a picture of what lies beneath our own windows on an X screen and paints it with Render.
 * list() reads the root's viewable InputOutput children bottom to top, notes where ours stand in
 * that stack and where ours show inside other top-level windows, and picks the first desktop
 * background pixmap that still exists. name() then asks Composite for each listed window's pixmap,
 * its opacity and its shape. paint() composes background and windows into a target covering an
 * area of root coordinates. prepare() runs list() and name(), listUncomposited() only list().
 */
#include "platform/linux/XcbBackdrop.h"

#include "platform/linux/XcbRectangles.h"
#include "platform/linux/XcbReply.h"

#include <QSet>

#include <map>
#include <utility>
#include <xcb/composite.h>
#include <xcb/shape.h>

namespace {

// The full value of the opacity property (m_facts.opacityAtom); any other value makes a window
// translucent.
constexpr uint32_t opaqueWindow = 0xffffffff;

// Clip rectangles count from the picture's own corner (origin 0,0), so callers pass regions
// already moved into the target's coordinates.
void setClip(xcb_connection_t *xcb, xcb_render_picture_t picture, const QRegion &region)
{
    const std::vector<xcb_rectangle_t> rectangles = xcbRectangles(region);
    xcb_render_set_picture_clip_rectangles(
        xcb, picture, 0, 0, static_cast<uint32_t>(rectangles.size()), rectangles.data());
}

void clearClip(xcb_connection_t *xcb, xcb_render_picture_t picture)
{
    const uint32_t none = XCB_NONE;
    // A clip mask of None removes the clip setClip() set, so later draws on the picture reach all
    // of it.
    xcb_render_change_picture(xcb, picture, XCB_RENDER_CP_CLIP_MASK, &none);
}

// Which top-level window holds each of ours, asked a level at a time (window managers nest a client a frame or two
// deep): ours that are top-level themselves, and where ours show inside other programs' top-level windows.
struct Holders {
    QSet<xcb_window_t> ours;
    std::map<xcb_window_t, QRegion> oursInside;
};

Holders findHolders(xcb_connection_t *xcb, xcb_window_t root, const std::vector<XcbBackdrop::LeftOut> &leftOut)
{
    Holders holders;
    std::vector<std::pair<xcb_window_t, QRegion>> pending;
    pending.reserve(leftOut.size());
    for (const XcbBackdrop::LeftOut &window : leftOut) {
        pending.emplace_back(window.window, window.shown);
    }
    // Each level is one round trip: every query of a level is sent before any reply is read. Eight
    // levels bound the walk, and a window still pending after them is in neither set.
    for (int depth = 0; depth < 8 && !pending.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(pending.size());
        for (const auto &[window, shown] : pending) {
            cookies.push_back(xcb_query_tree(xcb, window));
        }
        std::vector<std::pair<xcb_window_t, QRegion>> parents;
        for (size_t i = 0; i < pending.size(); ++i) {
            XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(xcb, cookies[i], nullptr));
            if (!tree || tree->parent == XCB_WINDOW_NONE) {
                continue; // gone
            }
            const auto &[window, shown] = pending[i];
            // A window whose parent is the root is top-level: at depth 0 it is one of ours, later
            // it holds one of ours. Example: our window W in frame F, F a child of the root; depth
            // 0 queues F with W's shown region, and depth 1 adds that region to oursInside[F].
            if (tree->parent != root) {
                parents.emplace_back(tree->parent, shown);
            } else if (depth == 0) {
                holders.ours.insert(window);
            } else {
                holders.oursInside[window] += shown;
            }
        }
        pending = std::move(parents);
    }
    return holders;
}

} // namespace

XcbBackdrop::XcbBackdrop(xcb_connection_t *xcb, const XcbServerFacts &facts, bool composited)
    : m_xcb(xcb)
    , m_facts(facts)
    , m_composited(composited)
{
}

XcbBackdrop::~XcbBackdrop()
{
    for (const Painted &window : m_windows) {
        if (window.picture != XCB_NONE) {
            xcb_render_free_picture(m_xcb, window.picture);
        }
        if (window.pixmap != XCB_NONE) {
            xcb_free_pixmap(m_xcb, window.pixmap);
        }
    }
    if (m_tile != XCB_NONE) {
        xcb_render_free_picture(m_xcb, m_tile);
    }
    // Flushed so that the free requests reach the server even when nothing else is sent on this
    // connection.
    xcb_flush(m_xcb);
}

std::unique_ptr<XcbBackdrop> XcbBackdrop::prepare(
    xcb_connection_t *xcb, const XcbServerFacts &facts, const std::vector<LeftOut> &leftOut)
{
    // The Composite extension and Render fills are both needed; without them nothing is built and
    // the caller gets null.
    if (!facts.composite || !facts.renderFills) {
        return nullptr;
    }
    std::unique_ptr<XcbBackdrop> backdrop(new XcbBackdrop(xcb, facts, true));
    // A listing without a root tree, or any window that shows but cannot be read, makes the whole
    // backdrop unusable.
    if (!backdrop->list(leftOut, std::nullopt) || !backdrop->name()) {
        return nullptr;
    }
    return backdrop;
}

std::unique_ptr<XcbBackdrop> XcbBackdrop::listUncomposited(
    xcb_connection_t *xcb, const XcbServerFacts &facts, const std::vector<LeftOut> &leftOut, const QRegion &within)
{
    if (!facts.composite || !facts.renderFills) {
        return nullptr;
    }
    std::unique_ptr<XcbBackdrop> backdrop(new XcbBackdrop(xcb, facts, false));
    if (!backdrop->list(leftOut, within)) {
        return nullptr;
    }
    return backdrop;
}

// The server is asked in two rounds, each answered before the next is sent: what the root holds and where our
// windows lie in the tree; the top-level windows.
bool XcbBackdrop::list(const std::vector<LeftOut> &leftOut, const std::optional<QRegion> &within)
{
    xcb_connection_t *const xcb = m_xcb;
    const xcb_window_t root = m_facts.screen->root;
    const QRect rootRect(0, 0, m_facts.screen->width_in_pixels, m_facts.screen->height_in_pixels);
    std::vector<xcb_get_property_cookie_t> backgroundNames;
    // Only composited backdrops look up the background, asking for one item of type PIXMAP under
    // each named root property.
    if (m_composited) {
        for (const xcb_atom_t property : m_facts.rootPixmapAtoms) {
            if (property != XCB_NONE) {
                backgroundNames.push_back(xcb_get_property(xcb, 0, root, property, XCB_ATOM_PIXMAP, 0, 1));
            }
        }
    }
    // The root query is sent before the holder walk, so its reply comes back during the walk's
    // first round trip.
    const xcb_query_tree_cookie_t rootTree = xcb_query_tree(xcb, root);
    const Holders holders = findHolders(xcb, root, leftOut);

    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(xcb, rootTree, nullptr));
    const xcb_window_t *children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
    const int childCount = tree ? xcb_query_tree_children_length(tree.get()) : 0;
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    attributeCookies.reserve(size_t(childCount));
    geometryCookies.reserve(size_t(childCount));
    // All attribute and geometry requests go out before any reply is read; the children come in
    // stacking order, bottom first.
    for (int i = 0; i < childCount; ++i) {
        attributeCookies.push_back(xcb_get_window_attributes(xcb, children[i]));
        geometryCookies.push_back(xcb_get_geometry(xcb, children[i]));
    }
    // The desktop background: the pixmap the desktop names, tiled from the root's origin; a name may outlive its
    // pixmap, and compositors then take the next, or grey.
    std::vector<std::pair<xcb_render_picture_t, xcb_void_cookie_t>> tiles;
    for (const xcb_get_property_cookie_t cookie : backgroundNames) {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(xcb, cookie, nullptr));
        // A background name counts only as a single 32-bit value; anything else is skipped.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) {
            continue;
        }
        const xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t *>(xcb_get_property_value(reply.get()));
        const xcb_render_picture_t tile = xcb_generate_id(xcb);
        const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
        // Checked, so that a name whose pixmap is gone shows up as an error on this cookie, read
        // only after the window replies.
        tiles.emplace_back(tile,
            xcb_render_create_picture_checked(xcb, tile, pixmap, m_facts.rootFormat, XCB_RENDER_CP_REPEAT, &repeat));
    }

    std::map<xcb_window_t, QRegion> shownOfOurs;
    for (const LeftOut &window : leftOut) {
        shownOfOurs[window.window] += window.shown;
    }
    for (int i = 0; i < childCount; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(xcb, attributeCookies[size_t(i)], nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(xcb, geometryCookies[size_t(i)], nullptr));
        // A failed reply means the window went away; unmapped, unviewable and InputOnly windows
        // show nothing either.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        const int border = geometry->border_width;
        // The geometry's x and y are the border's outer corner, so the size grows by twice the
        // border: 100x50 with border 2 gives 104x54.
        const QRect outer(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        // Ends as the last viewable child, the top of the stack, whether ours or not.
        m_topmost = children[i];
        if (holders.ours.contains(children[i])) {
            // Ours are not painted; each records its shown region and how many painted windows lie
            // below it, which places it in the stack for beneathOurs().
            m_oursAbove.emplace_back(shownOfOurs[children[i]], m_windows.size());
            continue;
        }
        if (!rootRect.intersects(outer) || (within && !within->intersects(outer))) {
            continue;
        }
        Painted window;
        window.window = children[i];
        window.outer = outer;
        window.border = border;
        // Stays None for a visual Render has no format for, and name() then refuses the backdrop
        // unless the window's pixmap was refused.
        window.format = m_facts.formatOfVisual.value(attributes->visual, XCB_NONE);
        if (const auto inside = holders.oursInside.find(window.window); inside != holders.oursInside.end()) {
            window.ours = inside->second;
        }
        m_windows.push_back(std::move(window));
    }
    for (const auto &[tile, made] : tiles) {
        // Of the names whose pictures were made without error, the first wins; the pictures of the
        // later ones are freed.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(xcb, made));
        if (error) {
            continue;
        }
        if (m_tile == XCB_NONE) {
            m_tile = tile;
        } else {
            xcb_render_free_picture(xcb, tile);
        }
    }
    // Only a missing root tree fails the listing; children or backgrounds that went away meanwhile
    // do not.
    return tree != nullptr;
}

std::vector<XcbBackdrop::Beneath> XcbBackdrop::beneathOurs() const
{
    // From the top down: what windows of ours cover so far, and what other programs' windows do.
    std::vector<Beneath> beneath(m_windows.size());
    QRegion ours;
    QRegion others;
    auto oursAbove = m_oursAbove.rbegin();
    for (size_t i = m_windows.size(); i-- > 0;) {
        // m_oursAbove is in stacking order with counts of painted windows below, so walking it
        // backwards brings each of ours in just above the windows it covers. Example: an entry
        // with count 2 is added when i reaches 1, so it covers windows 0 and 1 but not 2.
        for (; oursAbove != m_oursAbove.rend() && oursAbove->second > i; ++oursAbove) {
            // Of ours, only what no other program's window already passed covers counts.
            ours += oursAbove->first - others;
        }
        const Painted &window = m_windows[i];
        // The corner given is the window's inside corner, past its border; the region is what ours
        // cover of it, less what others above it cover.
        beneath[i] = { window.window, window.outer.topLeft() + QPoint(window.border, window.border),
            (ours & window.outer) - others };
        // A window of ours inside this one lies over what is beneath it, not over this window's own pixels.
        ours += window.ours - others;
        // This window hides everything below it, except where ours show inside it.
        others += QRegion(window.outer) - window.ours;
    }
    return beneath;
}

// Their pixels off the screen, opacity and shape, asked in one go. A window the compositor does not keep off the
// screen cannot be read so: the topmost, covering the whole screen, is the compositor's own canvas (it paints
// everything there); any other cannot be composed.
bool XcbBackdrop::name()
{
    xcb_connection_t *const xcb = m_xcb;
    const QRect rootRect(0, 0, m_facts.screen->width_in_pixels, m_facts.screen->height_in_pixels);
    struct Asked {
        xcb_void_cookie_t named;
        xcb_get_property_cookie_t opacity;
        std::optional<xcb_shape_query_extents_cookie_t> extents;
        std::optional<xcb_shape_get_rectangles_cookie_t> shape;
    };
    std::vector<Asked> asked;
    asked.reserve(m_windows.size());
    for (Painted &window : m_windows) {
        // The id is made before Composite is asked to name the pixmap, and dropped again if the
        // request is refused.
        window.pixmap = xcb_generate_id(xcb);
        Asked question { xcb_composite_name_window_pixmap_checked(xcb, window.window, window.pixmap),
            xcb_get_property(xcb, 0, window.window, m_facts.opacityAtom, XCB_ATOM_CARDINAL, 0, 1), std::nullopt,
            std::nullopt };
        if (m_facts.shape) {
            // Asked of every window at once, so that no round follows for the shaped ones.
            question.extents = xcb_shape_query_extents(xcb, window.window);
            question.shape = xcb_shape_get_rectangles(xcb, window.window, XCB_SHAPE_SK_BOUNDING);
        }
        asked.push_back(question);
    }
    bool readable = true;
    // Windows whose pixels were refused, asked once more whether they are still on the screen.
    std::vector<xcb_get_window_attributes_cookie_t> refusedWindows;
    for (size_t i = 0; i < m_windows.size(); ++i) {
        Painted &window = m_windows[i];
        XcbReply<xcb_generic_error_t> refused(xcb_request_check(xcb, asked[i].named));
        XcbReply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(xcb, asked[i].opacity, nullptr));
        XcbReply<xcb_shape_query_extents_reply_t> extents(
            asked[i].extents ? xcb_shape_query_extents_reply(xcb, *asked[i].extents, nullptr) : nullptr);
        XcbReply<xcb_shape_get_rectangles_reply_t> shape(
            asked[i].shape ? xcb_shape_get_rectangles_reply(xcb, *asked[i].shape, nullptr) : nullptr);
        if (refused) {
            window.pixmap = XCB_NONE;
            // A refusal is let pass for the topmost window covering the whole screen when
            // composited. Any other refused window is asked again below and fails the backdrop if
            // it still shows.
            if (!m_composited || window.window != m_topmost || !window.outer.contains(rootRect)) {
                refusedWindows.push_back(xcb_get_window_attributes(xcb, window.window));
            }
            continue;
        }
        if (window.format == XCB_NONE) {
            readable = false;
            continue;
        }
        // Opacity is taken only when composited and only as a 32-bit value; a window without it
        // keeps no opacity.
        if (m_composited && opacity && opacity->format == 32 && xcb_get_property_value_length(opacity.get()) >= 4) {
            window.opacity = *static_cast<const uint32_t *>(xcb_get_property_value(opacity.get()));
        }
        window.visible = QRegion(window.outer);
        // A bounding-shaped window shows only inside its shape; if the shape's rectangles could
        // not be read, the backdrop is refused.
        if (extents && extents->bounding_shaped) {
            if (!shape) {
                readable = false;
                continue;
            }
            // The shape lies relative to the window's inside corner, and may take in its border.
            const QPoint origin = window.outer.topLeft() + QPoint(window.border, window.border);
            const xcb_rectangle_t *rectangles = xcb_shape_get_rectangles_rectangles(shape.get());
            QRegion shaped;
            // Example: a shape rectangle at 0,0 of a window whose outer corner is 100,50 and
            // border 2 lands at 102,52 on the root.
            for (int r = 0; r < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++r) {
                shaped += QRect(rectangles[r].x, rectangles[r].y, rectangles[r].width, rectangles[r].height)
                              .translated(origin);
            }
            window.visible &= shaped;
        }
        // Where ours show inside this window its pixels are not painted.
        window.visible -= window.ours;
        window.visible &= rootRect;
        const bool translucent = window.opacity.has_value() && *window.opacity != opaqueWindow;
        // Without a compositor the server copies a window's pixels to the screen as they are.
        window.opaque = !m_composited || (!translucent && !m_facts.formatsWithAlpha.contains(window.format));
        window.picture = xcb_generate_id(xcb);
        // The named pixmap holds the window with its border, so it lines up with outer.
        xcb_render_create_picture(xcb, window.picture, window.pixmap, window.format, 0, nullptr);
    }
    for (const xcb_get_window_attributes_cookie_t cookie : refusedWindows) {
        // One that closed or went away since the windows were listed shows nothing: it is left out.
        XcbReply<xcb_get_window_attributes_reply_t> now(xcb_get_window_attributes_reply(xcb, cookie, nullptr));
        if (now && now->map_state == XCB_MAP_STATE_VIEWABLE) {
            readable = false;
        }
    }
    return readable;
}

void XcbBackdrop::paint(xcb_render_picture_t target, const QRect &area) const
{
    // Top to bottom, each window is painted where nothing opaque above it hides it; the background where no opaque
    // window does.
    std::vector<QRegion> where(m_windows.size());
    QRegion hidden;
    for (size_t i = m_windows.size(); i-- > 0;) {
        const Painted &window = m_windows[i];
        if (window.picture == XCB_NONE) {
            continue;
        }
        const QRegion visible = window.visible & area;
        where[i] = visible - hidden;
        if (window.opaque) {
            hidden += visible;
        }
    }
    const QRect root(0, 0, m_facts.screen->width_in_pixels, m_facts.screen->height_in_pixels);
    // The background goes only where no opaque window hides it, and only inside the root.
    paintBackground(target, area, QRegion(area & root) - hidden);
    // A display reaching past the root window: the part beyond stays black.
    const QRegion beyond = QRegion(area) - QRegion(root);
    if (!beyond.isEmpty()) {
        setClip(m_xcb, target, beyond.translated(-area.topLeft()));
        const xcb_render_color_t black { 0, 0, 0, 0xffff };
        const xcb_rectangle_t whole { 0, 0, static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()) };
        xcb_render_fill_rectangles(m_xcb, XCB_RENDER_PICT_OP_SRC, target, black, 1, &whole);
        clearClip(m_xcb, target);
    }
    // Windows go bottom to top, so each translucent one blends over what lies below it.
    for (size_t i = 0; i < m_windows.size(); ++i) {
        if (!where[i].isEmpty()) {
            paintWindow(target, area, m_windows[i], where[i]);
        }
    }
}

void XcbBackdrop::paintBackground(xcb_render_picture_t target, const QRect &area, const QRegion &where) const
{
    if (where.isEmpty()) {
        return;
    }
    // From `picture`, whose first pixel lies at `origin` of the root, over `here` (pixels of the target).
    const auto copy = [&](xcb_render_picture_t picture, QPoint origin, const QRegion &here) {
        const QRect bounds = here.boundingRect();
        setClip(m_xcb, target, here);
        // source counts in the picture's pixels: the root point under bounds' corner, less the
        // picture's origin. Example: area at 100,100, bounds at 0,0 and a tile at the root's
        // origin read from 100,100.
        const QPoint source = bounds.topLeft() + area.topLeft() - origin;
        xcb_render_composite(m_xcb, XCB_RENDER_PICT_OP_SRC, picture, XCB_NONE, target, static_cast<int16_t>(source.x()),
            static_cast<int16_t>(source.y()), 0, 0, static_cast<int16_t>(bounds.x()), static_cast<int16_t>(bounds.y()),
            static_cast<uint16_t>(bounds.width()), static_cast<uint16_t>(bounds.height()));
    };
    const QRegion onTarget = where.translated(-area.topLeft());
    // Background parts, when there are any, are used instead of the tile; grey is the last choice.
    if (!m_background.empty()) {
        for (const auto &[part, picture] : m_background) {
            if (const QRegion here = onTarget & part.translated(-area.topLeft()); !here.isEmpty()) {
                copy(picture, part.topLeft(), here);
            }
        }
    } else if (m_tile != XCB_NONE) {
        copy(m_tile, QPoint(), onTarget);
    } else {
        setClip(m_xcb, target, onTarget);
        const xcb_render_color_t grey { 0x8080, 0x8080, 0x8080, 0xffff };
        // The fill covers the bounding rectangle, and the clip keeps it inside the region.
        const xcb_rectangle_t rectangle = xcbRect(onTarget.boundingRect());
        xcb_render_fill_rectangles(m_xcb, XCB_RENDER_PICT_OP_SRC, target, grey, 1, &rectangle);
    }
    clearClip(m_xcb, target);
}

void XcbBackdrop::paintWindow(
    xcb_render_picture_t target, const QRect &area, const Painted &window, const QRegion &where) const
{
    const QRegion onTarget = where.translated(-area.topLeft());
    const QRect bounds = onTarget.boundingRect();
    xcb_render_picture_t mask = XCB_NONE;
    const bool translucent = window.opacity.has_value() && *window.opacity != opaqueWindow;
    if (translucent) {
        mask = xcb_generate_id(m_xcb);
        // The top half of the 32-bit opacity becomes Render's 16-bit alpha: 0x80000000 gives
        // 0x8000, half opacity.
        const xcb_render_color_t alpha { 0, 0, 0, static_cast<uint16_t>(*window.opacity >> 16) };
        xcb_render_create_solid_fill(m_xcb, mask, alpha);
    }
    // One rectangle needs no clip: the composite is already limited to bounds.
    const bool clipped = onTarget.rectCount() != 1;
    if (clipped) {
        setClip(m_xcb, target, onTarget);
    }
    // The window's own pixel under bounds' corner, counted from its outer corner, as its pixmap is
    // laid out.
    const QPoint source = bounds.topLeft() + area.topLeft() - window.outer.topLeft();
    // Opaque windows are copied as they are; others are blended over what is already painted.
    xcb_render_composite(m_xcb, window.opaque ? XCB_RENDER_PICT_OP_SRC : XCB_RENDER_PICT_OP_OVER, window.picture, mask,
        target, static_cast<int16_t>(source.x()), static_cast<int16_t>(source.y()), 0, 0,
        static_cast<int16_t>(bounds.x()), static_cast<int16_t>(bounds.y()), static_cast<uint16_t>(bounds.width()),
        static_cast<uint16_t>(bounds.height()));
    if (clipped) {
        clearClip(m_xcb, target);
    }
    if (mask != XCB_NONE) {
        xcb_render_free_picture(m_xcb, mask);
    }
}
