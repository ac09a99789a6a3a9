#pragma once

#include <QMetaObject>
#include <QPoint>

#include <memory>
#include <optional>
#include <xcb/xcb.h>

class XcbConnection;

// A private connection to the X server the toolkit draws on, for what the main thread asks and draws in every frame
// while something follows the pointer: the pointer's frame reads and the window sprites' draws. Requests wait in the
// connection's buffer until a draw sends them (flush()) or the thread is about to sleep, so that a frame's read and
// its draw reach the server in one write and wake it once. No events are selected on it and nobody watches its
// socket: answers wait there until asked for, and wake nobody. Opened at the first use, on the main thread.
// One opened for another thread (a follower that draws without the event loop) is flushed by that thread alone, and
// used by it alone once opened.
class XcbFrameConnection final
{
public:
    enum class Flush { beforeSleep, byCaller };
    explicit XcbFrameConnection(Flush flush = Flush::beforeSleep);
    ~XcbFrameConnection();

    XcbFrameConnection(const XcbFrameConnection &) = delete;
    XcbFrameConnection &operator=(const XcbFrameConnection &) = delete;

    // The connection, opened at the first call; null off X11 and when the server refused it. One the server dropped
    // later stays: whatever is sent on it is ignored, and every answer is missing.
    xcb_connection_t *connection();
    // Sends whatever waits.
    void flush();
    // Returns once the server has handled everything sent so far (one round trip); a question asked ahead is
    // dropped. False without a working connection.
    bool sync();

    // Where the pointer is on the root window, in the server's pixels: one round trip. None when there is no
    // connection or the pointer is on another screen of the server.
    std::optional<QPoint> queryPointer();
    // For a reader that reads every frame: answers the question the previous call asked and asks the next one, to
    // go out with the frame's draw. No call waits for the server but the first one after any other read, which
    // answers at once; the others answer where the pointer was when the previous question went out.
    std::optional<QPoint> queryPointerAhead();

    // Whether the server's pixels, which these reads answer in, are the toolkit's global coordinates: only where no
    // display is scaled.
    static bool pixelsArePoints();

private:
    void dropQueryAhead();

    Flush m_flush;
    bool m_opened = false;
    std::unique_ptr<XcbConnection> m_connection;
    QMetaObject::Connection m_flushBeforeSleep;
    // The sequence number of the question asked ahead, 0 when none is outstanding.
    unsigned int m_queryAhead = 0;
};
