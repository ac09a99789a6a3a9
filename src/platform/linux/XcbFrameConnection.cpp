#include "platform/linux/XcbFrameConnection.h"

#include "platform/linux/XcbConnection.h"
#include "platform/linux/XcbReply.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QThread>

#include <X11/Xlib.h>
#include <cstdlib>
#include <utility>
#include <xcb/xcbext.h>

XcbFrameConnection::XcbFrameConnection() = default;

XcbFrameConnection::~XcbFrameConnection()
{
    QObject::disconnect(m_dispatched);
    QObject::disconnect(m_aboutToWait);
}

xcb_connection_t *XcbFrameConnection::open()
{
    if (!m_opened) {
        m_opened = true;
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 == nullptr || x11->display() == nullptr) {
            return nullptr;
        }
        m_connection = std::make_unique<XcbConnection>(QByteArray(DisplayString(x11->display())));
        if (m_connection->hasError() || m_connection->screen() == nullptr) {
            m_connection.reset();
            return nullptr;
        }
        // The dispatcher says it is awake when it has dispatched what woke it, and before it looks again without
        // waiting; it is about to block before it waits. Either way the frame is over.
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
        if (dispatcher != nullptr) {
            const auto frameOver = [this] {
                if (m_flushPending) {
                    flush();
                }
            };
            m_dispatched = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, frameOver);
            m_aboutToWait = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, frameOver);
        }
    }
    return m_connection ? m_connection->get() : nullptr;
}

void XcbFrameConnection::flushSoon()
{
    // Without a dispatcher to say when the frame is over, at once.
    if (m_dispatched) {
        m_flushPending = true;
    } else {
        flush();
    }
}

void XcbFrameConnection::flush()
{
    m_flushPending = false;
    if (!m_connection) {
        return;
    }
    xcb_connection_t *xcb = m_connection->get();
    xcb_flush(xcb);
    while (const auto event = xcbReply(xcb_poll_for_queued_event(xcb))) { }
}

std::optional<QPoint> XcbFrameConnection::queryPointerAhead()
{
    xcb_connection_t *xcb = open();
    if (xcb == nullptr || xcb_connection_has_error(xcb) != 0) {
        return std::nullopt;
    }
    const xcb_window_t root = m_connection->screen()->root;
    // The first read asks now and waits for the answer; later ones take the answer to the query the read before
    // sent, normally in by now: taking it without waiting spares the wait's own system call. A server slower than
    // a frame is waited for.
    xcb_query_pointer_reply_t *reply = nullptr;
    if (m_queryAhead == 0) {
        reply = xcb_query_pointer_reply(xcb, xcb_query_pointer(xcb, root), nullptr);
    } else {
        const xcb_query_pointer_cookie_t cookie { std::exchange(m_queryAhead, 0U) };
        void *polled = nullptr;
        if (xcb_poll_for_reply(xcb, cookie.sequence, &polled, nullptr) != 0) {
            reply = static_cast<xcb_query_pointer_reply_t *>(polled);
        } else {
            reply = xcb_query_pointer_reply(xcb, cookie, nullptr);
        }
    }
    std::optional<QPoint> answer;
    if (reply != nullptr) {
        if (reply->same_screen != 0) {
            answer = QPoint(reply->root_x, reply->root_y);
        }
        std::free(reply);
    }
    if (xcb_connection_has_error(xcb) != 0) {
        return std::nullopt;
    }
    m_queryAhead = xcb_query_pointer(xcb, root).sequence;
    flushSoon();
    return answer;
}

void XcbFrameConnection::dropQueryAhead()
{
    if (m_queryAhead != 0 && m_connection) {
        xcb_discard_reply(m_connection->get(), m_queryAhead);
    }
    m_queryAhead = 0;
}
