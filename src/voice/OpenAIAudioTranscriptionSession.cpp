/*
 * Collects one recording as 16 kHz PCM and uploads it once, as a multipart WAV form, when the
 * final transcript is requested. requestFinalTranscript takes a copy of the buffer under the mutex
 * and spawns runUpload. runUpload builds the WAV, awaits uploadTranscription, then sends an update
 * for non-empty text and the final transcript, or the error. cancel, which the destructor also
 * runs, sets the flag, drops the buffer and fires the upload's cancel token. QPointer guards let
 * the coroutines see that the session was destroyed while they waited, and cancellation is checked
 * again before any callback.
 */
#include "voice/OpenAIAudioTranscriptionSession.h"

#include "core/Async.h"
#include "core/HttpHeaders.h"
#include "core/Log.h"
#include "core/NetworkAccess.h"
#include "services/AppBundleConfiguration.h"
#include "voice/ServerErrorText.h"
#include "voice/SharedSessionPointer.h"
#include "voice/TranscriptionReply.h"
#include "voice/WAVFileData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUuid>
#include <qcoro/qcorosignal.h>

namespace {

// deleteLater defers deletion to the event loop, so the reply is not destroyed while it is still
// inside its own finished signal.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

std::shared_ptr<OpenAIAudioTranscriptionSession> OpenAIAudioTranscriptionSession::create(Scheduler &scheduler,
    QUrl serviceEndpoint, QString apiKey, QString modelName, QString transcriptionLanguageCode, QStringList keyterms,
    BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
    BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady, BuddyTranscriptionProvider::ErrorCallback onError)
{
    // The constructor is private, so every session is made here and handed out as a shared
    // pointer.
    return makeSharedSessionPointer(new OpenAIAudioTranscriptionSession(scheduler, std::move(serviceEndpoint),
        std::move(apiKey), std::move(modelName), std::move(transcriptionLanguageCode), std::move(keyterms),
        std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError)));
}

OpenAIAudioTranscriptionSession::OpenAIAudioTranscriptionSession(Scheduler &scheduler, QUrl serviceEndpoint,
    QString apiKey, QString modelName, QString transcriptionLanguageCode, QStringList keyterms,
    BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
    BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady, BuddyTranscriptionProvider::ErrorCallback onError)
    : m_scheduler(scheduler)
    , m_serviceEndpoint(std::move(serviceEndpoint))
    , m_apiKey(std::move(apiKey))
    , m_modelName(std::move(modelName))
    , m_transcriptionLanguageCode(std::move(transcriptionLanguageCode))
    , m_keyterms(std::move(keyterms))
    , m_onTranscriptUpdate(std::move(onTranscriptUpdate))
    , m_onFinalTranscriptReady(std::move(onFinalTranscriptReady))
    , m_onError(std::move(onError))
{
}

OpenAIAudioTranscriptionSession::~OpenAIAudioTranscriptionSession()
{
    cancel();
}

void OpenAIAudioTranscriptionSession::appendAudioBuffer(const QAudioBuffer &buffer)
{
    // Conversion runs outside the lock because the converter is used only on the capture thread;
    // empty results never take the lock.
    const std::optional<QByteArray> data = m_audioPCM16Converter.convertToPCM16Data(buffer);
    if (!data || data->isEmpty()) {
        return;
    }
    std::lock_guard lock(m_stateMutex);
    // Audio that arrives after the end request or a cancel is dropped, so the copy taken in
    // requestFinalTranscript is the whole upload.
    if (!m_hasRequestedFinalTranscript && !m_isCancelled) {
        m_bufferedPCM16AudioData += *data;
    }
}

void OpenAIAudioTranscriptionSession::requestFinalTranscript()
{
    QByteArray recording;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_hasRequestedFinalTranscript || m_isCancelled) {
            return;
        }
        m_hasRequestedFinalTranscript = true;
        // The copy is taken while still locked; the upload works from it, so a later cancel that
        // clears the buffer cannot change what is being sent.
        recording = m_bufferedPCM16AudioData;
    }
    // The task captures a QPointer, not a raw this, so a session destroyed before the spawned task
    // runs is noticed and nothing is uploaded.
    QPointer<OpenAIAudioTranscriptionSession> self(this);
    spawn(this, [self, recording]() -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        auto uploading = self->runUpload(recording);
        co_await std::move(uploading);
    });
}

