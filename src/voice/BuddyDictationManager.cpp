/*
 * Drives one dictation at a time, from a push-to-talk start to a draft update or a submission.
 * startDictation() checks permissions, claims a new generation number, starts the microphone and
 * opens a streaming session through the provider. Audio captured before the session exists waits
 * in the shared TapTarget backlog, and setActiveSession() hands it over in order. stopPushToTalk()
 * drains the microphone, asks the session for its final text and arms a fallback timer. Whichever
 * comes first of the final transcript, a transcription error or the fallback ends the dictation
 * through finishCurrentDictation() or cancelCurrentDictation(), and both of these finish in
 * resetDictationState().
 */
#include "voice/BuddyDictationManager.h"

#include "core/Async.h"
#include "core/Log.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

const QString kMarker = QStringLiteral("🎙️ BuddyDictationManager: ");

// makeKeyterms() merges these with contextualKeyterms, dropping duplicates.
const QStringList kBaseKeyterms { QStringLiteral("Tandrel"), QStringLiteral("Codex"), QStringLiteral("Claude"),
    QStringLiteral("Anthropic"), QStringLiteral("OpenAI"), QStringLiteral("SwiftUI"), QStringLiteral("Xcode"),
    QStringLiteral("Vercel"), QStringLiteral("Next.js"), QStringLiteral("localhost") };

// What lastErrorMessage says when the failure brings no text of its own.
const QString kStartFailedText = QStringLiteral("couldn't start voice input. try again.");
// userFacingErrorMessage() falls back to these texts when the error's own text is empty or
// generic.
const QString kTranscriptionFailedText = QStringLiteral("couldn't transcribe that. try again.");

// The failure's own notice when it brings one, else `general`.
VoiceInputNotice noticeFor(const std::exception &error, const VoiceInputNotice &general)
{
    // Exceptions that are not BuddyTranscriptionError always get the general notice.
    const auto *transcriptionError = dynamic_cast<const BuddyTranscriptionError *>(&error);
    return transcriptionError && transcriptionError->notice() ? *transcriptionError->notice() : general;
}

// The floor for every history entry, and the value a fresh history is filled with.
constexpr double kMinimumHistorySample = 0.02;
// At most one history sample is recorded per 70 ms, however often buffers arrive.
constexpr std::chrono::milliseconds kHistorySampleInterval { 70 };

QList<double> quietHistory()
{
    return QList<double>(BuddyDictationManager::audioPowerHistoryLength, kMinimumHistorySample);
}

// Root mean square of channel 0, scaled so that ordinary speech fills the meter; 0 to 1.
std::optional<double> audioPowerLevel(const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    const int bytesPerFrame = format.bytesPerFrame();
    const qsizetype frames = buffer.frameCount();
    if (!format.isValid() || bytesPerFrame <= 0 || frames <= 0) {
        return std::nullopt;
    }
    const auto *bytes = buffer.constData<char>();
    float sumOfSquares = 0;
    for (qsizetype frame = 0; frame < frames; ++frame) {
        const float sample = format.normalizedSampleValue(bytes + frame * bytesPerFrame);
        sumOfSquares += sample * sample;
    }
    const float rms = std::sqrt(sumOfSquares / float(frames));
    return double(std::clamp(rms * 10.2f, 0.0f, 1.0f));
}

} // namespace

