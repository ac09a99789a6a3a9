/*
 * Lists the top-level windows of an X server over a private xcb connection, reading for each its
 * class names, type, state, process id, application id and frame-extended bounds, and asks the
 * window manager to activate or minimize a window. The Connection below is built lazily by
 * connect() and then kept; every public call passes through connect() first, so the first call
 * pays for the setup. windows() takes its window order from the manager's stacking list when a
 * live manager publishes one, else from the root's children, and sends each batch of requests
 * before reading any reply. Events that reach the connection are handed to drainEvents(), which
 * emits activeWindowChanged when tracking is on and the root's _NET_ACTIVE_WINDOW property
 * changed.
 */
#include "platform/linux/XcbWindowList.h"

#include "core/Log.h"
#include "platform/linux/XcbConnection.h"
#include "platform/linux/XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

namespace {

// X coordinates are 16-bit; a frame edge beyond that is a client's invention.
constexpr uint32_t maximumFrameExtent = std::numeric_limits<qint16>::max();
// Application ids are D-Bus names, at most 255 bytes.
constexpr uint32_t maximumApplicationIdLength = 256;

// Takes a checked reply; an error is freed and reads as no reply. The error is taken by reference, so that it is
// read after the reply call has set it, whatever order the arguments are evaluated in.
template<typename T> XcbReply<T> takeReply(T *reply, xcb_generic_error_t *&error)
{
    // Both pointers are freed, so neither leaks, and the caller gets an empty reply that tests
    // false; std::exchange also resets the caller's error to null, so the same variable can serve
    // the next request.
    if (error) {
        std::free(std::exchange(error, nullptr));
        std::free(reply);
        return {};
    }
    return XcbReply<T>(reply);
}

} // namespace

// Members are initialized in declaration order, so xcb must stay above connection, which is read
// from it.
struct XcbWindowList::Connection {
    XcbConnection xcb;
    xcb_connection_t *connection = xcb.get();
    xcb_window_t root = 0;
    xcb_ewmh_connection_t ewmh {};
    // True only when every EWMH atom was interned; the ewmh struct is wiped in the destructor only
    // then.
    bool hasEwmh = false;
    // Stays XCB_ATOM_NONE when interning fails, and sendToWindowManager() then refuses to send, so
    // minimizeWindow() returns false.
    xcb_atom_t wmChangeState = XCB_ATOM_NONE;
    // Stays XCB_ATOM_NONE when interning fails; the property request in windows() then brings back
    // no usable reply, so no application id is set.
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;

    ~Connection()
    {
        // Before the connection closes (the member goes after this body).
        if (hasEwmh) {
            xcb_ewmh_connection_wipe(&ewmh);
        }
    }
};

XcbWindowList::XcbWindowList(QObject *parent)
    : WindowList(parent)
{
}

XcbWindowList::~XcbWindowList() = default;

// A Connection is stored even when the server cannot be reached, so later calls answer from it
// instead of trying again. True after setup even when the EWMH atoms or the other atoms could not
// be had; callers test hasEwmh or the atom themselves.
bool XcbWindowList::connect()
{
    if (m_connection) {
        return !m_connection->xcb.hasError();
    }
    auto connection = std::make_unique<Connection>();
    if (connection->xcb.hasError()) {
        Log::warning(QStringLiteral("🪟 XcbWindowList: no X server reachable"));
        m_connection = std::move(connection);
        return false;
    }
    if (!connection->xcb.screen()) {
        m_connection = std::move(connection);
        return false;
    }
    connection->root = connection->xcb.screen()->root;
    // All EWMH intern requests go out at once here and their replies are collected in one step
    // below, one round trip for the whole set.
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(connection->connection, &connection->ewmh);
    xcb_generic_error_t *error = nullptr;
    connection->hasEwmh = xcb_ewmh_init_atoms_replies(&connection->ewmh, cookies, &error) != 0;
    std::free(error);
    static const char changeState[] = "WM_CHANGE_STATE";
    error = nullptr;
    // only_if_exists 0 makes the server create the atom if no client has used it yet, so a reply
    // always names it; sizeof minus one leaves the terminating NUL out of the length.
    auto atom = takeReply(xcb_intern_atom_reply(connection->connection,
                              xcb_intern_atom(connection->connection, 0, sizeof(changeState) - 1, changeState), &error),
        error);
    if (atom) {
        connection->wmChangeState = atom->atom;
    }
    static const char applicationId[] = "_GTK_APPLICATION_ID";
    error = nullptr;
    auto idAtom
        = takeReply(xcb_intern_atom_reply(connection->connection,
                        xcb_intern_atom(connection->connection, 0, sizeof(applicationId) - 1, applicationId), &error),
            error);
    if (idAtom) {
        connection->gtkApplicationId = idAtom->atom;
    }
    m_connection = std::move(connection);
    return true;
}

