/*
 * Fakes the transcription back end for tests. The provider's start coroutine records each call and
 * its keyterms, and can wait until startReleased fires. It then fails, or hands out a new session
 * that it keeps in sessions. Sessions count what dictation feeds them and answer only through the
 * hooks and send functions the test drives.
 */
#include "support/FakeTranscriptionProvider.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

FakeStreamingTranscriptionSession::FakeStreamingTranscriptionSession(
    BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
    BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady, BuddyTranscriptionProvider::ErrorCallback onError)
    : m_onTranscriptUpdate(std::move(onTranscriptUpdate))
    , m_onFinalTranscriptReady(std::move(onFinalTranscriptReady))
    , m_onError(std::move(onError))
{
}

void FakeStreamingTranscriptionSession::appendAudioBuffer(const QAudioBuffer &buffer)
{
    // The counters are atomic because appends arrive on the capture thread while the test reads
    // them; the per-buffer list needs the mutex instead.
    appendedBufferCount.fetch_add(1);
    appendedFrameCount.fetch_add(buffer.frameCount());
    {
        std::lock_guard lock(m_framesMutex);
        m_appendedFrameCounts.push_back(buffer.frameCount());
    }
    if (requestFinalTranscriptCount.load() > 0) {
        appendedAfterFinalRequestCount.fetch_add(1);
    }
}

std::vector<qsizetype> FakeStreamingTranscriptionSession::appendedFrameCounts() const
{
    std::lock_guard lock(m_framesMutex);
    return m_appendedFrameCounts;
}

void FakeStreamingTranscriptionSession::requestFinalTranscript()
{
    // This is counted before the hook runs, so the hook already sees isCatchingUp() and late
    // buffers are already counted as late.
    ++requestFinalTranscriptCount;
    if (onRequestFinalTranscript) {
        onRequestFinalTranscript(*this);
    }
}

void FakeStreamingTranscriptionSession::cancel()
{
    ++cancelCount;
}

std::optional<QString> FakeTranscriptionProvider::unavailableExplanation() const
{
    if (configured) {
        return std::nullopt;
    }
    return QStringLiteral("fake transcription is not configured");
}

QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> FakeTranscriptionProvider::startStreamingSession(
    QStringList keyterms, TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
    CancelToken cancelToken)
{
    QPointer<FakeTranscriptionProvider> self(this);
    ++startCount;
    lastKeyterms = keyterms;
    if (holdStart && !cancelToken.isCancelled()) {
        ++waitingStartCount;
        // Cancelling emits the same signal that releaseStart() does, so it also resumes every
        // other held start.
        cancelToken.onCancel(this, [this] { Q_EMIT startReleased(); });
        co_await qCoro(this, &FakeTranscriptionProvider::startReleased);
        if (!self) {
            throw BuddyTranscriptionError::cancelled();
        }
        --waitingStartCount;
    }
    // This is also checked after the wait, so a start woken by its own cancellation throws instead
    // of making a session.
    if (cancelToken.isCancelled()) {
        throw BuddyTranscriptionError::cancelled();
    }
    // Neither error is cleared here, so every start fails while one is set; the message wins when
    // both are set.
    if (startErrorMessage) {
        throw BuddyTranscriptionError(*startErrorMessage);
    }
    if (startErrorNotice) {
        throw BuddyTranscriptionError(*startErrorNotice);
    }
    auto session = std::make_shared<FakeStreamingTranscriptionSession>(
        std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError));
    session->fallbackDelaySeconds = sessionFallbackDelaySeconds;
    sessions.push_back(session);
    co_return session;
}
