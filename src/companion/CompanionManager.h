#pragma once

#include "companion/AssistantResponseParseResult.h"
#include "companion/ClaudeAPI.h"
#include "companion/CompanionDictation.h"
#include "companion/CompanionOverlayPresenter.h"
#include "companion/CompanionScreenCapture.h"
#include "companion/ElevenLabsTTSClient.h"
#include "companion/OnboardingVideoPlayback.h"
#include "companion/ResolvedRealtimePoint.h"
#include "core/CancelToken.h"
#include "core/Localized.h"
#include "core/Scheduler.h"
#include "overlay/CursorBuddyCompanion.h"
#include "permissions/AppInstallLocationManager.h"
#include "platform/AudioOutput.h"
#include "platform/SystemSpeechSynthesizer.h"
#include "realtime/PemoDesktopActionApprovalPresenter.h"
#include "realtime/PemoDesktopActionExecutor.h"
#include "realtime/PemoRealtimeAudioCaptureService.h"
#include "realtime/PemoRealtimeAudioPlaybackService.h"
#include "realtime/PemoRealtimeSocketController.h"
#include "realtime/PemoScreenGroundingSnapshotService.h"
#include "services/AssistantVoiceOption.h"
#include "voice/BuddyPushToTalkShortcut.h"
#include "voice/VoiceInputNotice.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApplicationLauncher;
class AudioCaptureEngine;
class AuthManager;
class DisplayProvider;
class GlobalPushToTalkShortcutMonitor;
class KeyEventSource;
class PemoInferenceTurnManager;
class QNetworkAccessManager;
class ScreenGrabber;
class SystemPermissions;
class WindowList;

// The companion engine: one push-to-talk question from the shortcut's press to the spoken reply, the voice state
// every view shows, the permission flags, the cursor overlay's visibility and the introduction video with its
// pointing demo. One per process; built idle, started once after launch and stopped at termination. Main thread.
//
// Sources by concern: CompanionManager.cpp (state, start and stop, overlay, stopping speech),
// CompanionManagerPushToTalk.cpp (gates, dictation, transcripts), CompanionManagerSpeech.cpp (turn context,
// greetings, system voice), CompanionManagerPermissions.cpp, CompanionManagerTurn.cpp (the language-model turn),
// CompanionManagerOnboarding.cpp, CompanionManagerRealtime.cpp.
class CompanionManager final : public CursorBuddyCompanion
{
    Q_OBJECT
    Q_PROPERTY(CompanionVoiceState voiceState READ voiceState NOTIFY voiceStateChanged)
    Q_PROPERTY(std::optional<QString> lastTranscript READ lastTranscript NOTIFY lastTranscriptChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasInputMonitoringPermission READ hasInputMonitoringPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasScreenRecordingPermission READ hasScreenRecordingPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasScreenContentPermission READ hasScreenContentPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool isGlobalPushToTalkMonitorRunning READ isGlobalPushToTalkMonitorRunning NOTIFY
            globalPushToTalkStatusChanged)
    Q_PROPERTY(std::optional<QString> globalPushToTalkStatusMessage READ globalPushToTalkStatusMessage NOTIFY
            globalPushToTalkStatusChanged)
    Q_PROPERTY(bool isOverlayVisible READ isOverlayVisible NOTIFY isOverlayVisibleChanged)
    Q_PROPERTY(bool isRequestingScreenContent READ isRequestingScreenContent NOTIFY isRequestingScreenContentChanged)

public:
    // What the engine is built from. Nothing here is started by the constructor.
    struct Dependencies {
        std::unique_ptr<CompanionDictation> dictation;
        KeyEventSource *keyEventSource = nullptr;
        std::unique_ptr<CompanionOverlayPresenter> overlay;
        AuthManager *authManager = nullptr;
        SystemPermissions *systemPermissions = nullptr;
        std::function<InstallLocationStatus()> installLocationStatus;
        std::function<bool()> needsAccessibilityPermissionRecovery;
        // Closes the permission assistant's guidance, whatever it shows.
        std::function<void()> dismissPermissionAssistant;
        DisplayProvider *displays = nullptr;
        std::shared_ptr<ScreenGrabber> screenGrabber;
        AudioOutputFactory audioOutputs;
        SystemSpeechSynthesizerFactory systemSpeech;
        std::function<std::unique_ptr<OnboardingVideoPlayback>(const QUrl &)> videoPlayback;
        // Brings the application's open windows forward, taking the focus from other applications; opens nothing.
        std::function<void()> activateApplication;
        // Opens the main window (creating it when needed) and brings it forward.
        std::function<void()> showMainWindow;
        // Whether the main window is open at its home, whose status then tells why a question was not heard; when
        // absent or false, the reply card beside the pointer tells it.
        std::function<bool()> isHomeStatusInView;
        PemoInferenceTurnManager *inferenceTurns = nullptr;
        Scheduler *scheduler = nullptr;
        QNetworkAccessManager *network = nullptr;
        // The realtime session's desktop actions: the desktop-entry database, the window list and the question
        // to the user. Each may be absent: then nothing is found, nothing runs, or nothing needing approval is
        // allowed.
        ApplicationLauncher *applicationLauncher = nullptr;
        WindowList *windowList = nullptr;
        std::unique_ptr<PemoDesktopActionApprovalPresenter> desktopActionApproval;
        // The realtime session's own microphone engine; may be absent.
        std::unique_ptr<AudioCaptureEngine> realtimeAudioCaptureEngine;
    };

