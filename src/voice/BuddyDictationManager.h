#pragma once

#include "core/CancelToken.h"
#include "core/Localized.h"
#include "core/Scheduler.h"
#include "platform/AudioCaptureEngine.h"
#include "platform/DictationPermissions.h"
#include "voice/BuddyDictationDraftCallbacks.h"
#include "voice/BuddyDictationPermissionProblem.h"
#include "voice/BuddyDictationStartSource.h"
#include "voice/BuddyTranscriptionProvider.h"
#include "voice/VoiceInputNotice.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class BuddyDictationPermissionRequest;

// Records the microphone while push-to-talk is held and turns the speech into text through the configured
// transcription provider: permissions, one session per recording fed from the capture thread, the level meter, and
// after the release a bounded wait for the final transcript, merged into the caller's draft. Main thread only.
//
// Every dictation that is taken over gets a generation number; its session's callbacks and its fallback timer
// carry that number, so a late answer of an abandoned dictation never touches a newer one.
class BuddyDictationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecordingFromMicrophoneButton READ isRecordingFromMicrophoneButton NOTIFY
            isRecordingFromMicrophoneButtonChanged)
    Q_PROPERTY(bool isRecordingFromKeyboardShortcut READ isRecordingFromKeyboardShortcut NOTIFY
            isRecordingFromKeyboardShortcutChanged)
    Q_PROPERTY(bool isKeyboardShortcutSessionActiveOrFinalizing READ isKeyboardShortcutSessionActiveOrFinalizing NOTIFY
            isKeyboardShortcutSessionActiveOrFinalizingChanged)
    Q_PROPERTY(bool isFinalizingTranscript READ isFinalizingTranscript NOTIFY isFinalizingTranscriptChanged)
    Q_PROPERTY(bool isPreparingToRecord READ isPreparingToRecord NOTIFY isPreparingToRecordChanged)
    Q_PROPERTY(double currentAudioPowerLevel READ currentAudioPowerLevel NOTIFY currentAudioPowerLevelChanged)
    Q_PROPERTY(
        QList<double> recordedAudioPowerHistory READ recordedAudioPowerHistory NOTIFY recordedAudioPowerHistoryChanged)
    Q_PROPERTY(QString transcriptionProviderDisplayName READ transcriptionProviderDisplayName NOTIFY
            transcriptionProviderDisplayNameChanged)
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessageText NOTIFY lastErrorMessageChanged)