// The provider is created at once so its display name is known before any dictation. TapTarget is
// shared so that the capture closure can hold only a weak pointer to it.
BuddyDictationManager::BuddyDictationManager(ProviderFactory makeTranscriptionProvider, AudioCaptureEngine &audioEngine,
    DictationPermissions &permissions, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_makeTranscriptionProvider(std::move(makeTranscriptionProvider))
    , m_audioEngine(audioEngine)
    , m_permissions(permissions)
    , m_scheduler(scheduler)
    , m_recordedAudioPowerHistory(quietHistory())
    , m_tapTarget(std::make_shared<TapTarget>())
    , m_pendingStartRequestIdentifier(QUuid::createUuid())
{
    m_tapTarget->manager = this;
    m_transcriptionProvider = m_makeTranscriptionProvider();
    m_transcriptionProviderDisplayName = m_transcriptionProvider->displayName();
    // The microphone opens while the dictation goes on; one that could not be opened, or went away, ends it.
    connect(&m_audioEngine, &AudioCaptureEngine::captureFailed, this, [this](const QString &message) {
        // Generation 0 means no dictation is running, so a microphone failure then, or after
        // finishing, is ignored.
        if (m_currentGeneration == 0 || m_hasFinishedCurrentDictationSession) {
            return;
        }
        Log::error(QStringLiteral("❌ BuddyDictationManager: the microphone failed: ") + message);
        cancelCurrentDictation(false);
        reportFailure(message, VoiceInputNotice::microphoneFailed());
    });
}

// The teardown order matters: stop the microphone, cancel the session and any opening, remove the
// tap, then clear the manager and session under the mutex. A tap call already running either
// finishes first or finds both cleared.
BuddyDictationManager::~BuddyDictationManager()
{
    // The capture thread may still hold the tap: it must neither feed a session nor post to a destroyed manager.
    if (isDictationInProgress()) {
        m_audioEngine.stop();
        if (m_activeTranscriptionSession) {
            m_activeTranscriptionSession->cancel();
        }
    }
    m_sessionOpening.cancel();
    m_audioEngine.removeTap();
    std::lock_guard lock(m_tapTarget->mutex);
    m_tapTarget->manager = nullptr;
    m_tapTarget->session.reset();
}

bool BuddyDictationManager::isDictationInProgress() const
{
    return m_isPreparingToRecord || m_isRecordingFromMicrophoneButton || m_isRecordingFromKeyboardShortcut
        || m_isFinalizingTranscript;
}

void BuddyDictationManager::refreshTranscriptionProvider()
{
    // The provider is not swapped in the middle of a dictation. A provider that was prepared
    // earlier is prepared again after the swap.
    if (isDictationInProgress()) {
        return;
    }
    m_transcriptionProvider = m_makeTranscriptionProvider();
    setTranscriptionProviderDisplayName(m_transcriptionProvider->displayName());
    if (m_isTranscriptionEnginePrepared) {
        m_transcriptionProvider->prepareEngine();
    }
}

void BuddyDictationManager::prepareTranscriptionEngine()
{
    m_isTranscriptionEnginePrepared = true;
    m_transcriptionProvider->prepareEngine();
}

QCoro::Task<> BuddyDictationManager::startPushToTalkFromKeyboardShortcut(QString currentDraftText,
    std::function<void(const QString &)> updateDraftText, std::function<void(const QString &)> submitDraftText,
    CancelToken cancelToken)
{
    // Only an empty draft is submitted when the shortcut ends. For example, a draft of "  "
    // submits the dictation, while a draft of "hello" gets the recognised text appended and is not
    // sent.
    const bool shouldSubmit = currentDraftText.trimmed().isEmpty();
    BuddyDictationDraftCallbacks callbacks { std::move(updateDraftText), std::move(submitDraftText) };
    auto task = startDictation(BuddyDictationStartSource::keyboardShortcut, std::move(currentDraftText),
        std::move(callbacks), shouldSubmit, std::move(cancelToken));
    co_await std::move(task);
}

QCoro::Task<> BuddyDictationManager::startDictation(BuddyDictationStartSource source, QString currentDraftText,
    BuddyDictationDraftCallbacks draftCallbacks, bool shouldAutomaticallySubmitFinalDraft, CancelToken cancelToken)
{
    QPointer<BuddyDictationManager> self(this);
    // A second start while one is in progress is ignored without any signal.
    if (isDictationInProgress()) {
        co_return;
    }
    Log::info(kMarker + QStringLiteral("start requested (") + caseName(source) + QStringLiteral(")"));

    if (needsInitialPermissionPrompt()) {
        Log::info(kMarker + QStringLiteral("requesting initial permissions"));
        m_permissions.bringApplicationToFront();
        // A cancelled wait (the shortcut was let go) does not stop the start here; the checks below do.
        co_await m_scheduler.sleep(std::chrono::milliseconds(200), cancelToken);
        if (!self) {
            co_return;
        }
    }

    // stopPushToTalk() and cancelCurrentDictation() replace m_pendingStartRequestIdentifier. A
    // stop during the permission check therefore makes this start quit at the comparison below.
    const QUuid requestIdentifier = QUuid::createUuid();
    m_pendingStartRequestIdentifier = requestIdentifier;
    setLastError(std::nullopt, std::nullopt);
    setCurrentPermissionProblem(std::nullopt);
    setPreparingToRecord(true);
    // A model the provider let go of loads while the permissions are checked and the session opens.
    m_transcriptionProvider->prepareForRecording();
    // This restarts the idle release. When the timer fires, it does nothing while a dictation is
    // in progress.
    scheduleIdleResourceRelease();

    const bool granted = co_await ensureDictationPermissions();
    if (!self) {
        co_return;
    }
    // The failure signal is sent only when the permission check recorded a notice.
    if (!granted) {
        Log::info(kMarker + QStringLiteral("permissions missing or denied"));
        setPreparingToRecord(false);
        if (m_lastErrorNotice) {
            Q_EMIT dictationFailed(*m_lastErrorNotice);
        }
        co_return;
    }
    if (cancelToken.isCancelled()) {
        Log::info(kMarker + QStringLiteral("start cancelled (shortcut released during permission check)"));
        setPreparingToRecord(false);
        co_return;
    }
    if (m_pendingStartRequestIdentifier != requestIdentifier) {
        Log::info(kMarker + QStringLiteral("start request superseded"));
        setPreparingToRecord(false);
        co_return;
    }

    // Take the dictation over.
    const quint64 generation = ++m_lastGeneration;
    m_currentGeneration = generation;
    m_draftTextBeforeCurrentDictation = currentDraftText;
    m_latestRecognizedText.clear();
    m_draftCallbacks = std::move(draftCallbacks);
    m_activeStartSource = source;
    m_shouldAutomaticallySubmitFinalDraft = shouldAutomaticallySubmitFinalDraft;
    m_hasFinishedCurrentDictationSession = false;
    setFinalizingTranscript(false);
    setRecordingFromMicrophoneButton(source == BuddyDictationStartSource::microphoneButton);
    setRecordingFromKeyboardShortcut(source == BuddyDictationStartSource::keyboardShortcut);
    setKeyboardShortcutSessionActiveOrFinalizing(source == BuddyDictationStartSource::keyboardShortcut);
    setCurrentAudioPowerLevel(0);
    setRecordedAudioPowerHistory(quietHistory());
    setMicrophoneButtonRecordingStartedAt(std::nullopt);
    m_lastRecordedAudioPowerSampleTime.reset();

    if (cancelToken.isCancelled()) {
        Log::info(kMarker + QStringLiteral("start cancelled (shortcut released before recording began)"));
        resetDictationState();
        co_return;
    }

    // The microphone starts now, whatever the provider: what is said while its session opens (a token to fetch, a
    // socket to open, a model to load) is kept and handed over once the session can take it.
    if (const std::optional<QString> startError = startAudioEngine()) {
        Log::error(QStringLiteral("❌ BuddyDictationManager: failed to start the microphone: ") + *startError);
        resetDictationState();
        reportFailure(*startError, VoiceInputNotice::microphoneFailed());
        co_return;
    }

    // Held so that the error log names the provider this start used.
    const std::shared_ptr<BuddyTranscriptionProvider> provider = m_transcriptionProvider;
    try {
        auto opening = openTranscriptionSession(generation);
        co_await std::move(opening);
    } catch (const std::exception &error) {
        if (!self) {
            co_return;
        }
        // If the generation moved on, the dictation was already cleaned up and reported, and
        // nothing more happens here.
        if (m_currentGeneration != generation) {
            // A cancel or another path already ended this dictation.
            co_return;
        }
        const auto *transcriptionError = dynamic_cast<const BuddyTranscriptionError *>(&error);
        setPreparingToRecord(false);
        stopAudioEngine();
        if (m_activeTranscriptionSession) {
            m_activeTranscriptionSession->cancel();
        }
        // A cancellation ends silently. Any other failure records its message and notice and emits
        // dictationFailed.
        const bool cancelled = transcriptionError && transcriptionError->isCancellation();
        if (cancelled) {
            Log::info(kMarker + QStringLiteral("start cancelled while transcription provider was connecting"));
        } else {
            Log::error(QStringLiteral("❌ BuddyDictationManager: failed to start recognition session (")
                + provider->displayName() + QStringLiteral("): ") + QString::fromUtf8(error.what()));
        }
        resetDictationState();
        if (!cancelled) {
            reportFailure(
                userFacingErrorMessage(error, kStartFailedText), noticeFor(error, VoiceInputNotice::couldNotStart()));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // A stop, cancel or failure during the opening already changed or reset the generation.
    if (m_currentGeneration != generation) {
        co_return;
    }
    // Recording began at the start of the microphone: a release since then is a stop, which is already under way.
    if (source == BuddyDictationStartSource::microphoneButton) {
        setMicrophoneButtonRecordingStartedAt(m_scheduler.currentDateTime());
    }
    setPreparingToRecord(false);
    Log::info(kMarker + QStringLiteral("recognition session started"));
}

std::optional<QString> BuddyDictationManager::startAudioEngine()
{
    {
        std::lock_guard lock(m_tapTarget->mutex);
        // The backlog is cleared before the new tap exists, so audio left from an earlier
        // dictation never reaches the new session.
        m_tapTarget->backlog.clear();
    }
    m_audioEngine.removeTap();
    std::weak_ptr<TapTarget> weakTarget = m_tapTarget;
    // The closure holds a weak pointer, so a TapTarget that is gone, or one whose manager was
    // cleared, makes every later buffer return early.
    m_audioEngine.installTap(tapBufferFrameCount, [weakTarget](const QAudioBuffer &buffer) {
        const std::shared_ptr<TapTarget> target = weakTarget.lock();
        if (!target) {
            return;
        }
        std::shared_ptr<BuddyStreamingTranscriptionSession> tapSession;
        {
            std::lock_guard lock(target->mutex);
            if (!target->manager) {
                return;
            }
            // The session pointer is copied under the lock and used outside it. Because
            // setActiveSession() hands over the backlog under the same lock, every backlog buffer
            // reaches the session before this one.
            tapSession = target->session;
            if (!tapSession) {
                // Kept in order; the session receives all of it before any later buffer.
                target->backlog.push_back(buffer);
            }
        }
        if (tapSession) {
            tapSession->appendAudioBuffer(buffer);
        }
        const std::optional<double> level = audioPowerLevel(buffer);
        if (!level) {
            return;
        }
        // The level is posted only while the manager is still set. The check is made under the
        // lock, so the destructor's clearing cannot interleave with it.
        std::lock_guard lock(target->mutex);
        if (BuddyDictationManager *manager = target->manager) {
            QMetaObject::invokeMethod(
                manager, [manager, value = *level] { manager->applyAudioPowerLevel(value); }, Qt::QueuedConnection);
        }
    });
    // If the microphone fails to start, its tap is removed too, so no closure is left installed.
    if (std::optional<QString> startError = m_audioEngine.start()) {
        m_audioEngine.removeTap();
        return startError;
    }
    Log::info(kMarker + QStringLiteral("microphone started"));
    return std::nullopt;
}

QCoro::Task<> BuddyDictationManager::openTranscriptionSession(quint64 generation)
{
    QPointer<BuddyDictationManager> self(this);
    // Any earlier session is cancelled and dropped before a new one opens.
    if (m_activeTranscriptionSession) {
        m_activeTranscriptionSession->cancel();
        setActiveSession(nullptr);
    }
    const std::shared_ptr<BuddyTranscriptionProvider> provider = m_transcriptionProvider;
    Log::info(kMarker + QStringLiteral("opening transcription provider ") + provider->displayName());
    const QStringList keyterms = makeKeyterms();
    // The previous opening is cancelled and replaced. resetDictationState() cancels
    // m_sessionOpening, which stops a provider that is still connecting for this dictation.
    m_sessionOpening.cancel();
    m_sessionOpening = CancelToken();
    const CancelToken opening = m_sessionOpening;

    // Callbacks may come from any thread; each continues on the main thread, and only while its dictation is
    // still the current one.
    BuddyTranscriptionProvider::TextCallback onUpdate = [self, generation](const QString &text) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, text] {
                if (self) {
                    self->handleTranscriptUpdate(generation, text);
                }
            },
            Qt::QueuedConnection);
    };
    BuddyTranscriptionProvider::TextCallback onFinal = [self, generation](const QString &text) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, text] {
                if (self) {
                    self->handleFinalTranscriptReady(generation, text);
                }
            },
            Qt::QueuedConnection);
    };
    BuddyTranscriptionProvider::ErrorCallback onError = [self, generation](const BuddyTranscriptionError &error) {
        // The error's texts are taken on the calling thread. Only copies are captured for the main
        // thread.
        const QString description = error.message();
        const QString userFacing = userFacingErrorMessage(error, kTranscriptionFailedText);
        const VoiceInputNotice notice = noticeFor(error, VoiceInputNotice::couldNotTranscribe());
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, description, userFacing, notice] {
                if (self) {
                    self->handleTranscriptionError(generation, description, userFacing, notice);
                }
            },
            Qt::QueuedConnection);
    };

    auto starting = provider->startStreamingSession(keyterms, onUpdate, onFinal, onError, opening);
    std::shared_ptr<BuddyStreamingTranscriptionSession> session = co_await std::move(starting);
    // A start that was cancelled or superseded while connecting still receives a session, and it
    // is cancelled here.
    if (!self || m_currentGeneration != generation) {
        // Abandoned while connecting: nobody will use this session.
        session->cancel();
        co_return;
    }
    setActiveSession(session);
    Log::info(kMarker + QStringLiteral("provider ready"));
    // If the drain finished before any session existed, the stop is replayed now, so the final
    // text is requested after the backlog was handed over.
    if (m_hasAudioEndedBeforeSession) {
        // Let go while the session opened: it has everything now, and its own wait for the final text starts here.
        m_hasAudioEndedBeforeSession = false;
        session->requestFinalTranscript();
        armFinalizeFallback(
            std::chrono::milliseconds(std::llround(session->finalTranscriptFallbackDelaySeconds() * 1000.0)));
    }
}