    struct ConversationExchange {
        QString userTranscript;
        QString assistantResponse;
    };

    static constexpr int maximumConversationHistory = 10;
    static constexpr std::chrono::milliseconds accessibilityCheckInterval { 1500 };
    static constexpr std::chrono::seconds conversationSessionIdleWindow { 1800 };
    static constexpr std::chrono::milliseconds greetingReplyDelay { 300 };
    static constexpr std::chrono::milliseconds playbackPollInterval { 200 };
    static constexpr std::chrono::milliseconds onboardingDemoMark { 40000 };
    // A grounding candidate farther than this (in capture pixels) from a pointed-at spot is not what it meant.
    static constexpr double maximumGroundingCandidateDistance = 28.0;
    // Candidates whose distances differ by no more than this count as equally near.
    static constexpr double groundingCandidateDistanceTolerance = 0.001;
    static constexpr std::chrono::milliseconds onboardingGreetingAllowance { 6000 };
    // How long after the shortcut goes down the screen's buffers begin to get ready for the question's capture.
    static constexpr std::chrono::milliseconds captureWarmUpDelay { 100 };
    // How long after the companion starts its dictation's engine is readied (the launch would wait for it).
    static constexpr std::chrono::milliseconds transcriptionEngineWarmUpDelay { 3000 };
    static inline const QString defaultModel = QStringLiteral("claude-sonnet-4-6");
    static inline const QString cursorVisibilityModeKey = QStringLiteral("cursorVisibilityMode");
    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString hasScreenContentPermissionKey = QStringLiteral("hasScreenContentPermission");

    explicit CompanionManager(Dependencies dependencies, QObject *parent = nullptr);
    ~CompanionManager() override;

    void startCompanion();
    void stopCompanion();

    // Settings.
    void setAssistantLanguage(AssistantLanguageOption option);
    // False when the new shortcut is in use but could not be written to the settings file.
    bool setPushToTalkShortcut(const BuddyPushToTalkShortcut::ShortcutConfiguration &configuration);
    // Set while the main window records a new shortcut: the keys pressed for it may match the current shortcut, and
    // must not start a dictation.
    void setShortcutRecordingInProgress(bool inProgress) { m_isShortcutRecordingInProgress = inProgress; }
    void setCursorVisibilityMode(CursorVisibilityMode mode);
    static CursorVisibilityMode loadCursorVisibilityMode();

    // Speech and replies.
    void stopSpeaking(bool interruptRealtime);
    void interruptCurrentResponse();
    bool isAssistantBusy() const;
    bool isResponseInProgress() const;
    void speakWithSystemVoice(const QString &text);
    // A status message that ends whatever was going on. The main window opens only for a message that sends the
    // user there to act (signing in); otherwise an open one is brought forward.
    void speakBlockingStatusMessage(const LocalizedText &message, bool opensMainWindow = false);

    // Overlay.
    void scheduleTransientHideIfNeeded();
    void refreshOverlayVisibility();

