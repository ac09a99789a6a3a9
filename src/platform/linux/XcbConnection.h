#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <xcb/xcb.h>

class QSocketNotifier;

// A private connection to the X server, apart from the toolkit's own, for a class that asks its own questions or
// selects its own events. Opened by the constructor (check hasError()), closed when destroyed. Events are read only
// when asked for: drainEvents() takes what has arrived, and watch() says when more may have. Used by one thread.
class XcbConnection final
{
public:
    using EventHandler = std::function<void(const xcb_generic_event_t &event)>;

    // `displayName` empty means $DISPLAY.
    explicit XcbConnection(const QByteArray &displayName = {});
    ~XcbConnection();

    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    xcb_connection_t *get() const { return m_connection; }
    // The server refused or dropped the connection; nothing sent on it will be answered.
    bool hasError() const;
    // The screen the display name chose; null when the connection failed or the server lists no such screen.
    xcb_screen_t *screen() const { return m_screen; }
    int screenNumber() const { return m_screenNumber; }

    // Hands every event that has arrived to `handler`, in order. The event is freed when the handler returns.
    void drainEvents(const EventHandler &handler);

    // From now on `eventsArrived` runs on this thread whenever the server has sent something, and once on a later
    // turn of the event loop for events xcb already holds, which the socket cannot announce. Until stopWatching()
    // or the connection's end; `eventsArrived` may end either.
    void watch(std::function<void()> eventsArrived);
    void stopWatching();
    bool isWatching() const { return m_notifier != nullptr; }

private:
    xcb_connection_t *m_connection = nullptr;
    int m_screenNumber = 0;
    xcb_screen_t *m_screen = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