void BuddyDictationManager::applyAudioPowerLevel(double level)
{
    // The meter falls off gradually instead of dropping. For example, with a previous level of 0.5
    // and a new reading of 0.1, the level becomes 0.36.
    setCurrentAudioPowerLevel(std::max(level, m_currentAudioPowerLevel * 0.72));
    const auto now = m_scheduler.monotonicNow();
    if (m_lastRecordedAudioPowerSampleTime && now - *m_lastRecordedAudioPowerSampleTime < kHistorySampleInterval) {
        return;
    }
    m_lastRecordedAudioPowerSampleTime = now;
    QList<double> history = m_recordedAudioPowerHistory;
    history.append(std::max(level, kMinimumHistorySample));
    // The history keeps audioPowerHistoryLength entries, dropping the oldest first.
    while (history.size() > audioPowerHistoryLength) {
        history.removeFirst();
    }
    setRecordedAudioPowerHistory(history);
}

void BuddyDictationManager::stopPushToTalk(BuddyDictationStartSource source)
{
    // A fresh identifier makes a start that is still checking permissions quit, even when no
    // dictation runs yet.
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    // A release from another source, or one with no active dictation, only clears the preparing
    // state.
    if (!m_activeStartSource || *m_activeStartSource != source) {
        setPreparingToRecord(false);
        return;
    }
    if (m_isFinalizingTranscript) {
        return;
    }
    Log::info(kMarker + QStringLiteral("stop requested (") + caseName(source) + QStringLiteral(")"));
    setRecordingFromMicrophoneButton(false);
    setRecordingFromKeyboardShortcut(false);
    setFinalizingTranscript(true);

    // A session supplies its own wait, for example 2.8 s. Without one, noSessionFallbackDelay is
    // used.
    const auto delay = m_activeTranscriptionSession ? std::chrono::milliseconds(
                           std::llround(m_activeTranscriptionSession->finalTranscriptFallbackDelaySeconds() * 1000.0))
                                                    : noSessionFallbackDelay;
    const quint64 generation = m_currentGeneration;
    // The last words are still in the microphone's buffer when the keys go up: the session gets them before it
    // hears that the audio has ended.
    m_drainingGeneration = generation;
    QPointer<BuddyDictationManager> drainer(this);
    m_audioEngine.drainAndStop([drainer, generation] {
        if (!drainer || generation == 0 || drainer->m_drainingGeneration != generation) {
            return;
        }
        drainer->m_drainingGeneration = 0;
        drainer->m_audioEngine.removeTap();
        Log::info(kMarker + QStringLiteral("audio ended"));
        if (drainer->m_activeTranscriptionSession) {
            drainer->m_activeTranscriptionSession->requestFinalTranscript();
        } else {
            drainer->m_hasAudioEndedBeforeSession = true;
        }
    });
    // The fallback is armed at once, independent of when the drain finishes.
    armFinalizeFallback(delay);
}

