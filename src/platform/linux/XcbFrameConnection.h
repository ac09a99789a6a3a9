#pragma once

#include <QMetaObject>
#include <QPoint>

#include <memory>
#include <optional>
#include <xcb/xcb.h>

class XcbConnection;

// One private connection to the X server for what the overlay asks in every frame while the pointer moves: the
// read of the pointer for the next frame and the window sprites' draws. What a frame asks leaves in one write once
// the event loop has dispatched the frame, instead of in one write (and its wait for the socket) per asker.
// Opened at the first use, to the toolkit's X server, and used on the thread that opened it; off X11 it never
// opens. No events are selected on it: the errors of requests on windows that went away meanwhile (a window
// closing under a sprite) are dropped.
class XcbFrameConnection final
{
public:
    XcbFrameConnection();
    ~XcbFrameConnection();

    XcbFrameConnection(const XcbFrameConnection &) = delete;
    XcbFrameConnection &operator=(const XcbFrameConnection &) = delete;

    // The connection, opened now if it was not; null when the toolkit has no X11 display or the server refused.
    xcb_connection_t *open();
    // Sends what has been asked once the event loop is done with what it dispatches now.
    void flushSoon();
    // Sends what has been asked now.
    void flush();

    // For a reader that polls every frame: answers the query the previous call sent and sends the next one, so
    // no call waits for the server (the first one does, and the first after dropQueryAhead()). The answer is one
    // call old. In the server's pixels on the root window; none when the connection failed or the pointer is on
    // another screen.
    std::optional<QPoint> queryPointerAhead();
    // Forgets the query sent ahead, so the next read answers with where the pointer is then.
    void dropQueryAhead();

private:
    bool m_opened = false;
    std::unique_ptr<XcbConnection> m_connection;
    bool m_flushPending = false;
    QMetaObject::Connection m_dispatched;
    QMetaObject::Connection m_aboutToWait;
    // The sequence number of the query sent ahead, 0 when none is outstanding.
    unsigned int m_queryAhead = 0;
};
