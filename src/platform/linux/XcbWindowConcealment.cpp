#include "platform/linux/XcbWindowConcealment.h"

#include "core/Log.h"
#include "platform/linux/X11GrabConnection.h"
#include "platform/linux/XcbRectangles.h"
#include "platform/linux/XcbServerHold.h"

#include <algorithm>
#include <cstdlib>

namespace {

xcb_gcontext_t plainGc(xcb_connection_t *xcb, xcb_drawable_t drawable, bool includeInferiors)
{
    const xcb_gcontext_t gc = xcb_generate_id(xcb);
    const uint32_t values[] = { includeInferiors ? uint32_t(XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS) : 0u, 0 };
    // No exposure events: the grabber reads no events but the damage it watches.
    xcb_create_gc(xcb, gc, drawable, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    return gc;
}

void copyArea(xcb_connection_t *xcb, xcb_drawable_t from, xcb_drawable_t to, xcb_gcontext_t gc, QPoint source,
    QPoint destination, QSize size)
{
    xcb_copy_area(xcb, from, to, gc, static_cast<int16_t>(source.x()), static_cast<int16_t>(source.y()),
        static_cast<int16_t>(destination.x()), static_cast<int16_t>(destination.y()),
        static_cast<uint16_t>(size.width()), static_cast<uint16_t>(size.height()));
}

} // namespace

XcbWindowConcealment::XcbWindowConcealment(X11GrabConnection &connection)
    : m_connection(connection)
{
}

XcbWindowConcealment::~XcbWindowConcealment()
{
    restore();
    stopWatchingDamage();
    xcb_connection_t *const xcb = m_connection.xcb();
    freeKeptParts(xcb, m_kept);
    xcb_flush(xcb);
}

std::optional<uint32_t> XcbWindowConcealment::opacityValue(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4) {
        return std::nullopt;
    }
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply));
}

bool XcbWindowConcealment::conceal(const std::vector<Window> &own, bool compositing)
{
    const XcbServerFacts &facts = m_connection.facts();
    if (!facts.shape) {
        Log::warning(QStringLiteral("⚠️ Pemo: the X server has no SHAPE extension; our windows stay in the "
                                    "screenshots"));
        return false;
    }
    xcb_connection_t *const xcb = m_connection.xcb();
    const QRect rootRect = m_connection.rootRect();
    const QRegion overTheRoot = compositing ? QRegion() : overTheRootAlone(own);
    startWatchingDamage();
    // The shapes of the shaped windows are asked in one go.
    std::vector<std::optional<xcb_shape_get_rectangles_cookie_t>> shapes;
    shapes.reserve(own.size());
    for (const Window &window : own) {
        shapes.push_back(window.extents && window.extents->bounding_shaped
                ? std::optional(xcb_shape_get_rectangles(xcb, window.window, XCB_SHAPE_SK_BOUNDING))
                : std::nullopt);
    }
    for (size_t i = 0; i < own.size(); ++i) {
        const Window &window = own[i];
        XcbReply<xcb_shape_get_rectangles_reply_t> shape(
            shapes[i] ? xcb_shape_get_rectangles_reply(xcb, *shapes[i], nullptr) : nullptr);
        const xcb_get_geometry_reply_t &geometry = *window.geometry;
        const QPoint origin(window.position->dst_x, window.position->dst_y);
        const std::optional<uint32_t> opacity = opacityValue(window.opacity.get());
        if (window.paintedPart && compositing && geometry.depth == 32) {
            if (opacity == 0u || clearPart(window.window, *window.paintedPart, geometry, origin)) {
                continue; // invisible already, or its painted part is cleared
            }
        }
        Concealed concealed;
        concealed.window = window.window;
        concealed.wasShaped = shapes[i].has_value();
        concealed.opacity = opacity;
        QRegion covered(0, 0, geometry.width, geometry.height);
        if (concealed.wasShaped) {
            if (!shape) {
                continue; // gone
            }
            concealed.ordering = shape->ordering;
            const xcb_rectangle_t *rectangles = xcb_shape_get_rectangles_rectangles(shape.get());
            concealed.rectangles.assign(
                rectangles, rectangles + xcb_shape_get_rectangles_rectangles_length(shape.get()));
            QRegion shaped;
            for (const xcb_rectangle_t &r : concealed.rectangles) {
                shaped += QRect(r.x, r.y, r.width, r.height);
            }
            covered &= shaped;
        }
        if (facts.opacityAtom != XCB_NONE) {
            // A compositor paints from the window's own pixmap and may not follow shape changes; a fully transparent
            // window is one it leaves out for certain.
            const uint32_t transparent = 0;
            xcb_change_property(
                xcb, XCB_PROP_MODE_REPLACE, window.window, facts.opacityAtom, XCB_ATOM_CARDINAL, 32, 1, &transparent);
            if (concealed.opacity == 0u) {
                covered = QRegion(); // invisible already: nothing beneath changes
            }
        }
        if (!compositing && !covered.isEmpty()) {
            // Nothing keeps an uncomposited window's pixels while it is shaped away: its own picture becomes its
            // background, which the server paints the moment the shape is back.
            concealed.picture = copyOf(window.window, QRect(0, 0, geometry.width, geometry.height), geometry.depth);
            xcb_change_window_attributes(xcb, window.window, XCB_CW_BACK_PIXMAP, &concealed.picture);
        }
        xcb_shape_rectangles(
            xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window.window, 0, 0, 0, nullptr);
        concealed.covered = covered.translated(origin).boundingRect() & rootRect;
        m_uncovered += covered.translated(origin);
        m_concealed.push_back(std::move(concealed));
    }
    m_uncovered &= rootRect;
    m_connection.sync();
    if (!compositing) {
        // What the server painted while it took our windows away is the windows' backgrounds beneath, not yet what
        // their programs show there; but the root's own background is all the root shows.
        m_connection.discardEvents();
        m_repainted = m_uncovered & overTheRoot;
    }
    return !m_concealed.empty();
}