void BuddyDictationManager::armFinalizeFallback(std::chrono::milliseconds delay)
{
    // Only one fallback exists at a time. Arming again replaces the earlier one.
    cancelFallback();
    const quint64 generation = m_currentGeneration;
    // The submit choice is captured at the time of arming, because the reset later clears the
    // field.
    const bool submit = m_shouldAutomaticallySubmitFinalDraft;
    QPointer<BuddyDictationManager> self(this);
    const auto fire = [self, generation, submit, delay] {
        spawn(self.data(), [self, generation, submit, delay]() -> QCoro::Task<> {
            if (self && self->m_currentGeneration == generation && generation != 0) {
                self->handleFinalizeFallback(submit, delay);
            }
            co_return;
        });
    };
    m_finalizeFallback = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, this, fire));
}

void BuddyDictationManager::handleFinalizeFallback(bool submit, std::chrono::milliseconds delay)
{
    const std::shared_ptr<BuddyStreamingTranscriptionSession> session = m_activeTranscriptionSession;
    if (!session) {
        finishCurrentDictation(submit, QStringLiteral("the transcription session never opened"));
        return;
    }
    // A recognizer still working through the recording (its model was loading) delivers the question later; it
    // is not dropped for being slow, only for never finishing.
    if (session->isCatchingUp()) {
        const auto now = m_scheduler.monotonicNow();
        if (!m_catchUpStartedAt) {
            m_catchUpStartedAt = now;
            Log::info(kMarker + QStringLiteral("waiting for the recognizer to catch up"));
        }
        if (now - *m_catchUpStartedAt < longestCatchUpWait) {
            armFinalizeFallback(catchUpPollInterval);
            return;
        }
        finishCurrentDictation(submit, QStringLiteral("the recognizer did not catch up in time"));
        return;
    }
    finishCurrentDictation(submit, QStringLiteral("no final transcript within %1 ms").arg(delay.count()));
}

