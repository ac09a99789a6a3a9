#include "platform/linux/XInput2PointerButtonWatcher.h"

#include "core/Log.h"
#include "platform/linux/X11ListenerDisplays.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {

// X numbers the buttons 1 left, 2 middle, 3 right, 4 to 7 the wheel; only the two clicks count here.
constexpr int leftButton = 1;
constexpr int rightButton = 3;

} // namespace

XInput2PointerButtonWatcher::XInput2PointerButtonWatcher(QByteArray displayName, QObject *parent)
    : PointerButtonWatcher(parent)
    , m_displayName(std::move(displayName))
{
}

XInput2PointerButtonWatcher::~XInput2PointerButtonWatcher()
{
    closeConnection();
}

int XInput2PointerButtonWatcher::connectionFileDescriptor() const
{
    return m_display ? ConnectionNumber(m_display) : -1;
}

void XInput2PointerButtonWatcher::handleConnectionLoss(Display *, void *watcher)
{
    // Returning instead of ending the process leaves the display marked broken; readEvents() closes it.
    static_cast<XInput2PointerButtonWatcher *>(watcher)->m_connectionLost = true;
}

bool XInput2PointerButtonWatcher::start()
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
    XSetIOErrorExitHandler(m_display, &XInput2PointerButtonWatcher::handleConnectionLoss, this);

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
    XISetMask(maskBits, XI_RawButtonPress);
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
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInput2PointerButtonWatcher::readEvents);
    // Events may already sit in Xlib's queue, where the socket notifier cannot see them.
    QMetaObject::invokeMethod(this, &XInput2PointerButtonWatcher::readEvents, Qt::QueuedConnection);
    return true;
}

void XInput2PointerButtonWatcher::stop()
{
    closeConnection();
}

void XInput2PointerButtonWatcher::closeConnection()
{
    m_notifier.reset();
    if (m_display) {
        Display *display = m_display;
        m_display = nullptr;
        XCloseDisplay(display);
        X11ListenerDisplays::unregisterDisplay(display);
    }
}

void XInput2PointerButtonWatcher::readEvents()
{
    QPointer<XInput2PointerButtonWatcher> self(this);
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
        const int button = static_cast<XIRawEvent *>(cookie->data)->detail;
        XFreeEventData(m_display, cookie);
        if (type != XI_RawButtonPress || (button != leftButton && button != rightButton)) {
            continue;
        }
        Q_EMIT buttonPressed(button == leftButton ? Button::left : Button::right);
        // A subscriber may have stopped or destroyed the watcher.
        if (!self) {
            return;
        }
    }
    if (m_display && m_connectionLost) {
        Log::warning(QStringLiteral("🟦 Menu bar: the X connection of the click watcher was lost"));
        closeConnection();
    }
}
