/*
 * Keeps a private Xlib connection that selects the given raw XInput2 event types on the root
 * window for all master devices, and reads it from a QSocketNotifier. start() opens the
 * connection, checks for XInput 2, selects the events and arms the notifier. readEvents() drains
 * Xlib's queue, emitting rawEvent() per XInput event, batchRead() once per drain that delivered
 * any, and connectionLost() once it has closed a connection Xlib reported broken. The I/O error
 * handler only sets m_connectionLost, which every reading path checks before touching the display
 * again.
 */
#include "platform/linux/XInput2RawEventListener.h"

#include "platform/linux/X11ListenerDisplays.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

XInput2RawEventListener::XInput2RawEventListener(QByteArray displayName, QList<int> eventTypes, QObject *parent)
    : QObject(parent)
    , m_displayName(std::move(displayName))
    , m_eventTypes(std::move(eventTypes))
{
}

XInput2RawEventListener::~XInput2RawEventListener()
{
    closeConnection();
}

int XInput2RawEventListener::connectionFileDescriptor() const
{
    return m_display ? ConnectionNumber(m_display) : -1;
}

void XInput2RawEventListener::setPaused(bool paused)
{
    if (m_paused == paused) {
        return;
    }
    m_paused = paused;
    // When stopped or broken only the flag changes. start() applies a pause set before it, and
    // closeConnection() resets it to false.
    if (!m_display || m_connectionLost) {
        return;
    }
    selectEvents();
    // Xlib only buffers the selection, so flushing sends the new mask now and a pause stops the
    // traffic at the server.
    XFlush(m_display);
    m_notifier->setEnabled(!paused);
    if (!paused) {
        // Whatever came while nobody watched (a lost connection too) is read now.
        QMetaObject::invokeMethod(this, &XInput2RawEventListener::readEvents, Qt::QueuedConnection);
    }
}

void XInput2RawEventListener::selectEvents()
{
    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    if (!m_paused) {
        for (const int type : std::as_const(m_eventTypes)) {
            XISetMask(maskBits, type);
        }
    }
    XIEventMask mask {};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = int(sizeof(maskBits));
    mask.mask = maskBits;
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
}

void XInput2RawEventListener::handleConnectionLoss(Display *, void *listener)
{
    // Returning instead of ending the process leaves the display marked broken; readEvents() closes it.
    static_cast<XInput2RawEventListener *>(listener)->m_connectionLost = true;
}

bool XInput2RawEventListener::start()
{
    if (m_display) {
        return true;
    }
    m_connectionLost = false;
    m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!m_display) {
        return false;
    }
    X11ListenerDisplays::registerDisplay(m_display);
    // Installed right after opening, so that an I/O error during the version query or the sync
    // below only sets the flag.
    XSetIOErrorExitHandler(m_display, &XInput2RawEventListener::handleConnectionLoss, this);

    int event = 0;
    int error = 0;
    // major and minor go in as the version this client supports (2.2) and come back as what the
    // server grants; a server below 2 is refused.
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(m_display, "XInputExtension", &m_inputExtensionOpcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success || major < 2) {
        closeConnection();
        return false;
    }

    selectEvents();
    // XSync makes the server process the selection, so a broken connection shows in
    // m_connectionLost before any notifier is made.
    XSync(m_display, False);
    if (m_connectionLost) {
        closeConnection();
        return false;
    }

    m_notifier = std::make_unique<QSocketNotifier>(qintptr(ConnectionNumber(m_display)), QSocketNotifier::Read);
    if (!m_notifier->isValid()) {
        closeConnection();
        return false;
    }
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInput2RawEventListener::readEvents);
    m_notifier->setEnabled(!m_paused);
    // Events may already sit in Xlib's queue, where the socket notifier cannot see them.
    QMetaObject::invokeMethod(this, &XInput2RawEventListener::readEvents, Qt::QueuedConnection);
    return true;
}

void XInput2RawEventListener::stop()
{
    closeConnection();
}

void XInput2RawEventListener::closeConnection()
{
    m_paused = false;
    // The notifier goes before the display so that it never watches a closed socket.
    m_notifier.reset();
    if (m_display) {
        Display *display = m_display;
        m_display = nullptr;
        XCloseDisplay(display);
        X11ListenerDisplays::unregisterDisplay(display);
    }
}

void XInput2RawEventListener::readEvents()
{
    // Listeners may stop or destroy this listener from inside a signal.
    QPointer<XInput2RawEventListener> self(this);
    bool delivered = false;
    // XPending also moves whatever waits on the socket into Xlib's queue; the loop ends when both
    // are empty.
    while (m_display && !m_connectionLost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (m_connectionLost) {
            break;
        }
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_inputExtensionOpcode
            || !XGetEventData(m_display, cookie)) {
            continue;
        }
        const int type = cookie->evtype;
        const int detail = static_cast<XIRawEvent *>(cookie->data)->detail;
        // The cookie data is freed before the signal, so a handler that stops the listener leaves
        // nothing to free on a closed display.
        XFreeEventData(m_display, cookie);
        delivered = true;
        Q_EMIT rawEvent(type, detail);
        if (!self) {
            return;
        }
    }
    if (delivered) {
        Q_EMIT batchRead();
        if (!self) {
            return;
        }
    }
    // The connection is closed before the signal, so a handler that calls start() opens a fresh
    // connection instead of getting true for the broken one.
    if (m_display && m_connectionLost) {
        closeConnection();
        Q_EMIT connectionLost();
    }
}
