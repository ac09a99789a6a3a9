/*
 * Runs one recording over a WebSocket to the streaming service. open() checks the URL, waits for
 * the TLS library, opens the socket and then suspends until decideReadiness() records the first
 * outcome: Begin, a termination, a failure, the connect timeout or a cancel. Audio from the
 * capture thread and control messages from the main thread share one mutex-guarded queue, and
 * flushOutbound() drains it on the main thread, so frames leave in the order they were handed
 * over. Inbound turns build the running transcript in m_turns. The final transcript reaches its
 * callback at most once, through deliverFinalTranscript(), which then queues Terminate.
 */
#include "voice/AssemblyAIStreamingTranscriptionSession.h"

#include "core/HttpHeaders.h"
#include "core/Log.h"
#include "core/NetworkAccess.h"
#include "voice/AssemblyAIStreamingProtocol.h"
#include "voice/ServerErrorText.h"
#include "voice/SharedSessionPointer.h"

#include <QNetworkRequest>
#include <QPointer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

using AssemblyAIStreamingProtocol::InboundMessage;

// The constructor is private, so every session starts here, already owned by the shared pointer
// that the manager and its capture tap hold.
std::shared_ptr<AssemblyAIStreamingTranscriptionSession> AssemblyAIStreamingTranscriptionSession::create(
    Scheduler &scheduler, QUrl endpoint, std::optional<QString> temporaryToken, QStringList keyterms,
    BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
    BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady, BuddyTranscriptionProvider::ErrorCallback onError)
{
    auto *session
        = new AssemblyAIStreamingTranscriptionSession(scheduler, std::move(endpoint), std::move(temporaryToken),
            std::move(keyterms), std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError));
    return makeSharedSessionPointer(session);
}

AssemblyAIStreamingTranscriptionSession::AssemblyAIStreamingTranscriptionSession(Scheduler &scheduler, QUrl endpoint,
    std::optional<QString> temporaryToken, QStringList keyterms,
    BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
    BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady, BuddyTranscriptionProvider::ErrorCallback onError)
    : m_scheduler(scheduler)
    , m_endpoint(std::move(endpoint))
    , m_temporaryToken(std::move(temporaryToken))
    , m_keyterms(std::move(keyterms))
    , m_onTranscriptUpdate(std::move(onTranscriptUpdate))
    , m_onFinalTranscriptReady(std::move(onFinalTranscriptReady))
    , m_onError(std::move(onError))
{
}

AssemblyAIStreamingTranscriptionSession::~AssemblyAIStreamingTranscriptionSession()
{
    // The socket's signals are cut before abort(). Without that, the disconnected signal raised by
    // the abort would reach handleDisconnected() on an object that is already being destroyed. The
    // socket is a child of this session, so Qt deletes it afterwards.
    if (m_webSocket) {
        // Destroying the session sends nothing; the socket simply goes away.
        m_webSocket->disconnect(this);
        m_webSocket->abort();
    }
}