// Returns nullopt when no connection can be made or the root's children cannot be read. An empty
// classes list keeps every window; otherwise a window is kept when its instance or class name
// equals any entry, ignoring case.
std::optional<QList<WindowListEntry>> XcbWindowList::windows(const QStringList &classes)
{
    if (!connect()) {
        return std::nullopt;
    }
    xcb_connection_t *c = m_connection->connection;
    const xcb_window_t root = m_connection->root;
    auto &ewmh = m_connection->ewmh;

    QList<xcb_window_t> ids; // front to back
    bool managed = false;
    // Lists on the root are only trusted while their manager is still running; see
    // hasLiveWindowManager().
    if (m_connection->hasEwmh && hasLiveWindowManager()) {
        // Stacking order (bottom to top) when the manager publishes it, else mapping order.
        xcb_ewmh_get_windows_reply_t list {};
        xcb_generic_error_t *error = nullptr;
        managed
            = xcb_ewmh_get_client_list_stacking_reply(&ewmh, xcb_ewmh_get_client_list_stacking(&ewmh, 0), &list, &error)
            != 0;
        std::free(error);
        if (!managed) {
            error = nullptr;
            managed = xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, 0), &list, &error) != 0;
            std::free(error);
        }
        if (managed) {
            // Read backwards so ids runs front to back: a stacking list [A, B, C] from bottom to
            // top gives ids [C, B, A].
            for (uint32_t i = list.windows_len; i > 0; --i) {
                ids.append(list.windows[i - 1]);
            }
            xcb_ewmh_get_windows_reply_wipe(&list);
        }
    }
    if (!managed) {
        // No window manager: the root's children, bottom to top.
        xcb_generic_error_t *error = nullptr;
        auto tree = takeReply(xcb_query_tree_reply(c, xcb_query_tree(c, root), &error), error);
        if (!tree) {
            drainEvents();
            return std::nullopt;
        }
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = xcb_query_tree_children_length(tree.get()); i > 0; --i) {
            ids.append(children[i - 1]);
        }
    }

    // Classes first, so the other requests go only to windows that are wanted. Every batch is sent before its
    // replies are read: one round trip each.
    QList<xcb_get_property_cookie_t> classCookies;
    classCookies.reserve(ids.size());
    for (const xcb_window_t id : std::as_const(ids)) {
        classCookies.append(xcb_icccm_get_wm_class(c, id));
    }
    struct Named {
        xcb_window_t id;
        QString instanceName;
        QString className;
    };
    QList<Named> named;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        Named window { ids[i], {}, {} };
        // Read by hand: the icccm helper reads past a value that is empty or lacks its terminating NUL, and any
        // client may set such a value.
        xcb_generic_error_t *error = nullptr;
        // WM_CLASS is two NUL-terminated strings, instance then class. For "xterm\0XTerm\0" the
        // first NUL is at 5, giving instance "xterm", and the rest "XTerm\0" gives class "XTerm";
        // a value with no NUL becomes the instance alone and the class stays empty.
        if (auto reply = takeReply(xcb_get_property_reply(c, classCookies[i], &error), error);
            reply && reply->format == 8) {
            const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                xcb_get_property_value_length(reply.get()));
            const qsizetype end = value.indexOf('\0');
            window.instanceName = QString::fromLocal8Bit(end < 0 ? value : value.first(end));
            if (end >= 0) {
                const QByteArray rest = value.sliced(end + 1);
                const qsizetype classEnd = rest.indexOf('\0');
                window.className = QString::fromLocal8Bit(classEnd < 0 ? rest : rest.first(classEnd));
            }
        }
        // Unnamed windows (no reply or not format 8) match only when classes is empty, since empty
        // names equal no non-empty filter entry.
        const bool wanted = classes.isEmpty() || std::any_of(classes.begin(), classes.end(), [&](const QString &name) {
            return window.instanceName.compare(name, Qt::CaseInsensitive) == 0
                || window.className.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (wanted) {
            named.append(window);
        }
    }

    struct Pending {
        Named window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t type;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t extents;
        xcb_get_property_cookie_t applicationId;
    };
    QList<Pending> pending;
    pending.reserve(named.size());
    for (const Named &window : std::as_const(named)) {
        const xcb_window_t id = window.id;
        // Every request for every wanted window goes out before the first reply is read. The
        // property length is counted in 32-bit units: 256 / 4 asks for 64 units, 256 bytes.
        pending.append({ window, xcb_get_window_attributes(c, id), xcb_get_geometry(c, id),
            xcb_translate_coordinates(c, id, root, 0, 0), xcb_ewmh_get_wm_pid(&ewmh, id),
            xcb_ewmh_get_wm_window_type(&ewmh, id), xcb_ewmh_get_wm_state(&ewmh, id),
            xcb_ewmh_get_frame_extents(&ewmh, id),
            xcb_get_property(c, 0, id, m_connection->gtkApplicationId, XCB_GET_PROPERTY_TYPE_ANY, 0,
                maximumApplicationIdLength / 4) });
    }

    QList<WindowListEntry> entries;
    for (const Pending &request : std::as_const(pending)) {
        xcb_generic_error_t *error = nullptr;
        auto attributes = takeReply(xcb_get_window_attributes_reply(c, request.attributes, &error), error);
        error = nullptr;
        auto geometry = takeReply(xcb_get_geometry_reply(c, request.geometry, &error), error);
        error = nullptr;
        auto origin = takeReply(xcb_translate_coordinates_reply(c, request.origin, &error), error);

        WindowListEntry entry;
        entry.windowId = request.window.id;
        entry.instanceName = request.window.instanceName;
        entry.className = request.window.className;

        // Properties are whatever their window's client wrote: only values that can be true are taken.
        uint32_t pid = 0;
        error = nullptr;
        // A Linux process id is a positive signed 32-bit number, so 0 and anything above
        // 2147483647 are rejected as written by a careless or lying client.
        if (xcb_ewmh_get_wm_pid_reply(&ewmh, request.pid, &pid, &error) && pid > 0
            && pid <= uint32_t(std::numeric_limits<qint32>::max())) {
            entry.processId = pid;
        }
        std::free(error);

        xcb_ewmh_get_atoms_reply_t types {};
        error = nullptr;
        if (xcb_ewmh_get_wm_window_type_reply(&ewmh, request.type, &types, &error)) {
            if (types.atoms_len > 0) {
                // Only the first listed type is used; EWMH orders the list from most to least
                // preferred.
                const xcb_atom_t type = types.atoms[0];
                entry.isOrdinary = type == ewmh._NET_WM_WINDOW_TYPE_NORMAL;
                entry.isDesktopElement
                    = type == ewmh._NET_WM_WINDOW_TYPE_DESKTOP || type == ewmh._NET_WM_WINDOW_TYPE_DOCK;
            }
            xcb_ewmh_get_atoms_reply_wipe(&types);
        }
        std::free(error);

        xcb_ewmh_get_atoms_reply_t states {};
        error = nullptr;
        bool hidden = false;
        if (xcb_ewmh_get_wm_state_reply(&ewmh, request.state, &states, &error)) {
            for (uint32_t i = 0; i < states.atoms_len; ++i) {
                // A hidden window, such as a minimized one, is counted as off screen below even
                // while it is still mapped.
                hidden = hidden || states.atoms[i] == ewmh._NET_WM_STATE_HIDDEN;
                entry.isFullScreen = entry.isFullScreen || states.atoms[i] == ewmh._NET_WM_STATE_FULLSCREEN;
            }
            xcb_ewmh_get_atoms_reply_wipe(&states);
        }
        std::free(error);

        error = nullptr;
        // A non-zero bytes_after means the value ran past the 256 bytes asked for, so it was cut
        // off.
        if (auto reply = takeReply(xcb_get_property_reply(c, request.applicationId, &error), error);
            reply && reply->format == 8 && reply->bytes_after == 0 && xcb_get_property_value_length(reply.get()) > 0) {
            // A value cut short by the length limit is no id at all.
            QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                xcb_get_property_value_length(reply.get()));
            // Anything from the first NUL on is dropped, so "org.example.App\0" yields
            // "org.example.App".
            if (const qsizetype end = value.indexOf('\0'); end >= 0) {
                value.truncate(end);
            }
            entry.applicationId = QString::fromUtf8(value);
        }

        xcb_ewmh_get_extents_reply_t extents {};
        error = nullptr;
        // A frame wider than the largest X coordinate cannot be real.
        const bool hasExtents = xcb_ewmh_get_frame_extents_reply(&ewmh, request.extents, &extents, &error) != 0
            && std::max({ extents.left, extents.right, extents.top, extents.bottom }) <= maximumFrameExtent;
        std::free(error);

        // Tested only after every reply for this window has been read, so no reply is left
        // unclaimed on the connection when the window is skipped.
        if (!attributes || !geometry || !origin) {
            continue; // the window went away while we asked
        }
        // An override-redirect window (a menu or tooltip, for instance) is placed by its client,
        // not the manager, so it never counts as ordinary whatever type it claims.
        if (attributes->override_redirect) {
            entry.isOrdinary = false;
        }
        entry.isOnScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        // origin is the window's (0, 0) translated to the root, so bounds are in root pixels. At
        // (100, 50), 800x600, with extents left 2, right 2, top 30, bottom 2, the frame becomes
        // (98, 20), 804x632.
        QRect bounds(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        if (hasExtents) {
            bounds.adjust(-int(extents.left), -int(extents.top), int(extents.right), int(extents.bottom));
        }
        entry.bounds = bounds;
        entries.append(entry);
    }
    // Events that came in while the replies were read are handled here rather than left queued
    // until the next call.
    drainEvents();
    return entries;
}

