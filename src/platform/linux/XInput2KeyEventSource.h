#pragma once

#include "platform/KeyEventSource.h"
#include "platform/linux/X11KeyboardState.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <utility>

class QSocketNotifier;
typedef struct _XDisplay Display;

// Observes the desktop's keyboard through XInput2 raw key events on the root window, over a connection of its
// own read by a socket notifier on the main thread. Nothing is grabbed, so every key still reaches the window
// it was meant for. Raw events carry no modifier state: the held keys are tracked (seeded from the server's key
// state at start) and turned into modifier changes and key events. A lost connection stops the
// source without ending the process; start() then connects anew. Keys are never logged. Keys are named after the
// layout in use at the moment they are pressed: the key map is read again whenever the desktop's keymap changes or
// the keyboard switches to another group.
//
// Given a window of ours to watch, it also learns which key presses reached that window: the server delivers a
// key's raw event before the key event itself, on this one connection, so a raw press not followed by the window's
// own press of that key went to another client (a passive grab of the desktop). Such a press is reported with
// reachedWatchedWindow false, as soon as the next event shows that nothing more is coming for it.
class XInput2KeyEventSource : public KeyEventSource
{
    Q_OBJECT

public:
    // `displayName` empty means $DISPLAY; `watchedWindow` 0 watches none. Nothing is opened before start().
    explicit XInput2KeyEventSource(QByteArray displayName = {}, quint32 watchedWindow = 0, QObject *parent = nullptr);
    ~XInput2KeyEventSource() override;

    bool isAccessibilityTrusted() override;
    bool isInputMonitoringAllowed() override;
    StartResult start() override;
    void stop() override;
    bool isRunning() const override { return m_display != nullptr; }

    // The socket of the private connection, -1 when stopped (diagnostics and tests).
    int connectionFileDescriptor() const;

private:
    static void handleConnectionLoss(Display *display, void *source);

    bool isDisplayReachable();
    void readEvents();
    void handleRawKey(quint32 x11Keycode, bool press);
    void handleWindowKeyPress(quint32 x11Keycode);
    // Reports the held-back press, as one that did not reach the watched window.
    void flushUnseenPress();
    void closeConnection();

    QByteArray m_displayName;
    Display *m_display = nullptr;
    int m_inputExtensionOpcode = 0;
    // The first event number of the keyboard extension; -1 without it.
    int m_xkbEventBase = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    X11KeyboardState m_keyboard;
    bool m_connectionLost = false;
    quint32 m_watchedWindow = 0;
    // A press waiting for the watched window's own event for its key.
    std::optional<std::pair<quint32, KeyboardEvent>> m_pendingPress;
};