void BuddyDictationManager::handleTranscriptUpdate(quint64 generation, const QString &text)
{
    if (generation != m_currentGeneration) {
        return;
    }
    setLatestRecognizedText(text);
}

void BuddyDictationManager::setLatestRecognizedText(const QString &text)
{
    // speechRecognized fires when the text goes from blank to non-blank, at most once per stretch
    // of blank text.
    const bool firstWords = m_latestRecognizedText.trimmed().isEmpty() && !text.trimmed().isEmpty();
    m_latestRecognizedText = text;
    if (firstWords) {
        Q_EMIT speechRecognized();
    }
}

void BuddyDictationManager::handleFinalTranscriptReady(quint64 generation, const QString &text)
{
    if (generation != m_currentGeneration) {
        return;
    }
    setLatestRecognizedText(text);
    // A final transcript that arrives before the stop only updates the text. The reason string is
    // logged only when that text is empty.
    if (m_isFinalizingTranscript) {
        finishCurrentDictation(m_shouldAutomaticallySubmitFinalDraft, QStringLiteral("nothing was recognised"));
    }
}

void BuddyDictationManager::handleTranscriptionError(
    quint64 generation, const QString &description, const QString &userFacingText, const VoiceInputNotice &notice)
{
    if (generation != m_currentGeneration || m_hasFinishedCurrentDictationSession) {
        return;
    }
    // An error after the stop, with words already recognised, ends the dictation normally using
    // those words.
    if (m_isFinalizingTranscript && !m_latestRecognizedText.trimmed().isEmpty()) {
        finishCurrentDictation(m_shouldAutomaticallySubmitFinalDraft, QString());
        return;
    }
    Log::error(QStringLiteral("❌ Buddy dictation error (") + m_transcriptionProvider->displayName()
        + QStringLiteral("): ") + description);
    cancelCurrentDictation(false);
    reportFailure(userFacingText, notice);
}