// A window id of 0 means the manager reports no active window, and that reads as nullopt like a
// failed request.
std::optional<quint32> XcbWindowList::activeWindow()
{
    if (!connect() || !m_connection->hasEwmh) {
        return std::nullopt;
    }
    auto &ewmh = m_connection->ewmh;
    xcb_window_t window = 0;
    xcb_generic_error_t *error = nullptr;
    const bool ok = xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, 0), &window, &error);
    std::free(error);
    drainEvents();
    if (!ok || window == 0) {
        return std::nullopt;
    }
    return window;
}

// Turning tracking off stops watching the connection but leaves the root's event mask as it is;
// drainEvents() still emits nothing while m_tracking is false.
void XcbWindowList::setActivationTracking(bool enabled)
{
    if (enabled == m_tracking) {
        return;
    }
    m_tracking = enabled;
    if (!enabled) {
        if (m_connection) {
            m_connection->xcb.stopWatching();
        }
        return;
    }
    if (!connect()) {
        return;
    }
    xcb_connection_t *c = m_connection->connection;
    // Other clients may select on the root too; ours is a private connection, so this mask is ours alone.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // A checked request, so a refused mask is known here and the connection is not watched for
    // events that would never come.
    xcb_generic_error_t *error
        = xcb_request_check(c, xcb_change_window_attributes_checked(c, m_connection->root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::free(error);
        return;
    }
    // From here on, events arriving on the connection are drained as they come, so a change of
    // active window is signalled without a call from the caller.
    m_connection->xcb.watch([this] { drainEvents(); });
}

void XcbWindowList::drainEvents()
{
    if (!m_connection) {
        return;
    }
    bool activated = false;
    m_connection->xcb.drainEvents([this, &activated](const xcb_generic_event_t &event) {
        // Masking with 0x7f clears the bit the server sets on events delivered by SendEvent, so
        // those property notifications count as well.
        if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && m_connection->hasEwmh) {
            const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
            activated = activated || property.atom == m_connection->ewmh._NET_ACTIVE_WINDOW;
        }
    });
    // Several changes within one drain produce a single signal.
    if (activated && m_tracking) {
        Q_EMIT activeWindowChanged();
    }
}

