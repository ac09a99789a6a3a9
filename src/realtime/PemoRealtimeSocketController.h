#pragma once

#include "realtime/JSONValue.h"
#include "realtime/PemoRealtimeModels.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

class QWebSocket;

// The realtime socket is not open (or not yet ready) for sending.
class PemoRealtimeConnectionClosedError : public std::runtime_error
{
public:
    PemoRealtimeConnectionClosedError()
        : std::runtime_error("The realtime connection is closed.")
    {
    }
};

// Client of the backend's realtime voice session. Created without a socket, disconnected. Main thread.
class PemoRealtimeSocketController : public QObject
{
    Q_OBJECT

public:
    enum class ConnectionState { disconnected, connecting, connected, ready };

    explicit PemoRealtimeSocketController(QObject *parent = nullptr);
    ~PemoRealtimeSocketController() override;

    std::function<void()> onReady;
    std::function<void(std::optional<QString> error)> onDisconnected;
    std::function<void(const QString &text)> onUserTranscript;
    std::function<void(const QString &text)> onAssistantTextDelta;
    std::function<void(const QString &text)> onAssistantTextDone;
    std::function<void(const QByteArray &data)> onAssistantAudioChunk;
    std::function<void()> onAssistantAudioDone;
    std::function<void(const QString &text)> onAssistantError;
    std::function<void(const PemoRealtimePointDirective &directive)> onPointDirective;
    std::function<void(const PemoDesktopActionRequest &request)> onDesktopActionRequest;

    ConnectionState connectionState() const { return m_connectionState; }

    // Fails waiting handshakes, closes the socket normally and forgets it. Does not call onDisconnected.
    void disconnect();
    // Sends `message` as one text frame. Throws PemoRealtimeConnectionClosedError unless the session is ready.
    QCoro::Task<void> send(QMap<QString, JSONValue> message);
    // The error path: closes the socket as going away, then reports `error` through onDisconnected.
    void handleDisconnect(std::optional<QString> error);

private:
    void closeSocket(int closeCode);

    QPointer<QWebSocket> m_socket;
    ConnectionState m_connectionState = ConnectionState::disconnected;
};