public:
    using ProviderFactory = std::function<std::shared_ptr<BuddyTranscriptionProvider>()>;

    static constexpr int audioPowerHistoryLength = 44;
    static constexpr qsizetype tapBufferFrameCount = 1024;
    static constexpr std::chrono::milliseconds noSessionFallbackDelay { 2400 };
    // A session still catching up when its fallback comes is asked again this often, for this long at most.
    static constexpr std::chrono::milliseconds catchUpPollInterval { 250 };
    static constexpr std::chrono::seconds longestCatchUpWait { 20 };
    // Without a dictation for this long, the provider lets go of what it keeps loaded (the on-device model).
    static constexpr std::chrono::minutes idleResourceReleaseDelay { 2 };

    // `makeTranscriptionProvider` is asked now and at each refresh; the engine, the permissions and the scheduler
    // must outlive the manager. Nothing starts until a dictation is started.
    BuddyDictationManager(ProviderFactory makeTranscriptionProvider, AudioCaptureEngine &audioEngine,
        DictationPermissions &permissions, Scheduler &scheduler, QObject *parent = nullptr);
    ~BuddyDictationManager() override;

    bool isRecordingFromMicrophoneButton() const { return m_isRecordingFromMicrophoneButton; }
    bool isRecordingFromKeyboardShortcut() const { return m_isRecordingFromKeyboardShortcut; }
    bool isKeyboardShortcutSessionActiveOrFinalizing() const { return m_isKeyboardShortcutSessionActiveOrFinalizing; }
    bool isFinalizingTranscript() const { return m_isFinalizingTranscript; }
    bool isPreparingToRecord() const { return m_isPreparingToRecord; }
    double currentAudioPowerLevel() const { return m_currentAudioPowerLevel; }
    QList<double> recordedAudioPowerHistory() const { return m_recordedAudioPowerHistory; }
    std::optional<QDateTime> microphoneButtonRecordingStartedAt() const { return m_microphoneButtonRecordingStartedAt; }
    QString transcriptionProviderDisplayName() const { return m_transcriptionProviderDisplayName; }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }
    // What the user is told of that failure, in both languages: the failure's own notice when it brings one (the
    // on-device recogniser asked for a language it has no model of, a service out of reach), else a short sentence
    // for its kind. The error text itself may be a service's and English only; it stays in lastErrorMessage and the
    // log.
    std::optional<VoiceInputNotice> lastErrorNotice() const { return m_lastErrorNotice; }
    QString lastErrorMessageText() const { return m_lastErrorMessage.value_or(QString()); }
    std::optional<BuddyDictationPermissionProblem> currentPermissionProblem() const
    {
        return m_currentPermissionProblem;
    }

    bool isDictationInProgress() const;
    const BuddyTranscriptionProvider &transcriptionProvider() const { return *m_transcriptionProvider; }

    // Extra vocabulary hints appended after the base list.
    QStringList contextualKeyterms;

    // Builds a new provider when no dictation is in progress; otherwise does nothing. Once the engine was prepared,
    // the new provider's is too.
    void refreshTranscriptionProvider();
    // Has the provider ready, off the main thread, what every recording needs (see
    // BuddyTranscriptionProvider::prepareEngine), so that the first key-down does not wait for it.
    void prepareTranscriptionEngine();

    // Starts a push-to-talk dictation; returns once the start succeeded, was refused or was abandoned (the recording
    // goes on after that). Recording begins when the microphone starts, before the provider's session is ready;
    // cancelling `cancelToken` means the shortcut was let go before that, and is ignored after it (the release then
    // stops the recording). A final text is submitted when the draft is blank, else it only replaces the draft.
    QCoro::Task<> startPushToTalkFromKeyboardShortcut(QString currentDraftText,
        std::function<void(const QString &)> updateDraftText, std::function<void(const QString &)> submitDraftText,
        CancelToken cancelToken = CancelToken());
    // Ends the recording of a dictation started from `source` once the microphone has handed over what it still
    // held, and waits, bounded, for the final transcript.
    void stopPushToTalk(BuddyDictationStartSource source);
    // Ends any dictation at once without submitting; with `preserveDraftText` the draft receives what was heard.
    void cancelCurrentDictation(bool preserveDraftText);

    // The vocabulary hints given to each session: the base terms, then the contextual ones, without duplicates.
    QStringList makeKeyterms() const;
    // The caller's draft with `recognizedText` appended.
    QString composeDraftText(const QString &recognizedText) const;
    // The error's own text when it has one, else `fallback`.
    static QString userFacingErrorMessage(const std::exception &error, const QString &fallback);

    // Whether a start must first bring the application forward for a system prompt.
    bool needsInitialPermissionPrompt() const;

Q_SIGNALS:
    void isRecordingFromMicrophoneButtonChanged(bool value);
    void isRecordingFromKeyboardShortcutChanged(bool value);
    void isKeyboardShortcutSessionActiveOrFinalizingChanged(bool value);
    void isFinalizingTranscriptChanged(bool value);
    void isPreparingToRecordChanged(bool value);
    void currentAudioPowerLevelChanged(double value);
    // The recording's transcript went from nothing to words (once per recording).
    void speechRecognized();
    void recordedAudioPowerHistoryChanged();
    void microphoneButtonRecordingStartedAtChanged();
    void transcriptionProviderDisplayNameChanged(const QString &value);
    void lastErrorMessageChanged();
    // A dictation could not start or ended in an error, whatever the previous one did; `notice` is what the user is
    // told (lastErrorNotice). Emitted once the dictation's state has settled (idle). An abandoned start is no
    // failure.
    void dictationFailed(const VoiceInputNotice &notice);
    void currentPermissionProblemChanged();

