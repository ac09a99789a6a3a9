#include "platform/linux/XInput2KeyEventSource.h"

#include "core/Log.h"
#include "platform/linux/X11ListenerDisplays.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <initializer_list>

namespace {

void selectEvents(Display *display, Window window, std::initializer_list<int> types)
{
    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    for (const int type : types) {
        XISetMask(maskBits, type);
    }
    XIEventMask mask {};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = int(sizeof(maskBits));
    mask.mask = maskBits;
    XISelectEvents(display, window, &mask, 1);
}

} // namespace

XInput2KeyEventSource::XInput2KeyEventSource(QByteArray displayName, quint32 watchedWindow, QObject *parent)
    : KeyEventSource(parent)
    , m_displayName(std::move(displayName))
    , m_watchedWindow(watchedWindow)
{
}

XInput2KeyEventSource::~XInput2KeyEventSource()
{
    closeConnection();
}

bool XInput2KeyEventSource::isDisplayReachable()
{
    if (m_display) {
        return true;
    }
    Display *probe = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!probe) {
        return false;
    }
    XCloseDisplay(probe);
    return true;
}

// Any X11 client may observe input, so both permissions come down to reaching the server.
bool XInput2KeyEventSource::isAccessibilityTrusted()
{
    return isDisplayReachable();
}

bool XInput2KeyEventSource::isInputMonitoringAllowed()
{
    return isDisplayReachable();
}

int XInput2KeyEventSource::connectionFileDescriptor() const
{
    return m_display ? ConnectionNumber(m_display) : -1;
}

void XInput2KeyEventSource::handleConnectionLoss(Display *, void *source)
{
    // Xlib's default here is to end the process. Returning instead leaves the display marked broken; the
    // source notices after the call that failed and closes it.
    static_cast<XInput2KeyEventSource *>(source)->m_connectionLost = true;
}

KeyEventSource::StartResult XInput2KeyEventSource::start()
{
    if (m_display) {
        return StartResult::started;
    }
    m_connectionLost = false;
    m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!m_display) {
        return StartResult::creationFailed;
    }
    X11ListenerDisplays::registerDisplay(m_display);
    XSetIOErrorExitHandler(m_display, &XInput2KeyEventSource::handleConnectionLoss, this);

    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(m_display, "XInputExtension", &m_inputExtensionOpcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success || major < 2) {
        closeConnection();
        return StartResult::creationFailed;
    }

    selectEvents(m_display, DefaultRootWindow(m_display), { XI_RawKeyPress, XI_RawKeyRelease });
    if (m_watchedWindow != 0) {
        selectEvents(m_display, Window(m_watchedWindow), { XI_KeyPress });
    }

    // The key map follows the desktop's layout: a new keymap (setxkbmap, a layout added), a changed mapping, or a
    // switch to another group (the desktop's layout switcher) while we run.
    int xkbOpcode = 0;
    int xkbError = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    m_xkbEventBase = -1;
    if (XkbQueryExtension(m_display, &xkbOpcode, &m_xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        const unsigned long mapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(m_display, XkbUseCoreKbd, mapChanges, mapChanges);
        XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    } else {
        m_xkbEventBase = -1;
    }
    m_keyboard.setKeyMap(X11KeyMap::fromDisplay(m_display));
    // Keys already down when we start count as held, so letting go of them is understood.
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    m_keyboard.seed(keys);
    XSync(m_display, False);
    if (m_connectionLost) {
        closeConnection();
        return StartResult::creationFailed;
    }

    const int descriptor = ConnectionNumber(m_display);
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(descriptor), QSocketNotifier::Read);
    if (!m_notifier->isValid()) {
        closeConnection();
        return StartResult::attachFailed;
    }
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInput2KeyEventSource::readEvents);
    // Events may already sit in Xlib's queue, where the socket notifier cannot see them.
    QMetaObject::invokeMethod(this, &XInput2KeyEventSource::readEvents, Qt::QueuedConnection);
    return StartResult::started;
}

void XInput2KeyEventSource::stop()
{
    closeConnection();
}

void XInput2KeyEventSource::closeConnection()
{
    m_notifier.reset();
    if (m_display) {
        Display *display = m_display;
        m_display = nullptr;
        XCloseDisplay(display);
        X11ListenerDisplays::unregisterDisplay(display);
    }
    m_keyboard.reset();
    m_pendingPress.reset();
}

void XInput2KeyEventSource::readEvents()
{
    QPointer<XInput2KeyEventSource> self(this);
    while (m_display && !m_connectionLost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (m_connectionLost) {
            break;
        }
        if (m_xkbEventBase >= 0 && event.type == m_xkbEventBase) {
            const auto &xkb = reinterpret_cast<const XkbEvent &>(event);
            if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify
                || (xkb.any.xkb_type == XkbStateNotify && (xkb.state.changed & XkbGroupStateMask) != 0)) {
                m_keyboard.setKeyMap(X11KeyMap::fromDisplay(m_display));
            }
            continue;
        }
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request != MappingPointer) {
                m_keyboard.setKeyMap(X11KeyMap::fromDisplay(m_display));
            }
            continue;
        }
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_inputExtensionOpcode
            || !XGetEventData(m_display, cookie)) {
            continue;
        }
        const int type = cookie->evtype;
        const quint32 keycode = type == XI_KeyPress ? quint32(static_cast<XIDeviceEvent *>(cookie->data)->detail)
                                                    : quint32(static_cast<XIRawEvent *>(cookie->data)->detail);
        XFreeEventData(m_display, cookie);
        if (type == XI_KeyPress) {
            handleWindowKeyPress(keycode);
            if (!self) {
                return;
            }
        } else if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            flushUnseenPress();
            if (!self || !m_display) {
                return;
            }
            handleRawKey(keycode, type == XI_RawKeyPress);
            // A subscriber may have stopped or destroyed the source.
            if (!self) {
                return;
            }
        }
    }
    if (m_display && m_connectionLost) {
        Log::warning(QStringLiteral("⚠️ Global push-to-talk: the X connection of the key listener was lost"));
        closeConnection();
        Q_EMIT stoppedUnexpectedly();
    }
}

void XInput2KeyEventSource::handleRawKey(quint32 x11Keycode, bool press)
{
    const std::optional<KeyboardEvent> event = m_keyboard.rawKey(x11Keycode, press);
    if (!event) {
        return;
    }
    if (event->type == KeyboardEvent::Type::keyDown && m_watchedWindow != 0) {
        // Held back until the watched window's own press of the key, or the next event, says where it went.
        m_pendingPress = std::make_pair(x11Keycode, *event);
        return;
    }
    Q_EMIT keyEvent(*event);
}

void XInput2KeyEventSource::handleWindowKeyPress(quint32 x11Keycode)
{
    if (!m_pendingPress || m_pendingPress->first != x11Keycode) {
        return;
    }
    const KeyboardEvent event = std::exchange(m_pendingPress, std::nullopt)->second;
    Q_EMIT keyEvent(event);
}

void XInput2KeyEventSource::flushUnseenPress()
{
    if (!m_pendingPress) {
        return;
    }
    KeyboardEvent event = std::exchange(m_pendingPress, std::nullopt)->second;
    event.reachedWatchedWindow = false;
    Q_EMIT keyEvent(event);
}
