#pragma once

#include "platform/PointerButtonWatcher.h"

#include <QByteArray>

#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

// Observes mouse button presses through XInput2 raw button events on the root window, over a connection of
// its own opened by start() and closed by stop(), read by a socket notifier on the main thread. The server
// delivers raw events only to clients selected when the event happens, so a press made before start() never
// arrives. Nothing is grabbed. A lost connection stops the watcher without ending the process.
class XInput2PointerButtonWatcher final : public PointerButtonWatcher
{
    Q_OBJECT

public:
    // `displayName` empty means $DISPLAY. Nothing is opened before start().
    explicit XInput2PointerButtonWatcher(QByteArray displayName = {}, QObject *parent = nullptr);
    ~XInput2PointerButtonWatcher() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_display != nullptr; }

    // The socket of the private connection, -1 when stopped (diagnostics and tests).
    int connectionFileDescriptor() const;

private:
    static void handleConnectionLoss(Display *display, void *watcher);

    void readEvents();
    void closeConnection();

    QByteArray m_displayName;
    Display *m_display = nullptr;
    int m_inputExtensionOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_connectionLost = false;
};
