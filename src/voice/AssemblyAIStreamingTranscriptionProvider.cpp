/*
 * Opens streaming transcription sessions. It fetches a short-lived token from the backend through
 * the shared request builder, then creates a session on the streaming endpoint with that token and
 * awaits its opening. startStreamingSession wraps openSession only to attach the notice the
 * provider stands in for to its errors. After each await, the code checks that the provider still
 * exists and the cancel token is not cancelled, and otherwise throws the cancellation error.
 * configuredStreamingEndpoint picks between an Info.plist address and the built-in one.
 */
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"

#include "core/Log.h"
#include "core/NetworkAccess.h"
#include "services/AppBundleConfiguration.h"
#include "services/BackendRequest.h"
#include "voice/AssemblyAIStreamingTranscriptionSession.h"
#include "voice/ServerErrorText.h"
#include "voice/TranscriptionReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

struct ReplyDeleter {
    // The reply is released with deleteLater, so leaving the coroutine while Qt is still inside
    // one of the reply's signals does not destroy it under that signal.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

AssemblyAIStreamingTranscriptionProvider::AssemblyAIStreamingTranscriptionProvider(Scheduler &scheduler,
    WorkerRequestHeadersProvider workerRequestHeadersProvider, QUrl streamingEndpoint, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_workerRequestHeadersProvider(std::move(workerRequestHeadersProvider))
    , m_streamingEndpoint(std::move(streamingEndpoint))
{
}

QUrl AssemblyAIStreamingTranscriptionProvider::configuredStreamingEndpoint()
{
    const std::optional<QString> configured
        = AppBundleConfiguration::infoPlistString(QStringLiteral("StreamingTranscriptionURL"));
    if (!configured) {
        return defaultStreamingEndpoint();
    }
    const QUrl url(*configured, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The socket carries the user's voice and the temporary token in its address.
    if ((scheme == QLatin1String("wss") || scheme == QLatin1String("ws")) && NetworkAccess::isAllowedServiceUrl(url)) {
        return url;
    }
    Log::warning(QStringLiteral("⚠️ Transcription: StreamingTranscriptionURL in Info.plist is not a wss:// address "
                                "(ws:// only on loopback); using the built-in one"));
    return defaultStreamingEndpoint();
}

void AssemblyAIStreamingTranscriptionProvider::prepareForRecording()
{
    // Alongside the token request: the session's socket is made once this has loaded (the first time only).
    (void)NetworkAccess::prepareTransportSecurity();
}

QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>>
AssemblyAIStreamingTranscriptionProvider::startStreamingSession(QStringList keyterms, TextCallback onTranscriptUpdate,
    TextCallback onFinalTranscriptReady, ErrorCallback onError, CancelToken cancelToken)
{
    // Copied before the first suspension, so errors carry the notice in effect when this session
    // was requested, even if m_standingInFor changes while the token or socket is awaited.
    const std::optional<VoiceInputNotice> standingInFor = m_standingInFor;
    try {
        auto opening = openSession(std::move(keyterms), std::move(onTranscriptUpdate),
            std::move(onFinalTranscriptReady), std::move(onError), cancelToken);
        co_return co_await std::move(opening);
    } catch (const BuddyTranscriptionError &error) {
        // Cancellations, and every error when no notice is set, pass through unchanged; any other
        // failure keeps its message but gains the notice.
        if (!standingInFor || error.isCancellation()) {
            throw;
        }
        throw BuddyTranscriptionError(error.message(), *standingInFor);
    }
}

QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> AssemblyAIStreamingTranscriptionProvider::openSession(
    QStringList keyterms, TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
    CancelToken cancelToken)
{
    // This guard sees the provider being destroyed during the token fetch; the check after the
    // await turns that into cancellation before m_scheduler or m_streamingEndpoint are touched.
    QPointer<AssemblyAIStreamingTranscriptionProvider> self(this);
    auto fetching = fetchTemporaryToken(cancelToken);
    const QString token = co_await std::move(fetching);
    if (!self || cancelToken.isCancelled()) {
        throw BuddyTranscriptionError::cancelled();
    }
    // The token is a credential: it is never logged, not even in part.
    Log::info(QStringLiteral("🎙️ AssemblyAI: fetched temporary token"));
    // The session is created only once a token has arrived and returned only after open()
    // completes; an error thrown by open() propagates to the caller instead.
    auto session = AssemblyAIStreamingTranscriptionSession::create(m_scheduler, m_streamingEndpoint, token,
        std::move(keyterms), std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError));
    auto opening = session->open(cancelToken);
    co_await std::move(opening);
    co_return session;
}

QCoro::Task<QString> AssemblyAIStreamingTranscriptionProvider::fetchTemporaryToken(CancelToken cancelToken)
{
    QPointer<AssemblyAIStreamingTranscriptionProvider> self(this);
    auto preparing = BackendRequest::prepare({
        .url = AppBundleConfiguration::workerURL(QStringLiteral("/transcribe-token")),
        .headers = {},
        .headersProvider = m_workerRequestHeadersProvider,
        .token = cancelToken,
        .owner = this,
    });
    const std::optional<QNetworkRequest> request = co_await std::move(preparing);
    if (!request) {
        throw BuddyTranscriptionError::cancelled();
    }
    // The token request is a POST with an empty body; credentials come from the headers provider
    // applied in prepare.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(NetworkAccess::shared().post(*request, QByteArray()));
    QNetworkReply *pending = reply.get();
    // Cancellation, the size limit and the timeout timer can each abort the reply, and any abort
    // ends it with finished, the one signal awaited below.
    cancelToken.abortOnCancel(pending);
    const auto tooLarge = NetworkAccess::abortWhenLargerThan(*pending, TranscriptionReply::maximumTokenReplyBytes);
    ScheduledTimer timeout(
        m_scheduler, m_scheduler.schedule(tokenRequestTimeout, pending, [pending] { pending->abort(); }));
    // A reply that had already finished would not emit finished again, so awaiting it would never
    // resume.
    if (!pending->isFinished()) {
        co_await qCoro(pending, &QNetworkReply::finished);
    }
    if (!self || cancelToken.isCancelled()) {
        throw BuddyTranscriptionError::cancelled();
    }
    // -1 means no HTTP response arrived: a refused connection gives -1 with an error set, while a
    // 500 response carries 500 and goes on to tokenFrom.
    const int status = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        ? pending->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
        : -1;
    // Checked first, so a reply aborted for its size is reported as too large, not as an
    // unreachable service.
    if (*tooLarge) {
        throw BuddyTranscriptionError(TranscriptionReply::tooLargeText(TranscriptionReply::maximumTokenReplyBytes));
    }
    const QByteArray body = pending->readAll();
    // Checked before the unreachable case, so a refused redirect gets its own text rather than the
    // generic network error.
    if (NetworkAccess::wasRedirectRefused(*pending)) {
        throw BuddyTranscriptionError(NetworkAccess::refusedRedirectText());
    }
    if (status == -1 && pending->error() != QNetworkReply::NoError) {
        // No answer at all (no connection, a name that does not resolve, the time limit's abort).
        throw BuddyTranscriptionError(pending->errorString(), VoiceInputNotice::serviceUnreachable());
    }
    // Any HTTP status, success or not, is left to TranscriptionReply::tokenFrom together with the
    // body.
    co_return TranscriptionReply::tokenFrom(status, body);
}