QCoro::Task<> OpenAIAudioTranscriptionSession::runUpload(QByteArray pcm)
{
    QPointer<OpenAIAudioTranscriptionSession> self(this);
    // Example: releasing the shortcut before any audio arrives gives an empty pcm, so no request
    // is made and onFinalTranscriptReady receives an empty string, unless the session was
    // cancelled.
    if (isCancelled() || pcm.isEmpty()) {
        // Nothing recorded: no request, an empty transcript.
        if (!isCancelled()) {
            deliverFinalTranscript(QString());
        }
        co_return;
    }
    // The sample rate matches the 16000 the converter was built with.
    const QByteArray wav = makeWAVFileData(pcm, 16000, 1, 16);
    QString text;
    try {
        // m_uploadCancel is the token that cancel() fires, so a cancel aborts a request that is in
        // flight.
        auto uploading = uploadTranscription(wav, m_uploadCancel);
        text = co_await std::move(uploading);
    } catch (const BuddyTranscriptionError &error) {
        // An upload ended by cancel() or by the session's destruction also throws; those errors
        // are swallowed so nothing is reported after a cancel, and m_onError is never reached on a
        // destroyed session.
        if (!self || self->isCancelled()) {
            co_return;
        }
        Log::error(QStringLiteral("[OpenAI Transcription] ❌ Upload failed (audio size: %1 bytes): %2")
                       .arg(wav.size())
                       .arg(error.message()));
        m_onError(error);
        co_return;
    }
    // Checked again after the await because a cancel or destruction may have come while the
    // request was pending.
    if (!self || isCancelled()) {
        co_return;
    }
    // A non-empty text is also sent as a running update just before the final one; an empty result
    // gets only the final callback.
    if (!text.isEmpty()) {
        m_onTranscriptUpdate(text);
    }
    deliverFinalTranscript(text);
}

void OpenAIAudioTranscriptionSession::deliverFinalTranscript(const QString &text)
{
    // This guard keeps the final callback to at most one call per session.
    if (m_hasDeliveredFinalTranscript) {
        return;
    }
    m_hasDeliveredFinalTranscript = true;
    m_onFinalTranscriptReady(text);
}

void OpenAIAudioTranscriptionSession::cancel()
{
    {
        std::lock_guard lock(m_stateMutex);
        // With the flag set, appendAudioBuffer and requestFinalTranscript do nothing more, and
        // clearing the buffer frees the recorded audio.
        m_isCancelled = true;
        m_bufferedPCM16AudioData.clear();
    }
    m_uploadCancel.cancel();
}

bool OpenAIAudioTranscriptionSession::isCancelled() const
{
    std::lock_guard lock(m_stateMutex);
    return m_isCancelled;
}

QString OpenAIAudioTranscriptionSession::makeTranscriptionPrompt() const
{
    // Blank key terms are dropped after trimming. Example: {" Qt ", "", "CMake"} adds "especially:
    // Qt, CMake." to the prompt, while an all-blank list gives the sentence without "especially".
    QStringList terms;
    for (const QString &term : m_keyterms) {
        const QString trimmed = term.trimmed();
        if (!trimmed.isEmpty()) {
            terms.append(trimmed);
        }
    }
    const QString vocabulary = terms.isEmpty()
        ? QStringLiteral("Preserve English product names, technical terms, and app-specific vocabulary exactly as "
                         "spoken.")
        : QStringLiteral("Preserve English product names, technical terms, and app-specific vocabulary exactly as "
                         "spoken, especially: ")
            + terms.join(QStringLiteral(", ")) + QStringLiteral(".");
    // The spoken language is read from the selected assistant language at the moment the prompt is
    // built, not from m_transcriptionLanguageCode.
    const QString spokenLanguage
        = AppBundleConfiguration::selectedAssistantLanguageOption() == AssistantLanguageOption::english
        ? QStringLiteral("english")
        : QStringLiteral("neutral latin american spanish");
    return QStringLiteral("This is a short push-to-talk transcript for a coding and product app. For this recording, "
                          "the speaker is speaking ")
        + spokenLanguage + QStringLiteral(". ") + vocabulary
        + QStringLiteral(" Do not translate terminology or drift into another language unless the speaker explicitly "
                         "does.");
}

