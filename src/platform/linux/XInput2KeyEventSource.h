#pragma once

#include "platform/KeyEventSource.h"
#include "platform/linux/X11KeyMap.h"

#include <QByteArray>

#include <bitset>
#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

// Observes the desktop's keyboard through XInput2 raw key events on the root window, over a connection of its
// own read by a socket notifier on the main thread. Nothing is grabbed, so every key still reaches the window
// it was meant for. Raw events carry no modifier state: the held keys are tracked here (seeded from the
// server's key state at start) and turned into modifier changes and key events. A lost connection stops the
// source without ending the process; start() then connects anew. Keys are never logged.
class XInput2KeyEventSource : public KeyEventSource
{
    Q_OBJECT

public:
    // `displayName` empty means $DISPLAY. Nothing is opened before start().
    explicit XInput2KeyEventSource(QByteArray displayName = {}, QObject *parent = nullptr);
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
    quint64 heldModifierFlags() const;
    void closeConnection();

    QByteArray m_displayName;
    Display *m_display = nullptr;
    int m_inputExtensionOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    X11KeyMap m_keyMap;
    std::bitset<256> m_heldKeys;
    bool m_connectionLost = false;
};
