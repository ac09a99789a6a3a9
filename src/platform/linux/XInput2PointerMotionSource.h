#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

// Observes pointer movement through XInput2 raw motion events on the root window, over a connection of its own
// opened by start() and closed by stop(), read by a socket notifier on the main thread. Nothing is grabbed. Raw
// events come from the devices, so a pointer warped by a program is not seen. Each batch of events read becomes
// one moved(); a lost connection stops the source with connectionLost() without ending the process.
class XInput2PointerMotionSource final : public QObject
{
    Q_OBJECT

public:
    // `displayName` empty means $DISPLAY. Nothing is opened before start().
    explicit XInput2PointerMotionSource(QByteArray displayName = {}, QObject *parent = nullptr);
    ~XInput2PointerMotionSource() override;

    bool start();
    void stop();
    bool isRunning() const { return m_display != nullptr; }

    // The socket of the private connection, -1 when stopped (diagnostics and tests).
    int connectionFileDescriptor() const;

Q_SIGNALS:
    void moved();
    void connectionLost();

private:
    static void handleConnectionLoss(Display *display, void *source);

    void readEvents();
    void closeConnection();

    QByteArray m_displayName;
    Display *m_display = nullptr;
    int m_inputExtensionOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_connectionLost = false;
};