QCoro::Task<> AssemblyAIStreamingTranscriptionSession::open(CancelToken cancelToken)
{
    // The coroutine suspends twice below. The QPointer shows after each resume whether the session
    // was destroyed in the meantime.
    QPointer<AssemblyAIStreamingTranscriptionSession> self(this);
    const QUrl url = AssemblyAIStreamingProtocol::makeStreamingWebSocketURL(m_endpoint, m_temporaryToken, m_keyterms);
    // A URL that is not allowed fails the start before any socket exists, so there is nothing to
    // clean up.
    if (!NetworkAccess::isAllowedServiceUrl(url)) {
        throw BuddyTranscriptionError(QStringLiteral("AssemblyAI websocket URL is invalid."));
    }
    QNetworkRequest request(url);
    if (apiKey) {
        request.setRawHeader("Authorization", HttpHeaderValues::sanitized(*apiKey).toUtf8());
    }

    // Creating the socket loads the TLS library, which is left to a worker: only waiting for it happens here.
    QFuture<void> transportSecurity = NetworkAccess::prepareTransportSecurity();
    // An already finished future is not awaited, which spares a suspension and the checks that
    // would follow it.
    if (!transportSecurity.isFinished()) {
        co_await transportSecurity;
        if (!self || cancelToken.isCancelled()) {
            throw BuddyTranscriptionError::cancelled();
        }
    }
    // Parented to the session, so the socket's lifetime never outlasts it.
    m_webSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_webSocket, &QWebSocket::textMessageReceived, this,
        [this](const QString &text) { handleInboundText(text.toUtf8()); });
    connect(m_webSocket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        // A binary frame counts as text when it is valid UTF-8 and is ignored otherwise.
        if (ServerErrorText::strictUtf8(bytes)) {
            handleInboundText(bytes);
        }
    });
    connect(m_webSocket, &QWebSocket::disconnected, this, [this] { handleDisconnected(); });
    // The connect timeout covers only reaching the socket. Once it is connected, the wait for
    // Begin ends only with a message from the service, a failure or the cancel token.
    connect(m_webSocket, &QWebSocket::connected, this, [this] { m_connectTimeout.reset(); });
    // handleFailure() runs first, so a start still waiting throws this timeout error. The abort
    // that follows comes after the readiness is already decided.
    m_connectTimeout = ScheduledTimer(m_scheduler, m_scheduler.schedule(connectTimeout, this, [this] {
        handleFailure(
            BuddyTranscriptionError(QStringLiteral("The request timed out."), VoiceInputNotice::serviceUnreachable()));
        if (m_webSocket) {
            m_webSocket->abort();
        }
    }));
    m_webSocket->open(request);

    // A service that never says Begin must not hold the dictation: the user letting go ends the wait.
    cancelToken.onCancel(this, [this] { decideReadiness(BuddyTranscriptionError::cancelled()); });
    // The outcome may already be known, for example when the token was cancelled before onCancel
    // was attached. Waiting on the signal then would never resume.
    if (!m_readiness) {
        co_await qCoro(this, &AssemblyAIStreamingTranscriptionSession::readinessDecided);
    }
    if (!self) {
        throw BuddyTranscriptionError::cancelled();
    }
    // m_readiness has three states. An empty outer optional means undecided, an empty inner
    // optional means the socket is ready, and a filled inner optional holds the first failure,
    // which is rethrown here.
    if (m_readiness && *m_readiness) {
        throw **m_readiness;
    }
}

void AssemblyAIStreamingTranscriptionSession::appendAudioBuffer(const QAudioBuffer &buffer)
{
    // This runs on the capture thread and converts to 16 kHz PCM16. A buffer that fails to
    // convert, or converts to nothing, sends nothing.
    std::optional<QByteArray> data = m_audioPCM16Converter.convertToPCM16Data(buffer);
    if (!data || data->isEmpty()) {
        return;
    }
    enqueueOutbound(OutboundFrame { true, std::move(*data) });
}

void AssemblyAIStreamingTranscriptionSession::enqueueOutbound(OutboundFrame frame)
{
    // At most one flush is posted at a time. flushOutbound() clears the flag under the same lock
    // it uses to take the queue, so a frame appended after that swap posts a fresh flush.
    std::lock_guard lock(m_outboundMutex);
    m_outbound.push_back(std::move(frame));
    if (!m_isOutboundFlushPosted) {
        m_isOutboundFlushPosted = true;
        // The caller keeps the session alive for this call; a session destroyed before the flush runs takes the
        // posted call with it.
        QMetaObject::invokeMethod(this, &AssemblyAIStreamingTranscriptionSession::flushOutbound, Qt::QueuedConnection);
    }
}