void BuddyDictationManager::finishCurrentDictation(bool submit, const QString &reasonWhenEmpty)
{
    if (m_hasFinishedCurrentDictationSession) {
        return;
    }
    // Set first, so a final transcript, an error and the fallback arriving together finish the
    // dictation only once.
    m_hasFinishedCurrentDictationSession = true;
    cancelFallback();
    // The text is composed before the reset clears the earlier draft.
    const QString composed = composeDraftText(m_latestRecognizedText);
    const QString spoken = m_latestRecognizedText.trimmed();
    if (spoken.isEmpty()) {
        Log::info(kMarker + QStringLiteral("finished without a transcript: ") + reasonWhenEmpty);
    }
    // The callbacks are copied because resetDictationState() clears m_draftCallbacks, and the
    // submission happens after that.
    const std::optional<BuddyDictationDraftCallbacks> callbacks = m_draftCallbacks;
    if (!submit && !composed.isEmpty() && callbacks && callbacks->updateDraftText) {
        callbacks->updateDraftText(composed);
    }
    stopAudioEngine();
    if (m_activeTranscriptionSession) {
        m_activeTranscriptionSession->cancel();
    }
    resetDictationState();
    // The submission runs after the reset, so the callback finds the manager idle. Blank speech is
    // never submitted.
    if (submit && !spoken.isEmpty() && callbacks && callbacks->submitDraftText) {
        callbacks->submitDraftText(composed);
    }
}

