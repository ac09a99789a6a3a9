/*
 * Sends text as JSON to a speech proxy, reads the MPEG audio reply piece by piece under a size cap
 * and two timeouts, and plays it. The request headers come from BackendReply::prepare with the
 * worker headers provider. The reply's reading is watched for idle and total time and for
 * cancellation. Failures end as BackendRequestCancelled, or as BackendRequestError in the
 * "Network", service or "AudioPlayer" domain. The playing MpegAudioPlayer is kept in m_audioPlayer
 * until the next speak replaces it or clearAudioPlayer drops it.
 */
#include "companion/ElevenLabsTTSClient.h"

#include "companion/BackendErrorText.h"
#include "companion/BackendReply.h"
#include "companion/BackendRequestError.h"
#include "core/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Used for failures that the service's own reply reports, as distinct from the "Network" and
// "AudioPlayer" domains.
const QString kDomain = QStringLiteral("ElevenLabsTTS");

constexpr auto kRequestTimeout = 30s; // without any bytes moving
constexpr auto kResourceTimeout = 60s; // the whole exchange

} // namespace

ElevenLabsTTSClient::ElevenLabsTTSClient(const QString &proxyURL,
    WorkerRequestHeadersProvider workerRequestHeadersProvider, AudioOutputFactory audioOutputs,
    QNetworkAccessManager &network, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_proxyURL(proxyURL)
    , m_workerRequestHeadersProvider(std::move(workerRequestHeadersProvider))
    , m_audioOutputs(std::move(audioOutputs))
    , m_network(network)
    , m_scheduler(scheduler)
{
    // Q_ASSERT checks the absolute-URL precondition in debug builds only.
    Q_ASSERT(m_proxyURL.isValid() && !m_proxyURL.isRelative());
}

ElevenLabsTTSClient::~ElevenLabsTTSClient() = default;

void ElevenLabsTTSClient::clearAudioPlayer()
{
    m_audioPlayer.reset();
}

QByteArray ElevenLabsTTSClient::requestBody(const QString &text, const std::optional<QString> &voiceID)
{
    QJsonObject body {
        { QStringLiteral("text"), text },
        { QStringLiteral("model_id"), QStringLiteral("eleven_flash_v2_5") },
        { QStringLiteral("voice_settings"),
            QJsonObject { { QStringLiteral("stability"), 0.5 }, { QStringLiteral("similarity_boost"), 0.75 } } },
    };
    // A voice ID made only of whitespace counts as none, and the key is then left out of the body.
    if (voiceID && !voiceID->trimmed().isEmpty()) {
        body.insert(QStringLiteral("voiceId"), *voiceID);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<void> ElevenLabsTTSClient::speak(QString text, std::optional<QString> voiceID, CancelToken token)
{
    // Lets the checks after the read loop tell whether the client was destroyed while the
    // coroutine was suspended.
    QPointer<ElevenLabsTTSClient> self(this);
    Scheduler &scheduler = m_scheduler;

    auto preparing = BackendReply::prepare({
        .url = m_proxyURL,
        .headers = {
            { QStringLiteral("Content-Type"), QStringLiteral("application/json") },
            { QStringLiteral("Accept"), QStringLiteral("audio/mpeg") },
        },
        .headersProvider = m_workerRequestHeadersProvider,
        .token = token,
        .owner = this,
    });
    const QNetworkRequest request = co_await std::move(preparing);

    QNetworkReply *reply = m_network.post(request, requestBody(text, voiceID));
    QPointer<QNetworkReply> guard(reply);
    BackendReply::Disposal disposal(reply);
    // Measures both the 30-second idle limit and the 60-second total limit, and also watches the
    // token.
    BackendReply::Watch watch(reply, scheduler, kRequestTimeout, kResourceTimeout, token);

    QByteArray body;
    bool tooLarge = false;
    // The guard goes null if the reply object is deleted during a suspension, which ends the loop.
    while (guard) {
        const QByteArray piece = guard->readAll();
        if (!piece.isEmpty()) {
            // Any bytes arriving reset the idle timeout.
            watch.noteActivity();
            // Checked before appending, so the body never exceeds kMaximumAudioBytes. For example,
            // a body 10 bytes under the cap plus a 20-byte piece sets tooLarge, and that piece is
            // dropped.
            if (body.size() + piece.size() > kMaximumAudioBytes) {
                tooLarge = true;
                break;
            }
            body.append(piece);
        }
        // A finished reply that still holds bytes loops once more to drain them.
        if (guard->isFinished() && guard->bytesAvailable() == 0) {
            break;
        }
        BackendReply::ActivityAwaiter activity(guard.data());
        co_await activity;
    }
    // Cancellation is checked before any status or error, so a cancelled request never surfaces as
    // a failure.
    if (!guard || !self || token.isCancelled()) {
        throw BackendRequestCancelled();
    }
    // A refused redirect still carries its 3xx status.
    if (NetworkAccess::wasRedirectRefused(*reply)) {
        throw BackendRequestError(QStringLiteral("Network"), int(reply->error()), NetworkAccess::refusedRedirectText());
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // With no status there was no HTTP response: a watch timeout reports TimeoutError, any other
    // transport error passes through, and no error at all gives "Invalid response".
    if (!statusValue.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            if (watch.timedOut()) {
                throw BackendRequestError(QStringLiteral("Network"), int(QNetworkReply::TimeoutError),
                    QStringLiteral("The request timed out."));
            }
            throw BackendRequestError(QStringLiteral("Network"), int(reply->error()), reply->errorString());
        }
        throw BackendRequestError(kDomain, -1, QStringLiteral("Invalid response"));
    }
    const int status = statusValue.toInt();
    // The status is checked before the transport error, so a refusal whose body was cut off still
    // reports its status, with the body quoted up to kMaximumQuotedErrorBytes.
    if (status < 200 || status > 299) {
        throw BackendRequestError(kDomain, status,
            QStringLiteral("TTS API error (%1): %2")
                .arg(status)
                .arg(BackendErrorText::speechErrorBody(body, kMaximumQuotedErrorBytes)));
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The status came, but the body was cut off: half a clip is not played.
        throw BackendRequestError(QStringLiteral("Network"), int(reply->error()), reply->errorString());
    }
    // Comes after the status check, so an oversized error reply is still reported by its status.
    if (tooLarge) {
        throw BackendRequestError(kDomain, -1, QStringLiteral("The audio reply was too large"));
    }

    // An unset factory and a factory returning null both end in the same error.
    std::unique_ptr<AudioOutput> output = m_audioOutputs ? m_audioOutputs() : nullptr;
    if (!output) {
        throw BackendRequestError(QStringLiteral("AudioPlayer"), -1, QStringLiteral("No audio output"));
    }
    auto player = std::make_unique<MpegAudioPlayer>(body, std::move(output), m_scheduler);
    QString playerError;
    // prepare writes its reason into playerError when it fails.
    if (!player->prepare(&playerError)) {
        throw BackendRequestError(QStringLiteral("AudioPlayer"), -1, playerError);
    }
    if (!player->play()) {
        throw BackendRequestError(
            QStringLiteral("AudioPlayer"), -1, QStringLiteral("The audio output could not start"));
    }
    // Replacing the previous player silences it.
    m_audioPlayer = std::move(player);
    // Integer division truncates the size; for example, 1500 bytes logs as 1KB.
    Log::info(QStringLiteral("🔊 ElevenLabs TTS: playing %1KB audio").arg(body.size() / 1024));
}