void AssemblyAIStreamingTranscriptionSession::flushOutbound()
{
    // The frames are taken under the lock and sent outside it, so the capture thread never waits
    // while the network sends.
    std::deque<OutboundFrame> frames;
    {
        std::lock_guard lock(m_outboundMutex);
        frames.swap(m_outbound);
        m_isOutboundFlushPosted = false;
    }
    for (const OutboundFrame &frame : frames) {
        // Once the client has closed the socket, or if no socket exists, the remaining frames of
        // this batch are dropped.
        if (!m_webSocket || m_isClosedByClient) {
            return;
        }
        if (frame.isAudio) {
            m_webSocket->sendBinaryMessage(frame.bytes);
        } else {
            m_webSocket->sendTextMessage(QString::fromUtf8(frame.bytes));
        }
    }
}

void AssemblyAIStreamingTranscriptionSession::requestFinalTranscript()
{
    // The 1.4 s deadline starts only if nothing was delivered yet. When it fires, whatever text
    // has been assembled becomes the final transcript.
    if (!m_hasDeliveredFinalTranscript) {
        m_isAwaitingExplicitFinalTranscript = true;
        m_explicitFinalTranscriptDeadline = ScheduledTimer(m_scheduler,
            m_scheduler.schedule(
                explicitFinalTranscriptDeadline, this, [this] { deliverFinalTranscript(composeFinalTranscript()); }));
    }
    // ForceEndpoint is queued behind any audio still waiting, so the last words reach the service
    // before it is told to close the turn.
    sendText(AssemblyAIStreamingProtocol::forceEndpointMessage());
}