// Only meaningful after connect() succeeded, since it reads m_connection without checking it. The
// root's _NET_SUPPORTING_WM_CHECK names a window W, and W's own property must name W again for the
// manager to count as running.
bool XcbWindowList::hasLiveWindowManager()
{
    // The manager's check window names itself; one left behind by a manager that has gone names nothing, and the
    // lists it left on the root window are stale.
    auto &ewmh = m_connection->ewmh;
    xcb_window_t check = XCB_NONE;
    xcb_generic_error_t *error = nullptr;
    const bool published = xcb_ewmh_get_supporting_wm_check_reply(
                               &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, m_connection->root), &check, &error)
        != 0;
    std::free(error);
    if (!published || check == XCB_NONE) {
        return false;
    }
    xcb_window_t self = XCB_NONE;
    error = nullptr;
    const bool alive
        = xcb_ewmh_get_supporting_wm_check_reply(&ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, check), &self, &error)
        != 0;
    std::free(error);
    return alive && self == check;
}

// Sends a 32-bit client message to the root with the substructure masks, the route the window
// manager listens on. Values in data fill data32 in order; the unused ones stay zero.
bool XcbWindowList::sendToWindowManager(quint32 window, quint32 type, std::initializer_list<quint32> data)
{
    if (!connect() || type == XCB_ATOM_NONE || window == 0) {
        return false;
    }
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int index = 0;
    for (const quint32 value : data) {
        event.data.data32[index++] = value;
    }
    xcb_connection_t *c = m_connection->connection;
    // The error only tells whether the server took the event; whether the manager acts on it is
    // not known here.
    xcb_generic_error_t *error = xcb_request_check(c,
        xcb_send_event_checked(c, 0, m_connection->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char *>(&event)));
    drainEvents();
    if (error) {
        std::free(error);
        return false;
    }
    return true;
}

bool XcbWindowList::activateWindow(quint32 window)
{
    if (!connect() || !m_connection->hasEwmh) {
        return false;
    }
    // Source 2: a pager or taskbar acting for the user, which window managers do not hold back as focus stealing.
    constexpr quint32 sourceIndicationPager = 2;
    // The data are the source indication, the request time given as XCB_CURRENT_TIME, and 0 for
    // the requester's own active window, meaning none.
    return sendToWindowManager(
        window, m_connection->ewmh._NET_ACTIVE_WINDOW, { sourceIndicationPager, XCB_CURRENT_TIME, 0 });
}

bool XcbWindowList::minimizeWindow(quint32 window)
{
    if (!connect()) {
        return false;
    }
    // WM_CHANGE_STATE carrying IconicState is the ICCCM request to iconify, so it does not depend
    // on hasEwmh; it fails only when that atom could not be interned.
    return sendToWindowManager(window, m_connection->wmChangeState, { XCB_ICCCM_WM_STATE_ICONIC });
}
