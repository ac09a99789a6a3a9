#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

// Raw XInput2 events of the chosen types on the root window, over a connection of its own opened by start() and
// closed by stop(), read by a socket notifier on the main thread. The server delivers raw events only to clients
// selected when the event happens; nothing is grabbed, so every other client keeps its input. A lost connection
// stops the listener with connectionLost() without ending the process.
class XInput2RawEventListener : public QObject
{
    Q_OBJECT

public:
    // `displayName` empty means $DISPLAY; `eventTypes` are XI_Raw* event types. Nothing is opened before start().
    XInput2RawEventListener(QByteArray displayName, QList<int> eventTypes, QObject *parent = nullptr);
    ~XInput2RawEventListener() override;

    bool start();
    void stop();
    bool isRunning() const { return m_display != nullptr; }
    // The socket of the private connection, -1 when stopped (diagnostics and tests).
    int connectionFileDescriptor() const;
    // While paused the events are not selected and the socket is not watched: nothing wakes the thread. Harmless
    // when stopped.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

Q_SIGNALS:
    // One raw event: its type and detail (the button or key number; 0 for motion).
    void rawEvent(int type, int detail);
    // A read of the socket has delivered everything that was waiting.
    void batchRead();
    void connectionLost();

private:
    static void handleConnectionLoss(Display *display, void *listener);
    void readEvents();
    void closeConnection();
    void selectEvents();

    QByteArray m_displayName;
    QList<int> m_eventTypes;
    Display *m_display = nullptr;
    int m_inputExtensionOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_connectionLost = false;
    bool m_paused = false;
};