void AssemblyAIStreamingTranscriptionSession::cancel()
{
    // Both timers are stopped first, so neither can deliver or fail after the cancel.
    m_explicitFinalTranscriptDeadline.reset();
    m_connectTimeout.reset();
    // Terminate is sent before m_isClosedByClient is set. flushOutbound() stops sending once that
    // flag is true, so reversing the two steps would drop the message.
    sendText(AssemblyAIStreamingProtocol::terminateMessage());
    if (m_webSocket && !m_isClosedByClient) {
        m_isClosedByClient = true;
        m_webSocket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
    // A start still waiting for Begin ends now.
    decideReadiness(BuddyTranscriptionError::cancelled());
}

// Flushing at once sends pending audio and then this message without waiting for the posted flush.
// That flush later finds the queue empty.
void AssemblyAIStreamingTranscriptionSession::sendText(const QByteArray &json)
{
    enqueueOutbound(OutboundFrame { false, json });
    flushOutbound();
}

void AssemblyAIStreamingTranscriptionSession::handleInboundText(const QByteArray &utf8)
{
    InboundMessage message;
    // A message that cannot be decoded counts as a session failure, the same as an error sent by
    // the service.
    try {
        message = AssemblyAIStreamingProtocol::decodeInboundMessage(utf8);
    } catch (const BuddyTranscriptionError &error) {
        handleFailure(error);
        return;
    }
    switch (message.kind) {
    case InboundMessage::Kind::begin:
        decideReadiness(std::nullopt);
        break;
    case InboundMessage::Kind::turn:
        applyTurn(message.transcript, message.turnOrder, message.endOfTurn, message.turnIsFormatted);
        break;
    // A termination also settles readiness. A start still waiting for Begin therefore returns as
    // ready rather than failing.
    case InboundMessage::Kind::termination:
        decideReadiness(std::nullopt);
        if (m_isAwaitingExplicitFinalTranscript && !m_hasDeliveredFinalTranscript) {
            deliverFinalTranscript(composeFinalTranscript());
        }
        break;
    case InboundMessage::Kind::error:
        handleFailure(BuddyTranscriptionError(ServerErrorText::truncated(message.errorText)));
        break;
    case InboundMessage::Kind::ignored:
        break;
    }
}

// Every turn message refreshes the running text. Any turn that ends while a final transcript is
// awaited, not only the forced one, delivers it and stops the deadline.
void AssemblyAIStreamingTranscriptionSession::applyTurn(
    const QString &text, std::optional<qint64> turnOrder, bool endOfTurn, bool isFormatted)
{
    const bool turnEnds = m_turns.apply(text, turnOrder, endOfTurn, isFormatted);
    m_latestTranscriptText = m_turns.runningTranscript();
    if (!m_latestTranscriptText.isEmpty()) {
        m_onTranscriptUpdate(m_latestTranscriptText);
    }
    if (turnEnds && m_isAwaitingExplicitFinalTranscript) {
        m_explicitFinalTranscriptDeadline.reset();
        deliverFinalTranscript(composeFinalTranscript());
    }
}

// Both sources are trimmed. An empty result means nothing was recognised, and it is still
// delivered as the final text.
QString AssemblyAIStreamingTranscriptionSession::composeFinalTranscript() const
{
    const QString running = m_turns.runningTranscript().trimmed();
    return running.isEmpty() ? m_latestTranscriptText.trimmed() : running;
}

void AssemblyAIStreamingTranscriptionSession::deliverFinalTranscript(const QString &text)
{
    // Whichever comes first wins: the ending turn, the termination, the deadline or a failure that
    // carries text. Every later attempt returns here.
    if (m_hasDeliveredFinalTranscript) {
        return;
    }
    m_hasDeliveredFinalTranscript = true;
    m_explicitFinalTranscriptDeadline.reset();
    // The callback runs before Terminate is queued, so the final text goes out even if the queued
    // message is never sent.
    m_onFinalTranscriptReady(text);
    sendText(AssemblyAIStreamingProtocol::terminateMessage());
}

void AssemblyAIStreamingTranscriptionSession::decideReadiness(std::optional<BuddyTranscriptionError> failure)
{
    // Only the first outcome counts. For example, a cancel after Begin leaves the session marked
    // as ready.
    if (m_readiness) {
        return;
    }
    m_readiness = std::move(failure);
    m_connectTimeout.reset();
    Q_EMIT readinessDecided();
}

void AssemblyAIStreamingTranscriptionSession::handleFailure(const BuddyTranscriptionError &error)
{
    // Settling readiness first lets a start that is still waiting throw this error.
    decideReadiness(error);
    const QString text = composeFinalTranscript();
    // After a final transcript was requested, a failure that still has text hands that text over
    // as the final transcript instead of reporting an error. For example, a reset after "send it"
    // delivers "send it".
    if (m_isAwaitingExplicitFinalTranscript && !m_hasDeliveredFinalTranscript && !text.isEmpty()) {
        Log::warning(QStringLiteral(
                         "[AssemblyAI] ⚠️ WebSocket error during active session, delivering partial transcript as "
                         "fallback: ")
            + error.message());
        deliverFinalTranscript(text);
        return;
    }
    Log::error(QStringLiteral("[AssemblyAI] ❌ Session failed with error: ") + error.message());
    m_onError(error);
}

void AssemblyAIStreamingTranscriptionSession::handleDisconnected()
{
    // Disconnected can arrive more than once, for example after both close() and abort(). Only the
    // first is considered.
    if (m_hasReportedDisconnect) {
        return;
    }
    m_hasReportedDisconnect = true;
    // After our own close with the final transcript delivered there is nothing left to report.
    if (m_isClosedByClient && m_hasDeliveredFinalTranscript) {
        return;
    }
    // A socket error code with a non-empty message marks the service as unreachable. Any other
    // close is reported as the service closing the connection.
    const QString reason = m_webSocket ? m_webSocket->errorString().trimmed() : QString();
    const bool hasReason
        = m_webSocket && m_webSocket->error() != QAbstractSocket::UnknownSocketError && !reason.isEmpty();
    // A socket error (refused, unresolved, reset) means the service could not be reached or was lost on the way; a
    // close without one is the service's own.
    handleFailure(hasReason
            ? BuddyTranscriptionError(ServerErrorText::truncated(reason), VoiceInputNotice::serviceUnreachable())
            : BuddyTranscriptionError(QStringLiteral("AssemblyAI connection closed.")));
}
