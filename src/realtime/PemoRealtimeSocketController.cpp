/*
 * Runs one WebSocket session with the worker. connect() gathers request headers, derives a ws or
 * wss URL, opens the socket and then waits for the backend's "ready" message. While headers are
 * being gathered, other connect() calls join that opening as followers; once a socket is
 * connecting, they only wait for the handshake. Each socket is tagged with a generation number
 * that closeSocket bumps, so signals from a closed or replaced socket do nothing. Waiters are
 * shared, settled only once, and resumed through the application's event loop. Timeouts, socket
 * errors and undecodable frames all end in handleDisconnect, which closes the socket, fails every
 * waiter and tells onDisconnected.
 */
#include "realtime/PemoRealtimeSocketController.h"

#include "core/HttpHeaders.h"
#include "core/NetworkAccess.h"
#include "realtime/PemoRealtimeDecodingError.h"
#include "realtime/PemoRealtimeInboundMessage.h"
#include "services/AppBundleConfiguration.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QWebSocket>

using Code = PemoRealtimeSocketError::Code;

namespace {

PemoRealtimeSocketError timedOut()
{
    // The opening timer and the lifetime timer both use this, so either expiry reports the same
    // error.
    return PemoRealtimeSocketError(QStringLiteral("The request timed out."));
}

// How `operation` failed, or nothing when it succeeded.
QCoro::Task<std::optional<PemoRealtimeSocketError>> failureOf(QCoro::Task<> operation)
{
    // Turns an exception into a returned value, so the caller can decide whether and how to report
    // it. Exceptions not derived from std::exception still propagate.
    try {
        co_await std::move(operation);
    } catch (const PemoRealtimeSocketError &error) {
        co_return error;
    } catch (const std::exception &error) {
        co_return PemoRealtimeSocketError(QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace

// Suspends a coroutine on a Waiter. If the waiter is already settled, the coroutine goes straight
// on; otherwise the handle is stored for settle() to resume. On resumption, a recorded failure is
// rethrown inside the waiting coroutine.
struct PemoRealtimeSocketController::WaiterAwaiter {
    std::shared_ptr<Waiter> waiter;

    bool await_ready() const noexcept { return waiter->settled; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { waiter->handle = handle; }
    void await_resume() const
    {
        if (waiter->failure) {
            throw *waiter->failure;
        }
    }
};

PemoRealtimeSocketController::PemoRealtimeSocketController(
    Scheduler &scheduler, WorkerURLBuilder workerURL, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_workerURL(std::move(workerURL))
{
}

PemoRealtimeSocketController::~PemoRealtimeSocketController()
{
    // Released, not closed, and nobody is called back; callers still waiting end with connectionClosed (their
    // coroutines find the controller gone).
    if (m_socket) {
        // The handlers are disconnected before abort(), so the signals that abort() raises cannot
        // call handleDisconnect or callbacks on an object being destroyed.
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
    // settle() only queues each resumption, so these coroutines run after destruction, find their
    // QPointer null and throw connectionClosed.
    if (m_opening) {
        for (const std::shared_ptr<Waiter> &follower : m_opening->followers) {
            settle(follower, PemoRealtimeSocketError(Code::connectionClosed));
        }
    }
    for (const std::shared_ptr<Waiter> &waiter : std::as_const(m_readyWaiters)) {
        settle(waiter, PemoRealtimeSocketError(Code::connectionClosed));
    }
}

PemoRealtimeSocketController::WorkerURLBuilder PemoRealtimeSocketController::defaultWorkerURL()
{
    return [](const QString &path) {
        return AppBundleConfiguration::workerURL(path);
    };
}

// Settling happens once: later calls are ignored, so the first outcome wins. When no coroutine is
// suspended yet, await_ready will see the settled flag.
void PemoRealtimeSocketController::settle(
    const std::shared_ptr<Waiter> &waiter, std::optional<PemoRealtimeSocketError> failure)
{
    if (waiter->settled) {
        return;
    }
    waiter->settled = true;
    waiter->failure = std::move(failure);
    if (!waiter->handle) {
        return;
    }
    // Resumption is posted to the event loop, not run inline, so a waiting coroutine never runs
    // inside the caller, for example halfway through the loop in failWaiters. The lambda holds the
    // shared_ptr, which keeps the Waiter alive until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiter] {
            // Clearing the handle ensures a suspended coroutine is resumed at most once.
            if (std::coroutine_handle<> handle = std::exchange(waiter->handle, {})) {
                handle.resume();
            }
        },
        Qt::QueuedConnection);
}

QUrl PemoRealtimeSocketController::realtimeSocketURL(const QUrl &workerURL)
{
    // Only an absolute, valid URL with a host is accepted. https becomes wss, and http becomes ws
    // only for a loopback host; every other case throws invalidWorkerBaseURL.
    if (!workerURL.isValid() || workerURL.isRelative() || workerURL.host().isEmpty()) {
        throw PemoRealtimeSocketError(Code::invalidWorkerBaseURL);
    }
    const QString scheme = workerURL.scheme().toLower();
    QUrl url = workerURL;
    if (scheme == QLatin1String("https")) {
        url.setScheme(QStringLiteral("wss"));
    } else if (scheme == QLatin1String("http") && NetworkAccess::isLoopbackHost(url.host())) {
        url.setScheme(QStringLiteral("ws"));
    } else {
        // Plain ws would carry the access token in the clear.
        throw PemoRealtimeSocketError(Code::invalidWorkerBaseURL);
    }
    // The URL is checked again after its scheme has been replaced.
    if (!url.isValid()) {
        throw PemoRealtimeSocketError(Code::invalidWorkerBaseURL);
    }
    return url;
}

QUrl PemoRealtimeSocketController::realtimeSocketURL() const
{
    // socketPath is resolved through the builder passed to the constructor, and this throws when
    // the result is refused.
    return realtimeSocketURL(m_workerURL(socketPath));
}

QCoro::Task<> PemoRealtimeSocketController::connect()
{
    // The controller may be destroyed while this coroutine is suspended, so every resumption
    // checks self before touching members.
    QPointer<PemoRealtimeSocketController> self(this);
    if (m_connectionState == ConnectionState::ready || m_connectionState == ConnectionState::connected) {
        co_return;
    }
    // Another connect() is still gathering headers: the state is still disconnected, but m_opening
    // is set. This call joins as a follower and resumes when the leader settles it, or rethrows
    // the leader's failure.
    if (m_connectionState == ConnectionState::disconnected && m_opening) {
        auto follower = std::make_shared<Waiter>();
        m_opening->followers.push_back(follower);
        WaiterAwaiter sharing { follower };
        co_await sharing;
        if (!self) {
            throw PemoRealtimeSocketError(Code::connectionClosed);
        }
        // After a successful opening the state is connecting, and the follower falls through to
        // wait for "ready" like the leader. Any other state means the session closed in between.
        if (m_connectionState == ConnectionState::ready || m_connectionState == ConnectionState::connected) {
            co_return;
        }
        if (m_connectionState != ConnectionState::connecting) {
            throw PemoRealtimeSocketError(Code::connectionClosed);
        }
    }
    // A socket is already open but "ready" has not arrived yet, so only the handshake is awaited.
    if (m_connectionState == ConnectionState::connecting) {
        QCoro::Task<> waiting = waitForReadyHandshake();
        co_await std::move(waiting);
        co_return;
    }

    // This call leads the opening. The generation taken here reveals a close during header
    // gathering, because closeSocket bumps it.
    const auto opening = std::make_shared<Opening>();
    m_opening = opening;
    const quint64 generation = m_generation;
    std::optional<PemoRealtimeSocketError> failure;
    HttpHeaders headers;
    try {
        // requestHeadersProvider overrides the device headers when it is set. A failure while
        // gathering becomes a value instead of escaping, so the followers below are still settled.
        const WorkerRequestHeadersProvider provider
            = requestHeadersProvider ? requestHeadersProvider : deviceWorkerRequestHeadersProvider();
        QCoro::Task<HttpHeaders> gathering = provider();
        headers = co_await std::move(gathering);
    } catch (const std::exception &error) {
        failure = PemoRealtimeSocketError(QString::fromUtf8(error.what()));
    }
    if (!self) {
        // The destructor may already have settled these followers; settle() ignores the repeat.
        for (const std::shared_ptr<Waiter> &follower : opening->followers) {
            settle(follower, PemoRealtimeSocketError(Code::connectionClosed));
        }
        throw PemoRealtimeSocketError(Code::connectionClosed);
    }
    // m_opening is cleared only if it still is this opening. failWaiters may have taken it
    // already, and a later connect() may have started a new one.
    if (m_opening == opening) {
        m_opening.reset();
    }
    // A close while the headers were gathered (our disconnect() among them) means: open nothing.
    if (!failure && m_generation != generation) {
        failure = PemoRealtimeSocketError(Code::connectionClosed);
    }
    QUrl url;
    if (!failure) {
        try {
            url = realtimeSocketURL();
        } catch (const PemoRealtimeSocketError &error) {
            failure = error;
        }
    }
    if (!failure) {
        // openSocket sets the state to connecting before the followers resume, so they go on to
        // wait for the handshake.
        openSocket(url, headers);
    }
    // Followers get the same result as the leader, a failure or none. On success, each of them
    // then waits for "ready" on its own.
    for (const std::shared_ptr<Waiter> &follower : opening->followers) {
        settle(follower, failure);
    }
    if (failure) {
        throw *failure;
    }
    // The leader also returns only after "ready" arrives.
    QCoro::Task<> waiting = waitForReadyHandshake();
    co_await std::move(waiting);
}

void PemoRealtimeSocketController::openSocket(const QUrl &url, const HttpHeaders &headers)
{
    // The pre-increment gives the new socket a generation of its own, and every handler below
    // captures it.
    const quint64 generation = ++m_generation;
    QNetworkRequest request(url);
    HttpHeaderValues::apply(headers, request);

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Messages and frames above maximumInboundMessageBytes are refused by QWebSocket instead of
    // being buffered.
    socket->setMaxAllowedIncomingMessageSize(quint64(maximumInboundMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(maximumInboundMessageBytes));
    m_socket = socket;
    // Every handler checks the generation: a socket we closed or replaced has no say any more.
    QObject::connect(socket, &QWebSocket::connected, this, [this, generation] {
        if (generation == m_generation) {
            // A completed WebSocket handshake only ends the opening timeout; readiness comes from
            // the backend's "ready" message.
            m_openingTimer.reset();
        }
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
        [this, generation](const QString &text) { handleFrame(generation, text.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
        [this, generation](const QByteArray &bytes) { handleFrame(generation, bytes); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, generation, socket](QAbstractSocket::SocketError) {
            if (generation == m_generation) {
                handleDisconnect(PemoRealtimeSocketError(socket->errorString()));
            }
        });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation] {
        if (generation == m_generation) {
            handleDisconnect(PemoRealtimeSocketError(Code::connectionClosed));
        }
    });

    // The state is set before open(), so a connect() arriving meanwhile waits for the handshake
    // instead of opening a second socket.
    m_connectionState = ConnectionState::connecting;
    m_hasReceivedReadyHandshake = false;
    // Each timer ends the session with timedOut() only while its generation is current. The
    // opening timer is dropped on connected, while the lifetime timer stays until closeSocket,
    // which bounds a whole session to sessionLifetime.
    const auto limit = [this, generation](Scheduler::Duration duration) {
        return ScheduledTimer(m_scheduler, m_scheduler.schedule(duration, this, [this, generation] {
            if (generation == m_generation) {
                handleDisconnect(timedOut());
            }
        }));
    };
    m_openingTimer = limit(openingTimeout);
    m_lifetimeTimer = limit(sessionLifetime);
    socket->open(request);
}

QCoro::Task<> PemoRealtimeSocketController::waitForReadyHandshake()
{
    QPointer<PemoRealtimeSocketController> self(this);
    // When "ready" has already arrived, this returns at once. Otherwise a waiter is registered
    // under a fresh id, with its own timeout.
    if (m_hasReceivedReadyHandshake) {
        co_return;
    }
    const QUuid id = QUuid::createUuid();
    auto waiter = std::make_shared<Waiter>();
    m_readyWaiters.insert(id, waiter);
    // The timeout looks the waiter up by id, so it does nothing once handleReady or failWaiters
    // has removed it.
    waiter->timeout = m_scheduler.schedule(readyHandshakeTimeout, this, [this, id] { handleHandshakeTimeout(id); });
    WaiterAwaiter waiting { waiter };
    co_await waiting;
    // A close between "ready" and this resumption still counts as a close.
    if (!self || !m_hasReceivedReadyHandshake) {
        throw PemoRealtimeSocketError(Code::connectionClosed);
    }
}

void PemoRealtimeSocketController::handleHandshakeTimeout(const QUuid &id)
{
    const auto it = m_readyWaiters.find(id);
    if (it == m_readyWaiters.end()) {
        return;
    }
    // This waiter is removed and failed with readyHandshakeTimedOut first. handleDisconnect then
    // closes the socket and fails every other waiter with the same code.
    const std::shared_ptr<Waiter> waiter = *it;
    m_readyWaiters.erase(it);
    settle(waiter, PemoRealtimeSocketError(Code::readyHandshakeTimedOut));
    handleDisconnect(PemoRealtimeSocketError(Code::readyHandshakeTimedOut));
}

QCoro::Task<> PemoRealtimeSocketController::send(JSONValue::Object message)
{
    // Sending is allowed only in the ready state. The serialised object goes out as one text
    // message, and a byte count different from the UTF-8 size throws with the socket's error text.
    if (m_connectionState != ConnectionState::ready || !m_socket) {
        throw PemoRealtimeSocketError(Code::connectionClosed);
    }
    const QByteArray data = JSONValue::jsonData(message);
    const qint64 sent = m_socket->sendTextMessage(QString::fromUtf8(data));
    if (sent != data.size()) {
        throw PemoRealtimeSocketError(m_socket->errorString());
    }
    co_return;
}

QCoro::Task<> PemoRealtimeSocketController::sendDesktopActionResult(PemoDesktopActionResultPayload result)
{
    QPointer<PemoRealtimeSocketController> self(this);
    // The four required members are always sent; result and error are passed through
    // insertIfPresent.
    JSONValue::Object message { { QStringLiteral("type"), JSONValue::string(QStringLiteral("action.result")) },
        { QStringLiteral("requestId"), JSONValue::string(result.requestId) },
        { QStringLiteral("approved"), JSONValue::boolean(result.approved) },
        { QStringLiteral("executed"), JSONValue::boolean(result.executed) } };
    JSONValue::insertIfPresent(message, QStringLiteral("result"), result.result);
    JSONValue::insertIfPresent(message, QStringLiteral("error"), result.error);

    // The close count tells whether a close happened while this was suspended. A failure is never
    // thrown to the caller; it ends the session through handleDisconnect, unless a close already
    // came in between. For example, if disconnect() runs during connect(), the resulting
    // connectionClosed is not reported a second time.
    const quint64 closes = m_closeCount;
    QCoro::Task<std::optional<PemoRealtimeSocketError>> connecting = failureOf(connect());
    std::optional<PemoRealtimeSocketError> failure = co_await std::move(connecting);
    // If the controller is gone, there is nothing left to report to.
    if (!self) {
        co_return;
    }
    if (!failure) {
        QCoro::Task<std::optional<PemoRealtimeSocketError>> sending = failureOf(send(std::move(message)));
        failure = co_await std::move(sending);
        if (!self) {
            co_return;
        }
    }
    if (failure && m_closeCount == closes) {
        handleDisconnect(failure);
    }
}

void PemoRealtimeSocketController::handleFrame(quint64 generation, const QByteArray &bytes)
{
    // Frames from a socket that was closed or replaced are dropped.
    if (generation != m_generation) {
        return;
    }
    std::optional<PemoRealtimeEnvelope> envelope;
    try {
        envelope = PemoRealtimeEnvelope::decode(bytes);
    } catch (const PemoRealtimeDecodingError &error) {
        // An envelope that cannot be decoded ends the session, while one that decodes but is not
        // understood only becomes ignored in interpret.
        handleDisconnect(PemoRealtimeSocketError(error.description()));
        return;
    }
    handleInboundMessage(PemoRealtimeInboundMessage::interpret(*envelope));
}

void PemoRealtimeSocketController::handleInboundMessage(const PemoRealtimeInboundMessage &message)
{
    using Kind = PemoRealtimeInboundMessage::Kind;
    // Every callback is optional; when one is unset, its message is dropped.
    const auto call = [](const auto &callback, const auto &...arguments) {
        if (callback) {
            callback(arguments...);
        }
    };
    switch (message.kind) {
    case Kind::ignored:
        return;
    case Kind::ready:
        handleReady();
        return;
    case Kind::userTranscript:
        call(onUserTranscript, message.text);
        return;
    case Kind::assistantTextDelta:
        call(onAssistantTextDelta, message.text);
        return;
    case Kind::assistantTextDone:
        call(onAssistantTextDone, message.text);
        return;
    case Kind::assistantAudioChunk:
        call(onAssistantAudioChunk, message.audio);
        return;
    case Kind::assistantAudioDone:
        call(onAssistantAudioDone);
        return;
    case Kind::assistantError:
        call(onAssistantError, message.text);
        return;
    case Kind::pointDirective:
        // interpret sets this kind only after filling the optional, and the same holds for the
        // next case, so both dereferences hold.
        call(onPointDirective, *message.pointDirective);
        return;
    case Kind::desktopActionRequest:
        call(onDesktopActionRequest, *message.desktopActionRequest);
        return;
    }
}

void PemoRealtimeSocketController::handleReady()
{
    // The state and flag are set before the waiters resume. Their queued coroutines then see
    // ready, and waitForReadyHandshake does not throw.
    m_connectionState = ConnectionState::ready;
    m_hasReceivedReadyHandshake = true;
    // The waiters are taken out before they are settled, so a pending timeout finds none; each
    // timeout is also cancelled. A repeated "ready" finds no waiters and only calls onReady again.
    const QHash<QUuid, std::shared_ptr<Waiter>> waiters = std::exchange(m_readyWaiters, {});
    for (const std::shared_ptr<Waiter> &waiter : waiters) {
        m_scheduler.cancel(waiter->timeout);
        settle(waiter, std::nullopt);
    }
    if (onReady) {
        onReady();
    }
}

void PemoRealtimeSocketController::failWaiters(const PemoRealtimeSocketError &error)
{
    if (m_opening) {
        // Both the followers of a pending opening and the ready waiters get the same error. Each
        // set is taken out before settling, so none of them can be settled again from here.
        for (const std::shared_ptr<Waiter> &follower : std::exchange(m_opening, {})->followers) {
            settle(follower, error);
        }
    }
    const QHash<QUuid, std::shared_ptr<Waiter>> waiters = std::exchange(m_readyWaiters, {});
    for (const std::shared_ptr<Waiter> &waiter : waiters) {
        m_scheduler.cancel(waiter->timeout);
        settle(waiter, error);
    }
}

void PemoRealtimeSocketController::closeSocket(int closeCode)
{
    // Bumping the generation makes every handler of the old socket inert. Bumping the close count
    // tells sendDesktopActionResult that a close happened.
    ++m_generation;
    ++m_closeCount;
    m_openingTimer.reset();
    m_lifetimeTimer.reset();
    m_connectionState = ConnectionState::disconnected;
    m_hasReceivedReadyHandshake = false;
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    if (!socket) {
        return;
    }
    // Our handlers go first, so the signals raised by closing cannot re-enter handleDisconnect.
    QObject::disconnect(socket, nullptr, this, nullptr);
    // A socket that never connected has no closing handshake to wait for.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Kept until the closing handshake ends, so the close frame reaches the peer; a peer that never answers
    // it is cut off after a grace period.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // When the peer has not completed the close by closingGrace, the socket is aborted and
    // deleted.
    m_scheduler.schedule(closingGrace, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // The close code is CloseCodeNormal from disconnect() and CloseCodeGoingAway from
    // handleDisconnect.
    socket->close(QWebSocketProtocol::CloseCode(closeCode));
}

void PemoRealtimeSocketController::disconnect()
{
    // This close is requested locally, so the waiters fail with connectionClosed and
    // onDisconnected is not called.
    closeSocket(QWebSocketProtocol::CloseCodeNormal);
    failWaiters(PemoRealtimeSocketError(Code::connectionClosed));
}

void PemoRealtimeSocketController::handleDisconnect(std::optional<PemoRealtimeSocketError> error)
{
    // The socket is closed before anyone is told, so code resumed or called back sees the
    // disconnected state. onDisconnected gets the original error, which may be none; the waiters
    // get connectionClosed in that case.
    closeSocket(QWebSocketProtocol::CloseCodeGoingAway);
    failWaiters(error.value_or(PemoRealtimeSocketError(Code::connectionClosed)));
    if (onDisconnected) {
        onDisconnected(std::move(error));
    }
}