void BuddyDictationManager::cancelCurrentDictation(bool preserveDraftText)
{
    // The identifier is replaced even when idle, so a start that is still checking permissions
    // quits.
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    if (!isDictationInProgress()) {
        return;
    }
    Log::info(kMarker + QStringLiteral("dictation cancelled"));
    cancelFallback();
    // With preserveDraftText set, the words recognised so far are merged into the draft before
    // everything is torn down.
    if (preserveDraftText && m_draftCallbacks && m_draftCallbacks->updateDraftText) {
        m_draftCallbacks->updateDraftText(composeDraftText(m_latestRecognizedText));
    }
    stopAudioEngine();
    if (m_activeTranscriptionSession) {
        m_activeTranscriptionSession->cancel();
    }
    resetDictationState();
}

void BuddyDictationManager::resetDictationState()
{
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    // Generation 0 invalidates every pending callback, drain and fallback of the dictation just
    // ended.
    m_currentGeneration = 0;
    m_sessionOpening.cancel();
    m_hasAudioEndedBeforeSession = false;
    m_catchUpStartedAt.reset();
    setActiveSession(nullptr);
    m_draftCallbacks.reset();
    m_activeStartSource.reset();
    m_draftTextBeforeCurrentDictation.clear();
    m_latestRecognizedText.clear();
    m_shouldAutomaticallySubmitFinalDraft = false;
    m_hasFinishedCurrentDictationSession = false;
    setPreparingToRecord(false);
    setRecordingFromMicrophoneButton(false);
    setRecordingFromKeyboardShortcut(false);
    setKeyboardShortcutSessionActiveOrFinalizing(false);
    setFinalizingTranscript(false);
    setCurrentAudioPowerLevel(0);
    setRecordedAudioPowerHistory(quietHistory());
    setMicrophoneButtonRecordingStartedAt(std::nullopt);
    m_lastRecordedAudioPowerSampleTime.reset();
    scheduleIdleResourceRelease();
}

void BuddyDictationManager::scheduleIdleResourceRelease()
{
    QPointer<BuddyDictationManager> self(this);
    // Only a QPointer is captured, so a timer firing after the manager is gone does nothing.
    m_idleResourceRelease = ScheduledTimer(m_scheduler, m_scheduler.schedule(idleResourceReleaseDelay, this, [self] {
        if (self && !self->isDictationInProgress()) {
            self->m_transcriptionProvider->releaseIdleResources();
        }
    }));
}

void BuddyDictationManager::stopAudioEngine()
{
    // Zeroed first, so a drain callback still pending ignores this dictation.
    m_drainingGeneration = 0;
    m_audioEngine.stop();
    m_audioEngine.removeTap();
}

void BuddyDictationManager::setActiveSession(std::shared_ptr<BuddyStreamingTranscriptionSession> session)
{
    m_activeTranscriptionSession = session;
    // The backlog is handed over and the session published under one lock. For example, buffers A
    // and B waiting in the backlog reach the session before buffer C arrives from the capture
    // thread.
    std::lock_guard lock(m_tapTarget->mutex);
    if (session) {
        // Under the lock, so the capture thread's next buffer comes after all of these.
        for (const QAudioBuffer &buffer : std::exchange(m_tapTarget->backlog, {})) {
            session->appendAudioBuffer(buffer);
        }
    } else {
        m_tapTarget->backlog.clear();
    }
    m_tapTarget->session = std::move(session);
}

void BuddyDictationManager::cancelFallback()
{
    m_finalizeFallback.reset();
}

// Recognised text is appended after a space only when the draft does not already end in a space or
// newline. For example, "Hi" becomes "Hi there", "Hi\n" becomes "Hi\nthere", and blank recognised
// text leaves the draft unchanged.
QString BuddyDictationManager::composeDraftText(const QString &recognizedText) const
{
    const QString text = recognizedText.trimmed();
    if (text.isEmpty()) {
        return m_draftTextBeforeCurrentDictation;
    }
    if (m_draftTextBeforeCurrentDictation.trimmed().isEmpty()) {
        return text;
    }
    if (m_draftTextBeforeCurrentDictation.endsWith(u' ') || m_draftTextBeforeCurrentDictation.endsWith(u'\n')) {
        return m_draftTextBeforeCurrentDictation + text;
    }
    return m_draftTextBeforeCurrentDictation + QStringLiteral(" ") + text;
}

