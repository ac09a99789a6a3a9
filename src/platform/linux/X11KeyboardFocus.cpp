#include "platform/linux/X11KeyboardFocus.h"

#include "platform/linux/XcbReply.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

xcb_connection_t *toolkitConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Sets the focus and waits for the server's word on it.
bool setFocus(xcb_connection_t *connection, quint8 revertTo, xcb_window_t window)
{
    const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(connection, revertTo, window, XCB_CURRENT_TIME);
    return !xcbReply(xcb_request_check(connection, cookie));
}

} // namespace

std::optional<KeyboardFocus::Holder> X11KeyboardFocus::holder()
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection) {
        return std::nullopt;
    }
    const auto reply = xcbReply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    // None (keys go nowhere) and PointerRoot are both given back as PointerRoot: the keys follow the pointer.
    if (reply->focus == XCB_NONE || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
        return Holder {};
    }
    return Holder { reply->focus, reply->revert_to };
}

bool X11KeyboardFocus::isHeldBy(const Holder &holder, const QWindow &window) const
{
    return holder.window != 0 && holder.window == window.winId();
}

bool X11KeyboardFocus::giveTo(QWindow &window)
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection) {
        return false;
    }
    // Should our window close while it holds the keyboard, the keys follow the pointer (a window manager then hands
    // the focus to the window it chooses).
    return setFocus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window.winId()));
}

bool X11KeyboardFocus::giveBack(const Holder &holder)
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection) {
        return false;
    }
    if (holder.window == 0) {
        return setFocus(connection, XCB_INPUT_FOCUS_NONE, XCB_INPUT_FOCUS_POINTER_ROOT);
    }
    const auto attributes = xcbReply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, holder.window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return false;
    }
    // Gone in between: the server refuses, and nothing changed.
    return setFocus(connection, holder.revertTo, holder.window);
}
