/*
 * Feeds keys to the shortcut recorder while a recording runs and tells it when the recording must
 * end. Events from the key source are translated into the recorder's key events and passed to the
 * handler. Meanwhile an application-wide event filter swallows key and shortcut events aimed at
 * the recorder's window. Focus leaving the recorder, the window deactivating, being blocked or
 * hidden, or the source stopping unexpectedly each call the keyboard-lost callback. That callback,
 * like the handler, may destroy this object, so each is copied before the call. The destructor
 * removes the filter and stops the source.
 */
#include "mainwindow/ShortcutRecorderKeyMonitor.h"

#include "core/Log.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

ShortcutRecorderKeyMonitor::ShortcutRecorderKeyMonitor(QWidget &recorder, std::unique_ptr<KeyEventSource> source,
    PushToTalkShortcutRecorder::KeyHandler handler, std::function<void()> keyboardLost, QObject *parent)
    : QObject(parent)
    , m_recorder(&recorder)
    , m_source(std::move(source))
    , m_handler(std::move(handler))
    , m_keyboardLost(std::move(keyboardLost))
{
    // The recorder takes focus first, so the focus check below starts from it.
    recorder.setFocus(Qt::OtherFocusReason);
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A null `now` means no widget of this application has focus, which also ends the
        // recording; focus moving to a child of the recorder keeps it going.
        if (m_recorder && (!now || (now != m_recorder && !m_recorder->isAncestorOf(now)))) {
            loseKeyboard();
        }
    });
    if (!m_source) {
        return;
    }
    connect(m_source.get(), &KeyEventSource::keyEvent, this, [this](const KeyboardEvent &event) {
        if (const auto translated = translate(event)) {
            // The handler may end the recording and so destroy this monitor: nothing of it is touched afterwards.
            const PushToTalkShortcutRecorder::KeyHandler handle = m_handler;
            handle(*translated);
        }
    });
    connect(m_source.get(), &KeyEventSource::stoppedUnexpectedly, this, &ShortcutRecorderKeyMonitor::loseKeyboard);
    // A source that fails to start leaves the recording running with no keys; only a warning is
    // logged.
    if (m_source->start() != KeyEventSource::StartResult::started) {
        Log::warning(
            QStringLiteral("⚠️ Shortcut recorder: the keyboard cannot be watched; no key will be recorded"));
    }
}

ShortcutRecorderKeyMonitor::~ShortcutRecorderKeyMonitor()
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
    if (m_source) {
        m_source->stop();
    }
}

std::optional<PushToTalkShortcutRecorder::KeyEvent> ShortcutRecorderKeyMonitor::translate(const KeyboardEvent &event)
{
    using KeyEvent = PushToTalkShortcutRecorder::KeyEvent;
    KeyEvent result;
    result.modifierFlags = event.modifierFlags;
    switch (event.type) {
    // A modifier change names no key, so it returns at once with only type and modifiers set.
    case KeyboardEvent::Type::flagsChanged:
        result.type = KeyEvent::Type::flagsChanged;
        return result;
    case KeyboardEvent::Type::keyDown:
        // Repeats are dropped, so a held key reaches the handler once.
        if (event.isAutorepeat) {
            return std::nullopt;
        }
        result.type = KeyEvent::Type::keyDown;
        // Only key-down carries whether the event reached the watched window.
        result.reachedRecorder = event.reachedWatchedWindow;
        break;
    case KeyboardEvent::Type::keyUp:
        result.type = KeyEvent::Type::keyUp;
        break;
    }
    // A key without a Latin meaning in the active layout is recorded by its Latin name, which the monitor matches
    // in every layout.
    if (event.latinKeyCode) {
        result.keyCode = *event.latinKeyCode;
        result.keyDisplay = BuddyPushToTalkShortcut::keyDisplay(*event.latinKeyCode, event.latinCharacters);
    } else if (event.hasKeyCode) {
        result.keyCode = event.keyCode;
        result.keyDisplay = BuddyPushToTalkShortcut::keyDisplay(event.keyCode, event.characters);
    }
    return result;
}

bool ShortcutRecorderKeyMonitor::belongsToRecorderWindow(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    // Any widget in the recorder's top-level window counts, not only the recorder and its
    // children.
    return m_recorder && widget && widget->window() == m_recorder->window();
}

void ShortcutRecorderKeyMonitor::loseKeyboard()
{
    // May destroy this monitor.
    const std::function<void()> lost = m_keyboardLost;
    if (lost) {
        lost();
    }
}

bool ShortcutRecorderKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (!belongsToRecorderWindow(watched)) {
            break;
        }
        // Claimed, so that no keyboard shortcut fires; the key press follows and is taken below.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Keys are read from the key source; here the recorder's window only loses them.
        return belongsToRecorderWindow(watched);
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
    case QEvent::Hide:
        // Only the recorder's own window or the recorder itself end the recording. Returning false
        // lets the event go on to its target after the keyboard is given up.
        if (m_recorder && (watched == m_recorder->window() || watched == m_recorder)) {
            loseKeyboard();
            return false;
        }
        break;
    default:
        break;
    }
    // Events of other windows and other types pass through untouched.
    return QObject::eventFilter(watched, event);
}
