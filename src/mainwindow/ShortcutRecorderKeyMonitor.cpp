#include "mainwindow/ShortcutRecorderKeyMonitor.h"

#include "platform/KeyModifierFlags.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

// Caps lock's bit in the platform's modifier flags; it never counts for a shortcut.
constexpr quint64 capsLockFlag = 0x10000;

X11KeyMap displayKeyMap()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? X11KeyMap::fromDisplay(x11->display()) : X11KeyMap();
}

// What the key types without modifiers, for the shortcut's display text.
QString charactersIgnoringModifiers(const QKeyEvent &event, quint32 keysym)
{
    const auto latin1 = [](quint32 code) {
        return (code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFF);
    };
    if (latin1(keysym)) {
        return QString(QChar(char16_t(keysym)));
    }
    if (keysym == 0 && event.key() >= 0 && latin1(quint32(event.key()))) {
        return QString(QChar(char16_t(event.key())));
    }
    QString text = event.text();
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

} // namespace

ShortcutRecorderKeyMonitor::ShortcutRecorderKeyMonitor(PushToTalkShortcutRecorder::KeyHandler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_keyMap(displayKeyMap())
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
}

ShortcutRecorderKeyMonitor::~ShortcutRecorderKeyMonitor()
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

std::unique_ptr<QObject> ShortcutRecorderKeyMonitor::install(PushToTalkShortcutRecorder::KeyHandler handler)
{
    return std::make_unique<ShortcutRecorderKeyMonitor>(std::move(handler));
}

quint64 ShortcutRecorderKeyMonitor::modifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ControlModifier) {
        flags |= KeyModifierFlags::control;
    }
    if (modifiers & (Qt::AltModifier | Qt::GroupSwitchModifier)) {
        flags |= KeyModifierFlags::option;
    }
    if (modifiers & Qt::ShiftModifier) {
        flags |= KeyModifierFlags::shift;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= KeyModifierFlags::command;
    }
    return flags;
}

std::optional<PushToTalkShortcutRecorder::KeyEvent> ShortcutRecorderKeyMonitor::translate(
    const QKeyEvent &event, const X11KeyMap &keyMap)
{
    using KeyEvent = PushToTalkShortcutRecorder::KeyEvent;
    const bool press = event.type() == QEvent::KeyPress;
    if (!press && event.type() != QEvent::KeyRelease) {
        return std::nullopt;
    }
    const quint32 scanCode = event.nativeScanCode();
    const quint32 keysym = keyMap.keysym(scanCode);
    const bool native = keysym != 0;

    // The state the event carries, as the window system gave it: X11 reports the modifiers held before the event,
    // hand-made events often those after it. The event's own modifier key settles it either way.
    quint64 held = modifierFlags(static_cast<const QInputEvent &>(event).modifiers());
    const quint64 keyFlag = native ? keyMap.modifierFlag(scanCode) : X11KeyMap::modifierFlagForQtKey(event.key());
    const bool isCapsLock = event.key() == Qt::Key_CapsLock;
    if (keyFlag != 0 || isCapsLock) {
        held = press ? (held | keyFlag) : (held & ~keyFlag);
        if (isCapsLock && press) {
            held |= capsLockFlag;
        }
        KeyEvent result;
        result.type = KeyEvent::Type::flagsChanged;
        result.modifierFlags = held;
        return result;
    }

    KeyEvent result;
    result.type = press ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    result.modifierFlags = held;
    result.keyCode = native ? keyMap.keyCode(scanCode)
                            : X11KeyMap::keyCodeForQtKey(event.key(), event.modifiers() & Qt::KeypadModifier);
    if (result.keyCode) {
        result.keyDisplay
            = BuddyPushToTalkShortcut::keyDisplay(*result.keyCode, charactersIgnoringModifiers(event, keysym));
    }
    return result;
}

bool ShortcutRecorderKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so that no keyboard shortcut of the application fires; the key press follows and is taken below.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto translated = translate(*static_cast<QKeyEvent *>(event), m_keyMap);
        if (!translated) {
            return true;
        }
        // The handler may end the recording and so destroy this monitor: nothing of it is touched afterwards.
        const PushToTalkShortcutRecorder::KeyHandler handler = m_handler;
        return handler(*translated);
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