private:
    // Shared with the capture thread's tap: the session that receives buffers, the audio recorded before there was
    // a session, and the manager that receives the level. All are read and replaced under the mutex only.
    struct TapTarget {
        std::mutex mutex;
        std::shared_ptr<BuddyStreamingTranscriptionSession> session;
        std::vector<QAudioBuffer> backlog;
        BuddyDictationManager *manager = nullptr;
    };

    QCoro::Task<> startDictation(BuddyDictationStartSource source, QString currentDraftText,
        BuddyDictationDraftCallbacks draftCallbacks, bool shouldAutomaticallySubmitFinalDraft, CancelToken cancelToken);
    std::optional<QString> startAudioEngine();
    QCoro::Task<> openTranscriptionSession(quint64 generation);
    void armFinalizeFallback(std::chrono::milliseconds delay);
    void handleFinalizeFallback(bool submit, std::chrono::milliseconds delay);
    void finishCurrentDictation(bool submit, const QString &reasonWhenEmpty);
    void resetDictationState();
    void stopAudioEngine();
    void scheduleIdleResourceRelease();
    void setActiveSession(std::shared_ptr<BuddyStreamingTranscriptionSession> session);
    void cancelFallback();

    void handleTranscriptUpdate(quint64 generation, const QString &text);
    void handleFinalTranscriptReady(quint64 generation, const QString &text);
    void handleTranscriptionError(
        quint64 generation, const QString &description, const QString &userFacingText, const VoiceInputNotice &notice);
    void applyAudioPowerLevel(double level);
    void setLatestRecognizedText(const QString &text);

    // Permissions (BuddyDictationManagerPermissions.cpp).
    QCoro::Task<bool> ensureDictationPermissions();
    QCoro::Task<bool> requestDictationPermissions();
    QCoro::Task<bool> requestMicrophonePermissionIfNeeded();
    QCoro::Task<bool> requestSpeechRecognitionPermissionIfNeeded();

    void setRecordingFromMicrophoneButton(bool value);
    void setRecordingFromKeyboardShortcut(bool value);
    void setKeyboardShortcutSessionActiveOrFinalizing(bool value);
    void setFinalizingTranscript(bool value);
    void setPreparingToRecord(bool value);
    void setCurrentAudioPowerLevel(double value);
    void setRecordedAudioPowerHistory(const QList<double> &value);
    void setMicrophoneButtonRecordingStartedAt(std::optional<QDateTime> value);
    void setTranscriptionProviderDisplayName(const QString &value);
    // Sets lastErrorMessage and lastErrorNotice together (both none when a start is accepted).
    void setLastError(std::optional<QString> message, std::optional<VoiceInputNotice> notice);
    // Sets both and tells of the failure.
    void reportFailure(const QString &message, const VoiceInputNotice &notice);
    void setCurrentPermissionProblem(std::optional<BuddyDictationPermissionProblem> value);

    ProviderFactory m_makeTranscriptionProvider;
    AudioCaptureEngine &m_audioEngine;
    DictationPermissions &m_permissions;
    Scheduler &m_scheduler;

    bool m_isRecordingFromMicrophoneButton = false;
    bool m_isRecordingFromKeyboardShortcut = false;
    bool m_isKeyboardShortcutSessionActiveOrFinalizing = false;
    bool m_isFinalizingTranscript = false;
    bool m_isPreparingToRecord = false;
    double m_currentAudioPowerLevel = 0;
    QList<double> m_recordedAudioPowerHistory;
    std::optional<QDateTime> m_microphoneButtonRecordingStartedAt;
    QString m_transcriptionProviderDisplayName;
    bool m_isTranscriptionEnginePrepared = false;
    std::optional<QString> m_lastErrorMessage;
    std::optional<VoiceInputNotice> m_lastErrorNotice;
    std::optional<BuddyDictationPermissionProblem> m_currentPermissionProblem;

    std::shared_ptr<BuddyTranscriptionProvider> m_transcriptionProvider;
    std::shared_ptr<BuddyStreamingTranscriptionSession> m_activeTranscriptionSession;
    std::shared_ptr<TapTarget> m_tapTarget;
    std::optional<BuddyDictationStartSource> m_activeStartSource;
    std::optional<BuddyDictationDraftCallbacks> m_draftCallbacks;
    QString m_draftTextBeforeCurrentDictation;
    QString m_latestRecognizedText;
    bool m_shouldAutomaticallySubmitFinalDraft = false;
    bool m_hasFinishedCurrentDictationSession = false;
    ScheduledTimer m_finalizeFallback;
    ScheduledTimer m_idleResourceRelease;
    QUuid m_pendingStartRequestIdentifier;
    // The dictation taken over now (0: none), and the last number given out.
    quint64 m_currentGeneration = 0;
    quint64 m_lastGeneration = 0;
    // The dictation whose audio is being drained after the release (0: none).
    quint64 m_drainingGeneration = 0;
    // The microphone of the current dictation has stopped and handed over everything, but no session was open yet
    // to hear that the audio ended.
    bool m_hasAudioEndedBeforeSession = false;
    // Cancelled when the dictation whose session is being opened ends.
    CancelToken m_sessionOpening;
    // When the current fallback first found the session catching up.
    std::optional<std::chrono::milliseconds> m_catchUpStartedAt;
    std::optional<std::chrono::milliseconds> m_lastRecordedAudioPowerSampleTime;

    BuddyDictationPermissionRequest *m_activePermissionRequest = nullptr;
    std::optional<std::chrono::milliseconds> m_lastPermissionRequestCompletedAt;
};