// Where nothing but the root window lies beneath our windows: no other program's top-level window.
QRegion XcbWindowConcealment::overTheRootAlone(const std::vector<Window> &own)
{
    xcb_connection_t *const xcb = m_connection.xcb();
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, m_connection.root()), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> asked;
    asked.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        asked.emplace_back(xcb_get_window_attributes(xcb, children[i]), xcb_get_geometry(xcb, children[i]));
    }
    QRegion windows;
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(xcb, asked[size_t(i)].first, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(xcb, asked[size_t(i)].second, nullptr));
        const bool ours
            = std::any_of(own.begin(), own.end(), [&](const Window &window) { return window.window == children[i]; });
        if (!attributes || !geometry || ours || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        const int border = geometry->border_width;
        windows += QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    }
    return QRegion(m_connection.rootRect()) - windows;
}

// A copy of `rect` of the window (window pixels) as the server holds it, in a pixmap of the window's depth.
xcb_pixmap_t XcbWindowConcealment::copyOf(xcb_window_t window, const QRect &rect, uint8_t depth)
{
    xcb_connection_t *const xcb = m_connection.xcb();
    const xcb_pixmap_t pixmap = xcb_generate_id(xcb);
    xcb_create_pixmap(
        xcb, depth, pixmap, window, static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()));
    const xcb_gcontext_t gc = plainGc(xcb, window, true);
    copyArea(xcb, window, pixmap, gc, rect.topLeft(), QPoint(), rect.size());
    xcb_free_gc(xcb, gc);
    return pixmap;
}

void XcbWindowConcealment::copyBack(xcb_pixmap_t picture, xcb_window_t window, const QRect &rect)
{
    xcb_connection_t *const xcb = m_connection.xcb();
    const xcb_gcontext_t gc = plainGc(xcb, window, false);
    copyArea(xcb, picture, window, gc, QPoint(), rect.topLeft(), rect.size());
    xcb_free_gc(xcb, gc);
}

