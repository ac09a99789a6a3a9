#include "platform/linux/XInput2PointerMotionSource.h"

#include "core/Log.h"
#include "platform/linux/X11ListenerDisplays.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

XInput2PointerMotionSource::XInput2PointerMotionSource(QByteArray displayName, QObject *parent)
    : QObject(parent)
    , m_displayName(std::move(displayName))
{
}

XInput2PointerMotionSource::~XInput2PointerMotionSource()
{
    closeConnection();
}

int XInput2PointerMotionSource::connectionFileDescriptor() const
{
    return m_display ? ConnectionNumber(m_display) : -1;
}

void XInput2PointerMotionSource::handleConnectionLoss(Display *, void *source)
{
    // Returning instead of ending the process leaves the display marked broken; readEvents() closes it.
    static_cast<XInput2PointerMotionSource *>(source)->m_connectionLost = true;
}

bool XInput2PointerMotionSource::start()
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
    XSetIOErrorExitHandler(m_display, &XInput2PointerMotionSource::handleConnectionLoss, this);

    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(m_display, "XInputExtension", &m_inputExtensionOpcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success || major < 2) {
        closeConnection();
        return false;
    }

    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBits, XI_RawMotion);
    XIEventMask mask {};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = int(sizeof(maskBits));
    mask.mask = maskBits;
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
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
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInput2PointerMotionSource::readEvents);
    // Events may already sit in Xlib's queue, where the socket notifier cannot see them.
    QMetaObject::invokeMethod(this, &XInput2PointerMotionSource::readEvents, Qt::QueuedConnection);
    return true;
}

void XInput2PointerMotionSource::stop()
{
    closeConnection();
}

void XInput2PointerMotionSource::closeConnection()
{
    m_notifier.reset();
    if (m_display) {
        Display *display = m_display;
        m_display = nullptr;
        XCloseDisplay(display);
        X11ListenerDisplays::unregisterDisplay(display);
    }
}

void XInput2PointerMotionSource::readEvents()
{
    // A moving mouse sends a few hundred events a second; listeners only need to know that it moved, once per
    // read of the socket.
    bool moved = false;
    while (m_display && !m_connectionLost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (m_connectionLost) {
            break;
        }
        const XGenericEventCookie &cookie = event.xcookie;
        if (cookie.type == GenericEvent && cookie.extension == m_inputExtensionOpcode
            && cookie.evtype == XI_RawMotion) {
            moved = true;
        }
    }
    if (m_display && m_connectionLost) {
        Log::warning(QStringLiteral("🖱️ Pointer motion: the X connection of the motion listener was lost"));
        closeConnection();
        QPointer<XInput2PointerMotionSource> self(this);
        if (moved) {
            Q_EMIT this->moved();
        }
        if (self) {
            Q_EMIT connectionLost();
        }
        return;
    }
    if (moved) {
        Q_EMIT this->moved();
    }
}
