#include "platform/linux/X11CompositingDetector.h"

#include "core/Log.h"
#include "platform/linux/XcbReply.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

X11CompositingDetector::X11CompositingDetector(QObject *parent)
    : CompositingDetector(parent)
{
}

X11CompositingDetector::~X11CompositingDetector()
{
    closeConnection();
}

bool X11CompositingDetector::isCompositingActive()
{
    if (!m_asked) {
        m_asked = true;
        const bool onX11 = qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (onX11 && !startWatching()) {
            Log::warning(QStringLiteral("🎯 Pemo: cannot watch the compositing manager; assuming none"));
            m_active = false;
        }
    }
    return m_active;
}

bool X11CompositingDetector::startWatching()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        closeConnection();
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (screens.rem == 0 || !xfixes || !xfixes->present) {
        closeConnection();
        return false;
    }
    m_selectionNotifyEvent = static_cast<unsigned char>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    // XFixes answers nothing before its version is asked.
    xcbReply(xcb_xfixes_query_version_reply(
        m_connection, xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));

    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    const auto atom = xcbReply(xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
    if (!atom) {
        closeConnection();
        return false;
    }
    xcb_xfixes_select_selection_input(m_connection, screens.data->root, atom->atom,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked after the selection: a change in between arrives as an event as well.
    const auto owner = xcbReply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, atom->atom), nullptr));
    if (!owner) {
        closeConnection();
        return false;
    }
    m_active = owner->owner != XCB_WINDOW_NONE;

    m_notifier = std::make_unique<QSocketNotifier>(qintptr(xcb_get_file_descriptor(m_connection)), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11CompositingDetector::readEvents);
    // Events may already wait in xcb's queue, where the socket notifier cannot see them.
    QMetaObject::invokeMethod(this, &X11CompositingDetector::readEvents, Qt::QueuedConnection);
    return true;
}

void X11CompositingDetector::readEvents()
{
    if (!m_connection) {
        return;
    }
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == m_selectionNotifyEvent) {
            const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
            setActive(notify->owner != XCB_WINDOW_NONE);
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        // The last answer stands; nothing more will change it.
        closeConnection();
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

void X11CompositingDetector::closeConnection()
{
    m_notifier.reset();
    if (m_connection) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
}