// Clears the painted part of a composited translucent window to fully transparent pixels and keeps what was there,
// so that the compositor repaints that square alone. False when it cannot be done that way: the whole window is
// concealed then.
bool XcbWindowConcealment::clearPart(
    xcb_window_t window, const QRect &paintedPart, const xcb_get_geometry_reply_t &geometry, QPoint origin)
{
    xcb_connection_t *const xcb = m_connection.xcb();
    const QRect part = paintedPart.intersected(QRect(0, 0, geometry.width, geometry.height));
    if (part.isEmpty()) {
        return true; // nothing painted: nothing shows
    }
    // A composited window's pixels are its own, whatever covers it on screen.
    Concealed concealed;
    concealed.window = window;
    concealed.part = part;
    concealed.picture = copyOf(window, part, geometry.depth);
    concealed.covered = part.translated(origin) & m_connection.rootRect();
    const xcb_gcontext_t gc = xcb_generate_id(xcb);
    const uint32_t values[] = { 0, 0 }; // transparent, and no exposure events
    xcb_create_gc(xcb, gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    const xcb_rectangle_t rectangle = xcbRect(part);
    xcb_poly_fill_rectangle(xcb, window, gc, 1, &rectangle);
    xcb_free_gc(xcb, gc);
    m_concealed.push_back(std::move(concealed));
    m_uncovered += part.translated(origin);
    return true;
}

// Whatever is drawn on the screen from now on is reported, our own changes included.
void XcbWindowConcealment::startWatchingDamage()
{
    const XcbServerFacts &facts = m_connection.facts();
    if (!facts.damage || m_damage != 0) {
        return;
    }
    // Events left over from an earlier capture (or errors of windows gone meanwhile) are stale.
    m_connection.discardEvents();
    xcb_connection_t *const xcb = m_connection.xcb();
    m_damage = xcb_generate_id(xcb);
    xcb_damage_create(xcb, m_damage, m_connection.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // Drawing the server did before our windows change (a compositor's frame still on its way) is not the repaint
    // we wait for.
    m_connection.sync();
    m_connection.discardEvents();
}

void XcbWindowConcealment::stopWatchingDamage()
{
    if (m_damage == 0) {
        return;
    }
    xcb_damage_destroy(m_connection.xcb(), m_damage);
    xcb_flush(m_connection.xcb());
    m_damage = 0;
}

bool XcbWindowConcealment::waitForRepaint(std::chrono::milliseconds limit)
{
    if (m_damage == 0) {
        return false;
    }
    QRegion repainted = m_repainted;
    m_connection.watchDamage(
        limit,
        [&](const xcb_damage_notify_event_t &notify) {
            if (notify.damage == m_damage) {
                repainted += QRect(notify.area.x, notify.area.y, notify.area.width, notify.area.height);
            }
        },
        [&] { return (m_uncovered - repainted).isEmpty(); });
    stopWatchingDamage();
    return true;
}

// What the screen shows where our windows were concealed, kept for the pictures. The root is read with what lies on
// it, whichever window draws there.
void XcbWindowConcealment::keepWhatLiesBeneath()
{
    std::vector<QRect> areas;
    for (const Concealed &concealed : m_concealed) {
        if (!concealed.covered.isEmpty()) {
            areas.push_back(concealed.covered);
        }
    }
    xcb_connection_t *const xcb = m_connection.xcb();
    const XcbServerFacts &facts = m_connection.facts();
    const xcb_gcontext_t gc = plainGc(xcb, m_connection.root(), true);
    for (const QRect &area : keptAreas(areas, m_connection.rootRect())) {
        const XcbKeptPart part = makeKeptPart(xcb, facts, area);
        copyArea(xcb, m_connection.root(), part.pixmap, gc, area.topLeft(), QPoint(), area.size());
        m_kept.push_back(part);
    }
    xcb_free_gc(xcb, gc);
}

void XcbWindowConcealment::restore(const std::function<void()> &meanwhile)
{
    if (m_concealed.empty()) {
        return;
    }
    xcb_connection_t *const xcb = m_connection.xcb();
    const xcb_atom_t opacityAtom = m_connection.facts().opacityAtom;
    // The opacity each window has now is asked before the server is held: nothing waits for an answer meanwhile.
    std::vector<std::optional<uint32_t>> opacityNow(m_concealed.size());
    if (opacityAtom != XCB_NONE) {
        std::vector<xcb_get_property_cookie_t> asked;
        asked.reserve(m_concealed.size());
        for (const Concealed &concealed : m_concealed) {
            asked.push_back(xcb_get_property(xcb, 0, concealed.window, opacityAtom, XCB_ATOM_CARDINAL, 0, 1));
        }
        for (size_t i = 0; i < asked.size(); ++i) {
            XcbReply<xcb_get_property_reply_t> now(xcb_get_property_reply(xcb, asked[i], nullptr));
            opacityNow[i] = opacityValue(now.get());
        }
    }
    {
        const XcbServerHold hold(xcb);
        keepWhatLiesBeneath();
        putBack(opacityNow);
        if (meanwhile) {
            meanwhile();
        }
    }
    // The windows are on the screen again when this returns.
    m_connection.sync();
}

// Puts the concealed windows back as they were; `opacityNow` is what each has now, asked beforehand.
void XcbWindowConcealment::putBack(const std::vector<std::optional<uint32_t>> &opacityNow)
{
    xcb_connection_t *const xcb = m_connection.xcb();
    const xcb_atom_t opacityAtom = m_connection.facts().opacityAtom;
    for (size_t i = 0; i < m_concealed.size(); ++i) {
        const Concealed &concealed = m_concealed[i];
        if (concealed.part) {
            copyBack(concealed.picture, concealed.window, *concealed.part);
            xcb_free_pixmap(xcb, concealed.picture);
            continue;
        }
        if (concealed.wasShaped) {
            xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, concealed.ordering, concealed.window, 0,
                0, static_cast<uint32_t>(concealed.rectangles.size()), concealed.rectangles.data());
        } else {
            xcb_shape_mask(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, concealed.window, 0, 0, XCB_NONE);
        }
        if (concealed.picture != XCB_NONE) {
            // Painted with the shape; the toolkit's windows have no background of their own otherwise.
            const uint32_t none = XCB_BACK_PIXMAP_NONE;
            xcb_change_window_attributes(xcb, concealed.window, XCB_CW_BACK_PIXMAP, &none);
            xcb_free_pixmap(xcb, concealed.picture);
        }
        if (opacityAtom == XCB_NONE || opacityNow[i] != 0u) {
            continue; // the window's owner set a new opacity meanwhile: it stands
        }
        if (concealed.opacity) {
            const uint32_t opacity = *concealed.opacity;
            xcb_change_property(
                xcb, XCB_PROP_MODE_REPLACE, concealed.window, opacityAtom, XCB_ATOM_CARDINAL, 32, 1, &opacity);
        } else {
            xcb_delete_property(xcb, concealed.window, opacityAtom);
        }
    }
    m_concealed.clear();
    m_uncovered = QRegion();
    m_repainted = QRegion();
}
