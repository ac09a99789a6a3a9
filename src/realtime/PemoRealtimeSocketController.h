#pragma once

#include "core/Scheduler.h"
#include "realtime/JSONValue.h"
#include "realtime/PemoRealtimeModels.h"
#include "realtime/PemoRealtimeSocketError.h"
#include "services/WorkerRequestHeadersProvider.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;
struct PemoRealtimeInboundMessage;

// The client end of the realtime voice session: one WebSocket on the backend's "/v1/socket" carrying JSON text
// messages. It opens the socket with the backend request headers, waits for the backend's "ready", turns every
// inbound message into one of ten callbacks, sends "turn.interrupt" and "action.result", and closes the socket
// on request (normal closure, no callback) or on failure (going away, then onDisconnected). It never reconnects
// by itself and writes nothing to the console. Created without a socket; main thread only.
class PemoRealtimeSocketController : public QObject
{
    Q_OBJECT

public:
    // `connected` exists for completeness and is never entered.
    enum class ConnectionState { disconnected, connecting, connected, ready };

    static inline const QString socketPath = QStringLiteral("/v1/socket");
    // How long one caller waits for "ready".
    static constexpr std::chrono::milliseconds readyHandshakeTimeout { 5000 };
    // How long the socket may take to open; an open session may then stay quiet as long as it likes.
    static constexpr std::chrono::milliseconds openingTimeout { 30000 };
    // The longest a session lives before it is closed as failed.
    static constexpr std::chrono::seconds sessionLifetime { 3600 };
    // A larger inbound message (or frame: a message may come as one frame) closes the session.
    static constexpr qint64 maximumInboundMessageBytes = 4 * 1024 * 1024;
    // How long a socket we closed may take to finish the closing handshake before it is dropped.
    static constexpr std::chrono::milliseconds closingGrace { 5000 };

    // The backend address for a path (http or https); in the application the bundle's backend base URL.
    using WorkerURLBuilder = std::function<QUrl(const QString &path)>;

    explicit PemoRealtimeSocketController(Scheduler &scheduler = Scheduler::system(),
        WorkerURLBuilder workerURL = defaultWorkerURL(), QObject *parent = nullptr);
    ~PemoRealtimeSocketController() override;

    // Assigned once by the owner; each runs on the main thread, and an unassigned one is skipped.
    std::function<void()> onReady;
    // Only for closes on the error path, never for our own disconnect().
    std::function<void(std::optional<PemoRealtimeSocketError> error)> onDisconnected;
    std::function<void(const QString &text)> onUserTranscript;
    std::function<void(const QString &text)> onAssistantTextDelta;
    std::function<void(const QString &text)> onAssistantTextDone;
    // 16-bit little-endian PCM, one channel, 24 kHz; never empty.
    std::function<void(const QByteArray &data)> onAssistantAudioChunk;
    std::function<void()> onAssistantAudioDone;
    std::function<void(const QString &text)> onAssistantError;
    std::function<void(const PemoRealtimePointDirective &directive)> onPointDirective;
    std::function<void(const PemoDesktopActionRequest &request)> onDesktopActionRequest;

    // The headers of the opening request, asked for anew at every connection: the device headers, the bearer
    // token and the headers of the turn in progress. Assigned once by the owner; without one only the device
    // headers go. Header values are stripped of CR, LF and NUL, and none of them is ever logged.
    WorkerRequestHeadersProvider requestHeadersProvider;

    ConnectionState connectionState() const { return m_connectionState; }
    bool hasReceivedReadyHandshake() const { return m_hasReceivedReadyHandshake; }

    // Opens the socket unless one is open or opening, then waits for "ready". Calls that overlap while the first
    // is still gathering its headers share its socket. Throws PemoRealtimeSocketError (connectionClosed when
    // disconnect() ends the wait).
    QCoro::Task<> connect();
    // Returns at once when "ready" arrived on the current socket, else waits for it, at most
    // readyHandshakeTimeout; a time-out fails this caller and closes the session on the error path.
    QCoro::Task<> waitForReadyHandshake();
    // Sends one text frame; only while ready (else connectionClosed). Throws JSONValue::SerializationError for a
    // message JSON cannot express, PemoRealtimeSocketError when the socket refuses the frame.
    QCoro::Task<> send(JSONValue::Object message);
    // Connects when needed and sends an "action.result" message. Never throws: a failure closes the session on
    // the error path, unless the session was already closed while this waited (that close was reported, or was
    // our own).
    QCoro::Task<> sendDesktopActionResult(PemoDesktopActionResultPayload result);

    // Fails every waiter with connectionClosed and closes the socket with 1000 (normal closure). No callback,
    // now or later. Harmless without a socket.
    void disconnect();
    // The error path: fails every waiter with `error` (connectionClosed when none), closes the socket with 1001
    // (going away), then calls onDisconnected(error). Harmless without a socket.
    void handleDisconnect(std::optional<PemoRealtimeSocketError> error);

    // ws:// or wss:// for the backend's socket path. Throws invalidWorkerBaseURL.
    QUrl realtimeSocketURL() const;
    // https becomes wss; http becomes ws, for loopback hosts only (the tests' local doubles); anything else is
    // refused with invalidWorkerBaseURL. Host, port, path and query stay as they are.
    static QUrl realtimeSocketURL(const QUrl &workerURL);

    static WorkerURLBuilder defaultWorkerURL();

private:
    // A one-shot wait: settled exactly once, with success or an error, and resumed by a queued call so that the
    // waiting coroutine never runs inside the code that settled it.
    struct Waiter {
        std::coroutine_handle<> handle;
        bool settled = false;
        std::optional<PemoRealtimeSocketError> failure;
        Scheduler::TimerId timeout = 0;
    };
    struct WaiterAwaiter;
    // A connect() that is gathering headers; later connect() calls wait for its outcome instead of opening
    // sockets of their own.
    struct Opening {
        std::vector<std::shared_ptr<Waiter>> followers;
    };

    static void settle(const std::shared_ptr<Waiter> &waiter, std::optional<PemoRealtimeSocketError> failure);

    void openSocket(const QUrl &url, const HttpHeaders &headers);
    void closeSocket(int closeCode);
    void failWaiters(const PemoRealtimeSocketError &error);
    void handleFrame(quint64 generation, const QByteArray &bytes);
    void handleInboundMessage(const PemoRealtimeInboundMessage &message);
    void handleReady();
    void handleHandshakeTimeout(const QUuid &id);

    Scheduler &m_scheduler;
    WorkerURLBuilder m_workerURL;
    QPointer<QWebSocket> m_socket;
    ConnectionState m_connectionState = ConnectionState::disconnected;
    QHash<QUuid, std::shared_ptr<Waiter>> m_readyWaiters;
    bool m_hasReceivedReadyHandshake = false;
    std::shared_ptr<Opening> m_opening;
    // Bumped at every open and close: a socket's signals, timers and a header gathering that began under an
    // older generation change nothing.
    quint64 m_generation = 0;
    // Bumped at every close, ours or the error path's.
    quint64 m_closeCount = 0;
    ScheduledTimer m_openingTimer;
    ScheduledTimer m_lifetimeTimer;
};
