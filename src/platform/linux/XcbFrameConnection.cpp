#include "platform/linux/XcbFrameConnection.h"

#include "platform/linux/XcbConnection.h"
#include "platform/linux/XcbReply.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>
#include <algorithm>
#include <utility>
#include <xcb/xcbext.h>

XcbFrameConnection::XcbFrameConnection(Flush flush)
    : m_flush(flush)
{
}

XcbFrameConnection::~XcbFrameConnection()
{
    QObject::disconnect(m_flushBeforeSleep);
}

xcb_connection_t *XcbFrameConnection::connection()
{
    if (!m_opened) {
        m_opened = true;
        // Only the server the toolkit's windows and pointer belong to will do.
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 == nullptr || x11->display() == nullptr) {
            return nullptr;
        }
        m_connection = std::make_unique<XcbConnection>(QByteArray(DisplayString(x11->display())));
        if (m_connection->hasError() || m_connection->screen() == nullptr) {
            m_connection.reset();
            return nullptr;
        }
        // What a frame left waiting goes out before the thread sleeps. The connection's owner outlives no event
        // loop of its thread that could still call this, and disconnects when destroyed.
        QAbstractEventDispatcher *dispatcher
            = m_flush == Flush::beforeSleep ? QAbstractEventDispatcher::instance() : nullptr;
        if (dispatcher != nullptr) {
            m_flushBeforeSleep = QObject::connect(
                dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] { flush(); });
        }
    }
    return m_connection ? m_connection->get() : nullptr;
}

void XcbFrameConnection::flush()
{
    if (m_connection) {
        xcb_flush(m_connection->get());
    }
}

bool XcbFrameConnection::pixelsArePoints()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::all_of(
        screens.begin(), screens.end(), [](const QScreen *screen) { return screen->devicePixelRatio() == 1.0; });
}

bool XcbFrameConnection::sync()
{
    dropQueryAhead();
    if (!m_connection) {
        return false;
    }
    xcb_connection_t *xcb = m_connection->get();
    return XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr))
        != nullptr;
}

namespace {

std::optional<QPoint> rootPosition(const XcbReply<xcb_query_pointer_reply_t> &reply)
{
    if (!reply || !reply->same_screen) {
        return std::nullopt;
    }
    return QPoint(reply->root_x, reply->root_y);
}

} // namespace

std::optional<QPoint> XcbFrameConnection::queryPointer()
{
    dropQueryAhead();
    xcb_connection_t *xcb = connection();
    if (xcb == nullptr) {
        return std::nullopt;
    }
    return rootPosition(
        xcbReply(xcb_query_pointer_reply(xcb, xcb_query_pointer(xcb, m_connection->screen()->root), nullptr)));
}

std::optional<QPoint> XcbFrameConnection::queryPointerAhead()
{
    std::optional<QPoint> answer;
    if (m_queryAhead == 0) {
        answer = queryPointer();
    } else {
        // A question was asked, so the connection is open. The answer is normally in by now: taking it without
        // waiting spares the wait's own system call, one in every frame of a moving mouse. A question still waiting
        // to go out, or a server slower than a frame, is waited for.
        xcb_connection_t *xcb = m_connection->get();
        const unsigned int asked = std::exchange(m_queryAhead, 0U);
        void *polled = nullptr;
        XcbReply<xcb_query_pointer_reply_t> reply;
        if (xcb_poll_for_reply(xcb, asked, &polled, nullptr) != 0) {
            reply.reset(static_cast<xcb_query_pointer_reply_t *>(polled));
        } else {
            reply.reset(xcb_query_pointer_reply(xcb, { asked }, nullptr));
        }
        answer = rootPosition(reply);
    }
    if (m_connection) {
        m_queryAhead = xcb_query_pointer(m_connection->get(), m_connection->screen()->root).sequence;
    }
    return answer;
}

void XcbFrameConnection::dropQueryAhead()
{
    if (m_queryAhead != 0 && m_connection) {
        xcb_discard_reply(m_connection->get(), m_queryAhead);
    }
    m_queryAhead = 0;
}