    // Push-to-talk.
    void handleShortcutTransition(BuddyPushToTalkShortcut::ShortcutTransition transition);
    // Another key went down while the modifier-only shortcut was held: the press belongs to another shortcut.
    void handleOtherShortcutKey();
    // The recording of the held shortcut has heard words: the press is a question.
    void handleSpeechRecognized();
    void prepareForListening();
    // What a new question interrupts: speech, the answer still coming, the pointing, the onboarding prompt.
    void interruptForNewQuestion();
    void handleFinalTranscript(const QString &transcript);
    void sendTranscriptToAssistant(const QString &transcript);
    void refreshGlobalPushToTalkStatusMessage();

    // Conversation session and turn context.
    QString currentConversationSessionID();
    QString beginInferenceTurn(const QString &conversationSessionID);
    void captureRecordedAudioSecondsIfNeeded();
    void resetInferenceTurnState();

    // Permissions.
    void refreshAllPermissions();
    bool hasAllRequiredPermissions() const;
    void scheduleScreenContentValidation();
    // The caller sets isRequestingScreenContent first (and does nothing while it is already set).
    QCoro::Task<> requestScreenContentPermission();
    void setRequestingScreenContent(bool requesting);
    void recordScreenContentProbeResult(bool didCapture);

    // The language-model turn.
    static std::optional<CompanionScreenCapture> selectTargetScreenCapture(
        const QList<CompanionScreenCapture> &captures, std::optional<qint64> screenNumber);
    std::optional<QString> copyBubbleFallbackLabel(const AssistantResponseParseResult &result) const;
    static bool isDetailRequest(const QString &transcript);
    static const QStringList &detailRequestPhrases();

    // Onboarding.
    void startOnboarding();
    void replayOnboarding();
    void dismissOnboardingVideo(bool trackCompletion, bool showPromptAfterward, double durationSeconds);
    void presentOnboardingPrompt();
    void hideOnboardingPrompt();
    // Escape while the video shows dismisses it; returns whether the key was taken.
    bool handleOnboardingVideoEscapeKey();
    static QUrl onboardingVideoURL(AssistantLanguageOption language);
    // False while the address is still the built-in placeholder.
    static bool isOnboardingVideoConfigured(AssistantLanguageOption language);

    // Realtime session. While a push-to-talk turn runs, it owns the voice state and the turn state: the realtime
    // reactions then leave both alone (a realtime failure silences only the realtime reply).
    void configureRealtimeCallbacks();
    void handleRealtimeDisconnected();
    void handleRealtimeAssistantTextDone(const QString &text);
    void handleRealtimePointDirective(const PemoRealtimePointDirective &directive);
    // The place a directive names: through its target id, else the candidate nearest its coordinates on its
    // display; none without a committed capture of that display or without such a candidate.
    std::optional<ResolvedRealtimePoint> resolveRealtimePointDirective(
        const PemoRealtimePointDirective &directive) const;
    std::optional<PemoGroundingCandidatePayload> bestGroundingCandidate(
        const QString &displayID, double pixelX, double pixelY) const;
    // The ranking: the first candidate whose rectangle contains the point (half-open), else among those within
    // maximumGroundingCandidateDistance the nearest, an interactive one before others as near, then the most
    // prominent, then the earliest in the list.
    static std::optional<PemoGroundingCandidatePayload> bestGroundingCandidate(
        const QList<PemoGroundingCandidatePayload> &candidates, double pixelX, double pixelY);
    // Where a producer of grounding candidates hands over the elements it found for the turn in progress (their
    // geometry in the pixels of that turn's captures); emptied with the turn state, ignored without a turn.
    void commitGroundingCandidates(const QList<PemoGroundingCandidatePayload> &candidates);
    // A push-to-talk question is being recorded, transcribed or answered.
    bool isPushToTalkTurnRunning() const;

    // CursorBuddyCompanion.
    CompanionVoiceState voiceState() const override { return m_voiceState; }
    CursorVisibilityMode cursorVisibilityMode() const override { return m_cursorVisibilityMode; }
    PointingTarget pointingTarget() const override { return m_pointingTarget; }
    int handWaveTriggerCounter() const override { return m_handWaveTriggerCounter; }
    double currentAudioPowerLevel() const override { return m_currentAudioPowerLevel; }
    QMediaPlayer *onboardingVideoPlayer() const override;
    bool showOnboardingVideo() const override { return m_showOnboardingVideo; }
    double onboardingVideoOpacity() const override { return m_onboardingVideoOpacity; }
    double onboardingVideoAnimationDuration() const override { return m_onboardingVideoAnimationDuration; }
    bool showOnboardingPrompt() const override { return m_showOnboardingPrompt; }
    QString onboardingPromptText() const override { return m_onboardingPromptText; }
    double onboardingPromptOpacity() const override { return m_onboardingPromptOpacity; }
    AssistantLanguageOption selectedAssistantLanguageOption() const override
    {
        return m_selectedAssistantLanguageOption;
    }
    void presentOnboardingVideo() override;
    void tearDownOnboardingVideo() override;
    void clearDetectedElementLocation() override;