// Terms are trimmed, blank ones are skipped, and duplicates are compared without case, keeping the
// first spelling. For example, "xcode" after "Xcode" is dropped.
QStringList BuddyDictationManager::makeKeyterms() const
{
    QStringList result;
    QStringList seen;
    for (const QString &candidate : kBaseKeyterms + contextualKeyterms) {
        const QString term = candidate.trimmed();
        if (term.isEmpty() || seen.contains(term.toLower())) {
            continue;
        }
        seen.append(term.toLower());
        result.append(term);
    }
    return result;
}

QString BuddyDictationManager::userFacingErrorMessage(const std::exception &error, const QString &fallback)
{
    const auto *transcriptionError = dynamic_cast<const BuddyTranscriptionError *>(&error);
    const QString text
        = (transcriptionError ? transcriptionError->message() : QString::fromUtf8(error.what())).trimmed();
    // An empty text, or the generic "couldn't be completed" text, is replaced by the caller's
    // fallback.
    if (text.isEmpty() || text == QStringLiteral("The operation couldn’t be completed.")) {
        return fallback;
    }
    return text;
}

// Each setter below assigns and emits only when the value actually changes.
void BuddyDictationManager::setRecordingFromMicrophoneButton(bool value)
{
    if (m_isRecordingFromMicrophoneButton != value) {
        m_isRecordingFromMicrophoneButton = value;
        Q_EMIT isRecordingFromMicrophoneButtonChanged(value);
    }
}

void BuddyDictationManager::setRecordingFromKeyboardShortcut(bool value)
{
    if (m_isRecordingFromKeyboardShortcut != value) {
        m_isRecordingFromKeyboardShortcut = value;
        Q_EMIT isRecordingFromKeyboardShortcutChanged(value);
    }
}

void BuddyDictationManager::setKeyboardShortcutSessionActiveOrFinalizing(bool value)
{
    if (m_isKeyboardShortcutSessionActiveOrFinalizing != value) {
        m_isKeyboardShortcutSessionActiveOrFinalizing = value;
        Q_EMIT isKeyboardShortcutSessionActiveOrFinalizingChanged(value);
    }
}

void BuddyDictationManager::setFinalizingTranscript(bool value)
{
    if (m_isFinalizingTranscript != value) {
        m_isFinalizingTranscript = value;
        Q_EMIT isFinalizingTranscriptChanged(value);
    }
}

void BuddyDictationManager::setPreparingToRecord(bool value)
{
    if (m_isPreparingToRecord != value) {
        m_isPreparingToRecord = value;
        Q_EMIT isPreparingToRecordChanged(value);
    }
}

void BuddyDictationManager::setCurrentAudioPowerLevel(double value)
{
    if (m_currentAudioPowerLevel != value) {
        m_currentAudioPowerLevel = value;
        Q_EMIT currentAudioPowerLevelChanged(value);
    }
}

void BuddyDictationManager::setRecordedAudioPowerHistory(const QList<double> &value)
{
    if (m_recordedAudioPowerHistory != value) {
        m_recordedAudioPowerHistory = value;
        Q_EMIT recordedAudioPowerHistoryChanged();
    }
}

void BuddyDictationManager::setMicrophoneButtonRecordingStartedAt(std::optional<QDateTime> value)
{
    if (m_microphoneButtonRecordingStartedAt != value) {
        m_microphoneButtonRecordingStartedAt = value;
        Q_EMIT microphoneButtonRecordingStartedAtChanged();
    }
}

void BuddyDictationManager::setTranscriptionProviderDisplayName(const QString &value)
{
    if (m_transcriptionProviderDisplayName != value) {
        m_transcriptionProviderDisplayName = value;
        Q_EMIT transcriptionProviderDisplayNameChanged(value);
    }
}

void BuddyDictationManager::setLastError(std::optional<QString> message, std::optional<VoiceInputNotice> notice)
{
    // The notice is always replaced, but the signal fires only when the message changes.
    m_lastErrorNotice = std::move(notice);
    if (m_lastErrorMessage != message) {
        m_lastErrorMessage = std::move(message);
        Q_EMIT lastErrorMessageChanged();
    }
}

void BuddyDictationManager::reportFailure(const QString &message, const VoiceInputNotice &notice)
{
    // The error is recorded before dictationFailed is emitted, so handlers can read
    // lastErrorMessage.
    setLastError(message, notice);
    Q_EMIT dictationFailed(notice);
}

void BuddyDictationManager::setCurrentPermissionProblem(std::optional<BuddyDictationPermissionProblem> value)
{
    if (m_currentPermissionProblem != value) {
        m_currentPermissionProblem = value;
        Q_EMIT currentPermissionProblemChanged();
    }
}
