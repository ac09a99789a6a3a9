/*
 * Tells whether a compositing manager runs by watching the owner of the screen's _NET_WM_CM_S
 * selection over a private XCB connection. The window changes, by contrast, go over the toolkit's
 * own connection. The first call of isCompositingActive opens the private connection. From then
 * on, readEvents turns each XFixes selection-notify event into setActive, which logs and signals
 * only real changes. Without a toolkit X11 connection, nothing is watched, m_active keeps its
 * initial true, and the window methods do nothing on the X side.
 */
#include "platform/linux/X11CompositingDetector.h"

#include "core/Log.h"
#include "platform/linux/XcbConnection.h"
#include "platform/linux/XcbRectangles.h"
#include "platform/linux/XcbReply.h"
#include "platform/linux/XcbServerHold.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScopeGuard>

#include <vector>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace {

// The toolkit's own connection, which its windows' requests go through; none off X11.
xcb_connection_t *toolkitConnection()
{
    // Null when there is no application or when it runs on another platform plugin; callers treat
    // null as not on X11.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

void setShape(xcb_connection_t *c, xcb_window_t window, const QRegion &shape)
{
    const std::vector<xcb_rectangle_t> rectangles = xcbRectangles(shape);
    // XCB_SHAPE_SO_SET replaces the shape instead of merging into it, so each call leaves exactly
    // the given region, in window coordinates.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
        uint32_t(rectangles.size()), rectangles.data());
}

} // namespace

X11CompositingDetector::X11CompositingDetector(QObject *parent)
    : CompositingDetector(parent)
{
}

X11CompositingDetector::~X11CompositingDetector() = default;

bool X11CompositingDetector::isCompositingActive()
{
    // Only the first call tries to watch; a failure is not retried, and later calls return the
    // kept value.
    if (!m_asked) {
        m_asked = true;
        const bool onX11 = toolkitConnection() != nullptr;
        if (onX11 && !startWatching()) {
            Log::warning(QStringLiteral("🎯 Pemo: cannot watch the compositing manager; assuming none"));
            m_active = false;
        }
    }
    return m_active;
}

void X11CompositingDetector::leaveUnshadowed(quintptr window)
{
    xcb_connection_t *c = toolkitConnection();
    if (c == nullptr || window == 0) {
        return;
    }
    // The atoms are interned once and kept; on a failed lookup nothing is cached, so the next call
    // tries again.
    if (m_dragIconType == XCB_NONE) {
        static constexpr char typeName[] = "_NET_WM_WINDOW_TYPE";
        static constexpr char dragIconName[] = "_NET_WM_WINDOW_TYPE_DND";
        // Both requests are sent before either reply is awaited, so a single round trip serves
        // both.
        const xcb_intern_atom_cookie_t type = xcb_intern_atom(c, 0, sizeof(typeName) - 1, typeName);
        const xcb_intern_atom_cookie_t dragIcon = xcb_intern_atom(c, 0, sizeof(dragIconName) - 1, dragIconName);
        const auto typeReply = xcbReply(xcb_intern_atom_reply(c, type, nullptr));
        const auto dragIconReply = xcbReply(xcb_intern_atom_reply(c, dragIcon, nullptr));
        if (!typeReply || !dragIconReply) {
            return;
        }
        m_windowType = typeReply->atom;
        m_dragIconType = dragIconReply->atom;
    }
    // Replaces the toolkit's, which it sets once as it makes the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), m_windowType, XCB_ATOM_ATOM, 32, 1,
        &m_dragIconType);
    xcb_flush(c);
}

void X11CompositingDetector::showAtOnce(const std::function<void()> &change)
{
    xcb_connection_t *c = toolkitConnection();
    // Grabs do not nest: the first ungrab would let go of an outer change.
    if (c == nullptr || m_showingAtOnce) {
        change();
        return;
    }
    m_showingAtOnce = true;
    // Declared before the hold, the guard is destroyed after it, so the flag is cleared only once
    // the hold has ended.
    const auto done = qScopeGuard([&] { m_showingAtOnce = false; });
    const XcbServerHold hold(c);
    change();
}

void X11CompositingDetector::keepShownInPlace(quintptr window, QPoint moved, const QRegion &shown)
{
    xcb_connection_t *c = toolkitConnection();
    if (c == nullptr || window == 0 || moved.isNull() || shown.isEmpty()) {
        return;
    }
    const auto w = static_cast<xcb_window_t>(window);
    // `back` is where the shown pixels were before the move: shown at (100,50) and moved by (10,0)
    // gives back at (90,50).
    const QRegion back = shown.translated(-moved);
    setShape(c, w, shown | back);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t noExposures = 0;
    // With graphics exposures off, the copy produces no GraphicsExpose or NoExpose events.
    xcb_create_gc(c, gc, w, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    const QRect from = shown.boundingRect();
    // Copies the bounding rectangle of `shown` back by `moved`, so a source x of 100 lands at 90;
    // coordinates are cut to the protocol's 16 bits.
    xcb_copy_area(c, w, w, gc, int16_t(from.x()), int16_t(from.y()), int16_t(from.x() - moved.x()),
        int16_t(from.y() - moved.y()), uint16_t(from.width()), uint16_t(from.height()));
    xcb_free_gc(c, gc);
    setShape(c, w, back);
    xcb_flush(c);
}

bool X11CompositingDetector::startWatching()
{
    auto connection = std::make_unique<XcbConnection>();
    xcb_connection_t *c = connection->get();
    // XFixes presence is read from XCB's cached extension data; a broken connection skips that
    // lookup.
    const xcb_query_extension_reply_t *xfixes
        = connection->hasError() ? nullptr : xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!connection->screen() || !xfixes || !xfixes->present) {
        return false;
    }
    // Extension events are numbered from first_event, so this is the response type that readEvents
    // matches.
    m_selectionNotifyEvent = static_cast<unsigned char>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    // XFixes answers nothing before its version is asked.
    xcbReply(xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));

    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(connection->screenNumber());
    const auto atom = xcbReply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
    if (!atom) {
        return false;
    }
    xcb_xfixes_select_selection_input(c, connection->screen()->root, atom->atom,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked after the selection: a change in between arrives as an event as well.
    const auto owner = xcbReply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    if (!owner) {
        return false;
    }
    // Any owner window means a compositing manager holds the selection.
    m_active = owner->owner != XCB_WINDOW_NONE;

    // The connection is kept only once every step has succeeded; on an earlier return it is
    // destroyed.
    m_connection = std::move(connection);
    m_connection->watch([this] { readEvents(); });
    return true;
}

void X11CompositingDetector::readEvents()
{
    if (!m_connection) {
        return;
    }
    m_connection->drainEvents([this](const xcb_generic_event_t &event) {
        // The top bit of response_type marks events sent by clients, so it is masked out before
        // the comparison.
        if ((event.response_type & 0x7f) == m_selectionNotifyEvent) {
            const auto &notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t &>(event);
            setActive(notify.owner != XCB_WINDOW_NONE);
        }
    });
    if (m_connection->hasError()) {
        // The last answer stands; nothing more will change it.
        m_connection.reset();
    }
}

void X11CompositingDetector::setActive(bool active)
{
    if (m_active == active) {
        return;
    }
    m_active = active;
    Log::info(active ? QStringLiteral("🎯 Pemo: a compositing manager started")
                     : QStringLiteral("🎯 Pemo: the compositing manager stopped"));
    Q_EMIT compositingActiveChanged();
}