QByteArray OpenAIAudioTranscriptionSession::makeMultipartBody(const QString &boundary, const QByteArray &wavData) const
{
    // Each part is the delimiter and CRLF, one Content-Disposition header, a blank line, then the
    // value and CRLF; the form ends with the delimiter followed by "--".
    const QByteArray delimiter = "--" + boundary.toUtf8();
    QByteArray body;
    const QList<QPair<QString, QString>> fields { { QStringLiteral("model"), m_modelName },
        { QStringLiteral("language"), m_transcriptionLanguageCode },
        { QStringLiteral("response_format"), QStringLiteral("json") },
        { QStringLiteral("prompt"), makeTranscriptionPrompt() } };
    for (const auto &[name, value] : fields) {
        body += delimiter + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n";
        body += "\r\n";
        body += value.toUtf8() + "\r\n";
    }
    body += delimiter + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"voice-input.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n";
    body += "\r\n";
    body += wavData + "\r\n";
    body += delimiter + "--\r\n";
    return body;
}

QCoro::Task<QString> OpenAIAudioTranscriptionSession::uploadTranscription(QByteArray wavData, CancelToken cancelToken)
{
    QPointer<OpenAIAudioTranscriptionSession> self(this);
    // The boundary is a new uppercase UUID for each request, so it has no reason to match bytes in
    // the WAV data.
    const QString boundary = QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QUrl url = m_serviceEndpoint;
    // setPath replaces any path the endpoint had, rather than appending to it.
    url.setPath(QStringLiteral("/v1/audio/transcriptions"));
    // A URL that NetworkAccess refuses is reported as an invalid response before any request
    // carrying the key is made.
    if (!NetworkAccess::isAllowedServiceUrl(url)) {
        throw BuddyTranscriptionError(QStringLiteral("OpenAI transcription returned an invalid response."));
    }
    QNetworkRequest request(url);
    HttpHeaderValues::apply(
        { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_apiKey },
            { QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=") + boundary } },
        request);
    NetworkAccess::keepWithinOrigin(request);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        NetworkAccess::shared().post(request, makeMultipartBody(boundary, wavData)));
    QNetworkReply *pending = reply.get();
    // A cancel aborts the reply, which finishes it and resumes the wait below.
    cancelToken.abortOnCancel(pending);
    const auto tooLarge = NetworkAccess::abortWhenLargerThan(*pending, TranscriptionReply::maximumTranscriptReplyBytes);
    bool timedOut = false;
    // The timer aborts the reply after requestTimeout, 60 s, and sets timedOut, so that abort is
    // reported as a timeout rather than as the network error it also leaves.
    ScheduledTimer timeout(m_scheduler, m_scheduler.schedule(requestTimeout, pending, [pending, &timedOut] {
        timedOut = true;
        pending->abort();
    }));
    // A reply that is already finished, for example one aborted at once by an already-cancelled
    // token, will not emit finished again, so the wait is skipped.
    if (!pending->isFinished()) {
        co_await qCoro(pending, &QNetworkReply::finished);
    }
    // Checks run in this order: destroyed session, timeout, oversized reply, refused redirect,
    // missing status. The first that applies decides the error.
    if (!self) {
        throw BuddyTranscriptionError::cancelled();
    }
    if (timedOut) {
        throw BuddyTranscriptionError(QStringLiteral("The request timed out."), VoiceInputNotice::serviceUnreachable());
    }
    if (*tooLarge) {
        throw BuddyTranscriptionError(
            TranscriptionReply::tooLargeText(TranscriptionReply::maximumTranscriptReplyBytes));
    }
    const QVariant statusAttribute = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = pending->readAll();
    if (NetworkAccess::wasRedirectRefused(*pending)) {
        throw BuddyTranscriptionError(NetworkAccess::refusedRedirectText());
    }
    // No HTTP status means no response arrived; a network error gives its own text, and anything
    // else is treated as an invalid response.
    if (!statusAttribute.isValid()) {
        if (pending->error() != QNetworkReply::NoError) {
            throw BuddyTranscriptionError(pending->errorString(), VoiceInputNotice::serviceUnreachable());
        }
        throw BuddyTranscriptionError(QStringLiteral("OpenAI transcription returned an invalid response."));
    }
    // Any status, error statuses included, goes with the body to
    // TranscriptionReply::transcriptFrom for interpretation.
    co_return TranscriptionReply::transcriptFrom(statusAttribute.toInt(), body);
}
