#include "platform/linux/XcbConnection.h"

#include "platform/linux/XcbReply.h"

#include <QSocketNotifier>

XcbConnection::XcbConnection(const QByteArray &displayName)
    : m_connection(xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &m_screenNumber))
{
    if (hasError()) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < m_screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    m_screen = screens.rem > 0 ? screens.data : nullptr;
}

XcbConnection::~XcbConnection()
{
    stopWatching();
    // A failed connection is an object of its own too, and is freed the same way.
    xcb_disconnect(m_connection);
}

bool XcbConnection::hasError() const
{
    return xcb_connection_has_error(m_connection) != 0;
}

void XcbConnection::drainEvents(const EventHandler &handler)
{
    while (const auto event = xcbReply(xcb_poll_for_event(m_connection))) {
        handler(*event);
    }
}

void XcbConnection::watch(std::function<void()> eventsArrived)
{
    m_notifier
        = std::make_unique<QSocketNotifier>(qintptr(xcb_get_file_descriptor(m_connection)), QSocketNotifier::Read);
    // The notifier is the calls' context: once it is gone, a call still queued is dropped.
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), eventsArrived);
    QMetaObject::invokeMethod(m_notifier.get(), std::move(eventsArrived), Qt::QueuedConnection);
}

void XcbConnection::stopWatching()
{
    m_notifier.reset();
}