    // Published state.
    std::optional<QString> lastTranscript() const { return m_lastTranscript; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasInputMonitoringPermission() const { return m_hasInputMonitoringPermission; }
    bool requiresInstallToApplicationsBeforeGrantingAccessibility() const
    {
        return m_requiresInstallToApplicationsBeforeGrantingAccessibility;
    }
    bool shouldShowAccessibilityPermissionRecoveryFlow() const
    {
        return m_shouldShowAccessibilityPermissionRecoveryFlow;
    }
    bool hasScreenRecordingPermission() const { return m_hasScreenRecordingPermission; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasScreenContentPermission() const { return m_hasScreenContentPermission; }
    bool isGlobalPushToTalkMonitorRunning() const { return m_isGlobalPushToTalkMonitorRunning; }
    std::optional<QString> globalPushToTalkStatusMessage() const { return m_globalPushToTalkStatusMessage; }
    // Why the last question could not be heard, as the user is shown it: its dictation could not start or ended in
    // an error. Cleared once a recording begins and when the language changes.
    std::optional<LocalizedText> voiceInputProblem() const { return m_voiceInputProblem; }
    bool isOverlayVisible() const { return m_isOverlayVisible; }
    bool isRequestingScreenContent() const { return m_isRequestingScreenContent; }
    QString selectedModel() const { return m_selectedModel; }
    AssistantVoiceOption selectedAssistantVoiceOption() const { return m_selectedAssistantVoiceOption; }
    BuddyPushToTalkShortcut::ShortcutConfiguration selectedPushToTalkShortcut() const
    {
        return m_selectedPushToTalkShortcut;
    }

    // Inspection.
    const QList<ConversationExchange> &conversationHistory() const { return m_legacyConversationHistory; }
    std::optional<QString> activeConversationSessionID() const { return m_activeConversationSessionID; }
    std::optional<double> currentInferenceTurnRecordedAudioSeconds() const
    {
        return m_currentInferenceTurnRecordedAudioSeconds;
    }
    bool hasCurrentResponseTask() const { return m_currentResponseTask != nullptr; }
    GlobalPushToTalkShortcutMonitor &globalPushToTalkShortcutMonitor() const
    {
        return *m_globalPushToTalkShortcutMonitor;
    }
    PemoRealtimeSocketController &realtimeSocketController() { return m_realtimeSocketController; }
    PemoRealtimeAudioCaptureService &realtimeAudioCaptureService() { return m_realtimeAudioCaptureService; }
    PemoRealtimeAudioPlaybackService &realtimeAudioPlaybackService() { return m_realtimeAudioPlaybackService; }
    PemoDesktopActionExecutor &desktopActionExecutor() { return m_desktopActionExecutor; }
    QString currentRealtimeAssistantTextBuffer() const { return m_currentRealtimeAssistantTextBuffer; }
    // The assistant's text of one realtime reply is kept up to this many UTF-16 units; deltas beyond it are dropped.
    static constexpr qsizetype maximumRealtimeAssistantTextLength = 64 * 1024;
    std::optional<QDateTime> lastConversationSessionActivityAt() const { return m_lastConversationSessionActivityAt; }
    const PemoScreenGroundingSnapshotService &groundingSnapshotService() const { return m_groundingSnapshotService; }
    bool isAccessibilityCheckTimerRunning() const { return m_accessibilityCheckTimer.isActive(); }

    // Created on first use, then kept.
    ClaudeAPI &claudeAPI();
    ElevenLabsTTSClient &elevenLabsTTSClient();

Q_SIGNALS:
    void lastTranscriptChanged();
    void permissionsChanged();
    void globalPushToTalkStatusChanged();
    void voiceInputProblemChanged();
    void isOverlayVisibleChanged();
    void isRequestingScreenContentChanged();
    void selectedAssistantVoiceOptionChanged();
    void selectedPushToTalkShortcutChanged();

private:
    struct ResponseTask {
        CancelToken token;
    };

    // One press of the shortcut until its release. A modifier-only shortcut (Control+Alt by default) is also the
    // beginning of other desktop shortcuts, so until its release shows the press to be ours nothing of it is
    // heard or counted: the dictation starts at once, but the analytics event and a failed gate's message wait.
    struct ShortcutPress {
        bool mayBelongToOtherShortcut = false;
        bool isTakenByOtherShortcut = false;
        bool startedDictation = false;
        bool hasPendingStartedEvent = false;
        // The speech is paused, and the answer, speech and pointing wait to be given up until the press shows
        // itself to be a question.
        bool isInterruptionPending = false;
        std::optional<LocalizedText> pendingStatusMessage;
        bool pendingStatusMessageOpensMainWindow = false;
        // Why the press's dictation failed, to be told at the release.
        std::optional<VoiceInputNotice> pendingVoiceInputProblem;
    };

    // State setters: each notifies only on a real change.
    void setVoiceState(CompanionVoiceState state);
    void setLastTranscript(const std::optional<QString> &transcript);
    void setCurrentAudioPowerLevel(double level);
    void setPointingTarget(const PointingTarget &target);
    void setOverlayVisible(bool visible);
    void setShowOnboardingVideo(bool show);
    void setOnboardingVideoOpacity(double opacity);
    void setOnboardingVideoAnimationDuration(double seconds);
    void setShowOnboardingPrompt(bool show);
    void setOnboardingPromptText(const QString &text);
    void setOnboardingPromptOpacity(double opacity);
    void setGlobalPushToTalkStatus(bool running, const std::optional<QString> &message);

    void applyDictationState(bool isRecording, bool isFinalizing, bool isPreparing);
    void postDictationState();
    bool overlayConditionsHold() const;
    void showOverlayStep();
    bool isTextToSpeechPlaying() const;
    bool isSystemVoiceSpeaking() const;
    void stopTextToSpeechPlayer();
    // Holds every voice (reply, system voice, realtime audio) where it is, or lets it go on; voices that start
    // while paused start paused.
    void setSpeechPaused(bool paused);
    // The outputs `factory` makes, each known to setSpeechPaused().
    AudioOutputFactory speechOutputs(AudioOutputFactory factory);
    // Makes a new reply the running one, cancelling the previous; it stops counting once it has finished.
    void startResponseTask(std::function<QCoro::Task<>(CancelToken)> body);
    void cancelCurrentResponseTask();
    void endTurnAfterSpeaking();

    void startPushToTalk();
    QCoro::Task<> runPushToTalkStart(CancelToken token, quint64 generation);
    // A failed readiness gate: spoken now, or at the release when the press may still belong to another shortcut.
    void answerFailedGate(const LocalizedText &message, bool opensMainWindow);
    // A dictation that could not start or ended in an error is told as a failed gate is: spoken (at the release
    // while the press may still belong to another shortcut, not at all once it does), and shown in the panel and
    // where the user is looking (the home tab's status, else the reply card).
    void handleDictationFailure(const VoiceInputNotice &notice);
    void tellVoiceInputProblem(const VoiceInputNotice &notice);
    void setVoiceInputProblem(const std::optional<LocalizedText> &problem);
    void updateInferenceTurnTranscription();

    QCoro::Task<> respondToGreeting(QString reply, CancelToken token);
    void respondToGreeting();
    // `pictures`, when valid, are the displays photographed at the release of the question's keys; otherwise
    // the turn photographs them itself.
    QCoro::Task<> runAssistantTurn(
        QString transcript, CancelToken token, QFuture<QList<CompanionScreenCapture>> pictures = {});
    // Photographs the displays as the keys of a question go up, while its last words are still being
    // recognised; the turn that the question starts takes the pictures, and they are dropped when none does.
    void startReleaseCapture();
    QCoro::Task<> runTransientHide(CancelToken token);
    QCoro::Task<> refreshOverlayVisibilityWhenIdle(CancelToken token);
    // Looks at `condition` every playbackPollInterval until it is false: true then, false when a wait was cut
    // short (cancelled, or the manager is gone).
    QCoro::Task<bool> pollWhile(std::function<bool()> condition, CancelToken token);
    // The user whose session the overlay rule last saw; none when signed out.
    std::optional<QString> signedInUserID() const;
    // The welcome greeting, the introduction video or the prompt after it is on screen.
    bool isOnboardingRunning() const;
    void startAccessibilityCheckTimer();
    QCoro::Task<> runScreenContentValidation();
    QCoro::Task<> runOnboardingDemo(CancelToken token);
    void fadeVolume(float target, std::chrono::milliseconds duration);
    void typeNextPromptCharacter();
    void removeOnboardingEscapeMonitor();
    void noteOnboardingGreeting();

    // Realtime reactions (the named ones are public above).
    void handleRealtimeReady();
    void handleRealtimeUserTranscript(const QString &text);
    void handleRealtimeAssistantTextDelta(const QString &text);
    void handleRealtimeAssistantAudioChunk(const QByteArray &data);
    void handleRealtimeAssistantAudioDone();
    void handleRealtimeAssistantError(const QString &message);
    void handleRealtimeDesktopActionRequest(const PemoDesktopActionRequest &request);
    void markConversationActivity();
    // Ends the desktop actions of the session that just closed: their questions are withdrawn, nothing of them
    // runs and no result of theirs is sent.
    void endRealtimeDesktopActions();

    // Platform and neighbours.
    std::unique_ptr<CompanionDictation> m_dictation;
    std::unique_ptr<GlobalPushToTalkShortcutMonitor> m_globalPushToTalkShortcutMonitor;
    std::unique_ptr<CompanionOverlayPresenter> m_overlay;
    QPointer<AuthManager> m_authManager;
    SystemPermissions &m_systemPermissions;
    std::function<InstallLocationStatus()> m_installLocationStatus;
    std::function<bool()> m_needsAccessibilityPermissionRecovery;
    std::function<void()> m_dismissPermissionAssistant;
    DisplayProvider &m_displays;
    std::shared_ptr<ScreenGrabber> m_screenGrabber;
    AudioOutputFactory m_audioOutputs;
    SystemSpeechSynthesizerFactory m_systemSpeech;
    std::function<std::unique_ptr<OnboardingVideoPlayback>(const QUrl &)> m_videoPlayback;
    std::function<void()> m_activateApplication;
    std::function<void()> m_showMainWindow;
    std::function<bool()> m_isHomeStatusInView;
    PemoInferenceTurnManager &m_inferenceTurns;
    Scheduler &m_scheduler;
    QNetworkAccessManager &m_network;

    // Published state.
    CompanionVoiceState m_voiceState = CompanionVoiceState::idle;
    std::optional<QString> m_lastTranscript;
    double m_currentAudioPowerLevel = 0;
    bool m_hasAccessibilityPermission = false;
    bool m_hasInputMonitoringPermission = false;
    bool m_requiresInstallToApplicationsBeforeGrantingAccessibility = false;
    bool m_shouldShowAccessibilityPermissionRecoveryFlow = false;
    bool m_hasScreenRecordingPermission = false;
    bool m_hasMicrophonePermission = false;
    bool m_hasScreenContentPermission = false;
    int m_handWaveTriggerCounter = 0;
    bool m_isGlobalPushToTalkMonitorRunning = false;
    std::optional<QString> m_globalPushToTalkStatusMessage;
    std::optional<LocalizedText> m_voiceInputProblem;
    // The reply card shows the voice input problem (and goes with it).
    bool m_isVoiceInputProblemOnCard = false;
    PointingTarget m_pointingTarget;
    std::unique_ptr<OnboardingVideoPlayback> m_onboardingVideoPlayer;
    bool m_showOnboardingVideo = false;
    double m_onboardingVideoOpacity = 0;
    double m_onboardingVideoAnimationDuration = 2.0;
    QMetaObject::Connection m_onboardingVideoEndObserver;
    QMetaObject::Connection m_onboardingDemoTimeObserver;
    QObject *m_onboardingVideoEscapeKeyMonitor = nullptr;
    bool m_isOnboardingVideoDismissalInProgress = false;
    QString m_onboardingPromptText;
    double m_onboardingPromptOpacity = 0;
    bool m_showOnboardingPrompt = false;
    bool m_isOverlayVisible = false;
    QString m_selectedModel = defaultModel;
    AssistantLanguageOption m_selectedAssistantLanguageOption;
    AssistantVoiceOption m_selectedAssistantVoiceOption;
    BuddyPushToTalkShortcut::ShortcutConfiguration m_selectedPushToTalkShortcut;
    CursorVisibilityMode m_cursorVisibilityMode;
    bool m_isRequestingScreenContent = false;

    // Owned services.
    PemoRealtimeSocketController m_realtimeSocketController;
    PemoRealtimeAudioCaptureService m_realtimeAudioCaptureService;
    PemoRealtimeAudioPlaybackService m_realtimeAudioPlaybackService;
    std::unique_ptr<PemoDesktopActionApprovalPresenter> m_desktopActionApproval;
    PemoDesktopActionExecutor m_desktopActionExecutor;
    PemoScreenGroundingSnapshotService m_groundingSnapshotService { { 8, 600, 180, 80, 140, 60, 4 } };
    // Cancelled when the realtime session closes on its error path, and at stop: the desktop actions started
    // under it end unrun.
    CancelToken m_realtimeSession;
    std::unique_ptr<ClaudeAPI> m_claudeAPI;
    std::unique_ptr<ElevenLabsTTSClient> m_elevenLabsTTSClient;
    std::unique_ptr<SystemSpeechSynthesizer> m_fallbackSpeechSynthesizer;

    // Turn and session.
    QList<ConversationExchange> m_legacyConversationHistory;
    std::optional<QDateTime> m_currentInferenceTurnRecordingStartedAt;
    std::optional<double> m_currentInferenceTurnRecordedAudioSeconds;
    bool m_hasConfiguredRealtimeCallbacks = false;
    QHash<QString, CompanionScreenCapture> m_latestCommittedScreenCapturesByDisplayID;
    QHash<QString, QList<PemoGroundingCandidatePayload>> m_latestCommittedGroundingCandidatesByDisplayID;
    QHash<QString, PemoGroundingCandidatePayload> m_latestCommittedGroundingCandidatesByTargetID;
    std::optional<QString> m_activeConversationSessionID;
    std::optional<QDateTime> m_lastConversationSessionActivityAt;
    QString m_currentRealtimeAssistantTextBuffer;
    std::shared_ptr<ResponseTask> m_currentResponseTask;

    // Subscriptions, timers and tasks.
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_isDictationStatePosted = false;
    bool m_hasPendingLaunchHandWave = true;
    QSet<QString> m_greetingHandWavePhrases;
    ScheduledTimer m_accessibilityCheckTimer;
    ScheduledTimer m_transcriptionEngineWarmUp;
    std::optional<CancelToken> m_pendingKeyboardShortcutStartTask;
    quint64 m_pushToTalkStartGeneration = 0;
    std::optional<ShortcutPress> m_shortcutPress;
    bool m_isShortcutRecordingInProgress = false;
    // Every speech output made from m_audioOutputs (replies, realtime audio) that may still play, to pause them.
    QList<QPointer<AudioOutput>> m_speechOutputs;
    // While a modifier-only chord may still belong to another shortcut, whatever is being said is held silent.
    bool m_isSpeechPaused = false;
    std::optional<CancelToken> m_onboardingDemoTask;
    // Renewed for every use of the system voice, so that only the current one's end counts.
    quint64 m_systemVoiceGeneration = 0;
    std::optional<CancelToken> m_screenContentValidationTask;
    std::optional<CancelToken> m_transientHideTask;
    std::optional<CancelToken> m_deferredVisibilityRefresh;
    std::optional<QString> m_observedSignedInUserID;
    // Runs from the start of an onboarding that greets until the greeting hands over to the video (or could have).
    ScheduledTimer m_onboardingGreeting;
    ScheduledTimer m_volumeFade;
    ScheduledTimer m_promptTyping;
    ScheduledTimer m_videoFadeIn;
    ScheduledTimer m_videoTeardown;
    ScheduledTimer m_promptPresentation;
    ScheduledTimer m_promptHide;
    ScheduledTimer m_promptRemoval;
    ScheduledTimer m_promptClearing;
    ScheduledTimer m_captureWarmUp;
    QFuture<QList<CompanionScreenCapture>> m_releaseCapture;
    QString m_onboardingPromptFullText;
};
