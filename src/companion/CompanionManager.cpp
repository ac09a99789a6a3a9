/*
 * Drives the companion engine on the main thread. startCompanion wires the dictation, the global
 * shortcut monitor and the auth session to handlers, and stopCompanion cuts that wiring and drops
 * calls already posted. Published properties change through setters that emit only on a real
 * change, and the voice state follows the dictation flags unless a reply is responding. Overlay
 * hiding and deferred refreshes run as coroutines that poll until the assistant is idle. Each is
 * tracked by a CancelToken, so a newer request or teardown ends it, and reply work runs as one
 * ResponseTask at a time.
 */
#include "companion/CompanionManager.h"

#include "account/AuthManager.h"
#include "companion/CompanionScreenCapture.h"
#include "companion/PemoInferenceTurnManager.h"
#include "companion/WorkerRequestHeadersProvider.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "platform/AudioCaptureEngine.h"
#include "services/AppBundleConfiguration.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QCoreApplication>
#include <QMetaObject>

using namespace std::chrono_literals;

namespace {

// Takes a weak pointer, so an auth manager destroyed before the call yields no token instead of a
// call on a dead object.
QCoro::Task<std::optional<QString>> accessTokenOf(QPointer<AuthManager> authManager)
{
    if (!authManager) {
        co_return std::nullopt;
    }
    co_return co_await authManager->accessToken();
}

} // namespace

// m_audioOutputs is the given factory wrapped by speechOutputs, so every output made through it is
// tracked for pausing; the realtime playback service is handed that wrapped factory. The desktop
// action executor gets a raw pointer to the approval object this manager owns.
CompanionManager::CompanionManager(Dependencies dependencies, QObject *parent)
    : CursorBuddyCompanion(parent)
    , m_dictation(std::move(dependencies.dictation))
    , m_globalPushToTalkShortcutMonitor(std::make_unique<GlobalPushToTalkShortcutMonitor>(*dependencies.keyEventSource))
    , m_overlay(std::move(dependencies.overlay))
    , m_authManager(dependencies.authManager)
    , m_systemPermissions(*dependencies.systemPermissions)
    , m_installLocationStatus(std::move(dependencies.installLocationStatus))
    , m_needsAccessibilityPermissionRecovery(std::move(dependencies.needsAccessibilityPermissionRecovery))
    , m_dismissPermissionAssistant(std::move(dependencies.dismissPermissionAssistant))
    , m_displays(*dependencies.displays)
    , m_screenGrabber(std::move(dependencies.screenGrabber))
    , m_audioOutputs(speechOutputs(std::move(dependencies.audioOutputs)))
    , m_systemSpeech(std::move(dependencies.systemSpeech))
    , m_videoPlayback(std::move(dependencies.videoPlayback))
    , m_activateApplication(std::move(dependencies.activateApplication))
    , m_showMainWindow(std::move(dependencies.showMainWindow))
    , m_isHomeStatusInView(std::move(dependencies.isHomeStatusInView))
    , m_inferenceTurns(*dependencies.inferenceTurns)
    , m_scheduler(*dependencies.scheduler)
    , m_network(*dependencies.network)
    , m_selectedAssistantLanguageOption(AppBundleConfiguration::selectedAssistantLanguageOption())
    , m_selectedAssistantVoiceOption(AppBundleConfiguration::selectedAssistantVoiceOption())
    , m_selectedPushToTalkShortcut(BuddyPushToTalkShortcut::loadConfiguration())
    , m_cursorVisibilityMode(loadCursorVisibilityMode())
    , m_realtimeSocketController(*dependencies.scheduler)
    , m_realtimeAudioCaptureService(std::move(dependencies.realtimeAudioCaptureEngine))
    , m_realtimeAudioPlaybackService(m_audioOutputs, *dependencies.scheduler)
    , m_desktopActionApproval(std::move(dependencies.desktopActionApproval))
    , m_desktopActionExecutor(dependencies.applicationLauncher, dependencies.windowList, m_desktopActionApproval.get(),
          *dependencies.scheduler)
    , m_greetingHandWavePhrases({ QStringLiteral("hi pemo"), QStringLiteral("hello pemo"), QStringLiteral("hey pemo"),
          QStringLiteral("hola pemo"), QStringLiteral("buenos dias pemo"), QStringLiteral("buen dia pemo"),
          QStringLiteral("buenas tardes pemo"), QStringLiteral("buenas noches pemo") })
{
}

CompanionManager::~CompanionManager()
{
    // Desktop actions still waiting end unrun; their tasks find the manager gone and send nothing.
    m_realtimeSession.cancel();
    // Cut first, so no dictation, shortcut or session signal reaches a manager that is being torn
    // down.
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions)) {
        disconnect(connection);
    }
    // Cancelling lets the running reply stop at its next check; the handle itself goes with the
    // manager.
    if (m_currentResponseTask) {
        m_currentResponseTask->token.cancel();
    }
    // Each pending coroutine is cancelled. Those coroutines also hold a QPointer to the manager
    // and stop once it is gone.
    for (auto *task : { &m_pendingKeyboardShortcutStartTask, &m_screenContentValidationTask, &m_transientHideTask,
             &m_onboardingDemoTask, &m_deferredVisibilityRefresh }) {
        if (*task) {
            (*task)->cancel();
        }
    }
    removeOnboardingEscapeMonitor();
}

// MARK: - Start and stop

void CompanionManager::startCompanion()
{
    // Consumed by the first showOverlayStep after the start, which plays the launch hand wave
    // once.
    m_hasPendingLaunchHandWave = true;
    configureRealtimeCallbacks();
    refreshAllPermissions();
    const auto text = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    Log::info(
        QStringLiteral("🔑 Pemo start — accessibility: %1, inputMonitoring: %2, screen: %3, mic: %4, "
                       "screenContent: %5, onboarded: %6")
            .arg(text(m_hasAccessibilityPermission), text(m_hasInputMonitoringPermission),
                text(m_hasScreenRecordingPermission), text(m_hasMicrophonePermission),
                text(m_hasScreenContentPermission), text(UserDefaults::standard().boolean(hasCompletedOnboardingKey))));
    startAccessibilityCheckTimer();
    // The first turn's capture should cost what every later one does.
    CompanionScreenCapture::warmUp(m_screenGrabber);
    // So should its dictation: what it needs that is cheap to keep is readied once the launch's own work is done.
    m_transcriptionEngineWarmUp = ScheduledTimer(m_scheduler,
        m_scheduler.schedule(
            transcriptionEngineWarmUpDelay, this, [this] { m_dictation->prepareTranscriptionEngine(); }));

    // Every delivery is queued, so a value is handled after the current main-thread work and never
    // re-entrantly; the dictation flags are read when the delivery runs, so a burst of changes is seen once,
    // as it stands, never as an intermediate combination.
    CompanionDictation *dictation = m_dictation.get();
    for (auto signal : { &CompanionDictation::isRecordingFromKeyboardShortcutChanged,
             &CompanionDictation::isFinalizingTranscriptChanged, &CompanionDictation::isPreparingToRecordChanged }) {
        // These three signals connect directly, but postDictationState defers the actual reading
        // to a single queued call.
        m_subscriptions.append(connect(dictation, signal, this, [this] { postDictationState(); }));
    }
    // Posts the flags as they are at start, so the voice state is right even if none of them
    // changes later.
    postDictationState();
    m_subscriptions.append(connect(
        dictation, &CompanionDictation::currentAudioPowerLevelChanged, this,
        [this] { setCurrentAudioPowerLevel(m_dictation->currentAudioPowerLevel()); }, Qt::QueuedConnection));
    // The level meter is likewise read once, queued, at start.
    QMetaObject::invokeMethod(
        this, [this] { setCurrentAudioPowerLevel(m_dictation->currentAudioPowerLevel()); }, Qt::QueuedConnection);
    GlobalPushToTalkShortcutMonitor *monitor = m_globalPushToTalkShortcutMonitor.get();
    m_subscriptions.append(connect(monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, this,
        &CompanionManager::handleShortcutTransition, Qt::QueuedConnection));
    m_subscriptions.append(connect(monitor, &GlobalPushToTalkShortcutMonitor::otherKeyPressedWhileHeldPublisher, this,
        &CompanionManager::handleOtherShortcutKey, Qt::QueuedConnection));
    m_subscriptions.append(connect(dictation, &CompanionDictation::speechRecognized, this,
        &CompanionManager::handleSpeechRecognized, Qt::QueuedConnection));
    m_subscriptions.append(
        connect(dictation, &CompanionDictation::failed, this, [this](const VoiceInputNotice &notice) {
            // The notice is copied into a queued call, so handleDictationFailure runs later from
            // the event loop, like the other deliveries here.
            QMetaObject::invokeMethod(
                this, [this, notice] { handleDictationFailure(notice); }, Qt::QueuedConnection);
        }));
    m_subscriptions.append(connect(
        monitor, &GlobalPushToTalkShortcutMonitor::stopSpeechPublisher, this,
        [this] {
            // Escape: the introduction video takes it first, as the overlay never has the keyboard focus.
            if (handleOnboardingVideoEscapeKey()) {
                return;
            }
            if (isResponseInProgress()) {
                interruptCurrentResponse();
            }
        },
        Qt::QueuedConnection));
    m_subscriptions.append(connect(monitor, &GlobalPushToTalkShortcutMonitor::lastStartFailureReasonChanged, this,
        &CompanionManager::refreshGlobalPushToTalkStatusMessage, Qt::QueuedConnection));
    m_subscriptions.append(connect(monitor, &GlobalPushToTalkShortcutMonitor::isEventTapRunningChanged, this,
        &CompanionManager::refreshGlobalPushToTalkStatusMessage, Qt::QueuedConnection));
    QMetaObject::invokeMethod(this, &CompanionManager::refreshGlobalPushToTalkStatusMessage, Qt::QueuedConnection);

    // The signed-in state decides whether the buddy shows: follow it, so a session restored after launch
    // brings the buddy and a sign-out takes it away. A refreshed token of the same user changes nothing.
    m_observedSignedInUserID = signedInUserID();
    if (m_authManager) {
        m_subscriptions.append(connect(
            m_authManager, &AuthManager::currentSessionChanged, this,
            [this] {
                const std::optional<QString> user = signedInUserID();
                // Compared by user ID: nullopt means signed out, and an empty ID means signed in
                // without a user object. A token refresh for the same user therefore changes
                // nothing.
                if (user != m_observedSignedInUserID) {
                    m_observedSignedInUserID = user;
                    refreshOverlayVisibility();
                }
            },
            Qt::QueuedConnection));
    }

    // Built now rather than at the first question, so its constructor's one-time connection
    // warm-up starts at launch.
    claudeAPI();
    if (overlayConditionsHold()) {
        showOverlayStep();
    }
    m_realtimeSocketController.disconnect();
}

void CompanionManager::stopCompanion()
{
    m_globalPushToTalkShortcutMonitor->stop();
    // true keeps the draft text.
    m_dictation->cancelCurrentDictation(true);
    m_realtimeAudioCaptureService.stopCapture();
    m_realtimeAudioPlaybackService.resetPlayback();
    m_realtimeSocketController.disconnect();
    endRealtimeDesktopActions();
    m_overlay->hideOverlay();
    if (m_transientHideTask) {
        m_transientHideTask->cancel();
    }
    if (m_deferredVisibilityRefresh) {
        m_deferredVisibilityRefresh->cancel();
        m_deferredVisibilityRefresh.reset();
    }
    // false: no interrupt is sent to the realtime session, whose socket was already disconnected
    // above.
    stopSpeaking(false);
    m_shortcutPress.reset();
    m_captureWarmUp.reset();
    // Drops the held screenshots.
    m_releaseCapture = {};
    setSpeechPaused(false);
    if (m_screenContentValidationTask) {
        m_screenContentValidationTask->cancel();
        m_screenContentValidationTask.reset();
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions)) {
        disconnect(connection);
    }
    // Cleared too, so a later startCompanion starts with an empty list rather than stale handles.
    m_subscriptions.clear();
    // Calls queued while it ran (the overlay's refresh after a sign-in, say) would show again what was just stopped.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_accessibilityCheckTimer.reset();
    resetInferenceTurnState();
}

// MARK: - Lazy clients

ClaudeAPI &CompanionManager::claudeAPI()
{
    // Created on first use: the model selected at that moment stays fixed for this client's
    // lifetime.
    if (!m_claudeAPI) {
        m_claudeAPI = std::make_unique<ClaudeAPI>(AppBundleConfiguration::workerURL(QStringLiteral("/chat")).toString(),
            m_selectedModel,
            defaultWorkerRequestHeadersProvider(
                [auth = m_authManager] { return accessTokenOf(auth); }, m_inferenceTurns),
            m_network, m_scheduler);
    }
    return *m_claudeAPI;
}

ElevenLabsTTSClient &CompanionManager::elevenLabsTTSClient()
{
    if (!m_elevenLabsTTSClient) {
        m_elevenLabsTTSClient = std::make_unique<ElevenLabsTTSClient>(
            AppBundleConfiguration::workerURL(QStringLiteral("/tts")).toString(),
            defaultWorkerRequestHeadersProvider(
                [auth = m_authManager] { return accessTokenOf(auth); }, m_inferenceTurns),
            m_audioOutputs, m_network, m_scheduler);
    }
    return *m_elevenLabsTTSClient;
}

// MARK: - Published state

void CompanionManager::setVoiceState(CompanionVoiceState state)
{
    // Every setter below emits only when the value differs, so setting the same value again sends
    // no signal.
    if (m_voiceState != state) {
        m_voiceState = state;
        Q_EMIT voiceStateChanged();
    }
}

void CompanionManager::setLastTranscript(const std::optional<QString> &transcript)
{
    if (m_lastTranscript != transcript) {
        m_lastTranscript = transcript;
        Q_EMIT lastTranscriptChanged();
    }
}

void CompanionManager::setCurrentAudioPowerLevel(double level)
{
    // Compared exactly, so any change in level emits.
    if (m_currentAudioPowerLevel != level) {
        m_currentAudioPowerLevel = level;
        Q_EMIT currentAudioPowerLevelChanged();
    }
}

void CompanionManager::setPointingTarget(const PointingTarget &target)
{
    if (m_pointingTarget != target) {
        m_pointingTarget = target;
        Q_EMIT pointingTargetChanged();
    }
}

void CompanionManager::setOverlayVisible(bool visible)
{
    if (m_isOverlayVisible != visible) {
        m_isOverlayVisible = visible;
        Q_EMIT isOverlayVisibleChanged();
    }
}

void CompanionManager::setShowOnboardingVideo(bool show)
{
    if (m_showOnboardingVideo != show) {
        m_showOnboardingVideo = show;
        Q_EMIT showOnboardingVideoChanged();
    }
}

void CompanionManager::setOnboardingVideoOpacity(double opacity)
{
    if (m_onboardingVideoOpacity != opacity) {
        m_onboardingVideoOpacity = opacity;
        Q_EMIT onboardingVideoOpacityChanged();
    }
}

void CompanionManager::setOnboardingVideoAnimationDuration(double seconds)
{
    if (m_onboardingVideoAnimationDuration != seconds) {
        m_onboardingVideoAnimationDuration = seconds;
        Q_EMIT onboardingVideoAnimationDurationChanged();
    }
}

void CompanionManager::setShowOnboardingPrompt(bool show)
{
    if (m_showOnboardingPrompt != show) {
        m_showOnboardingPrompt = show;
        Q_EMIT showOnboardingPromptChanged();
    }
}

void CompanionManager::setOnboardingPromptText(const QString &text)
{
    if (m_onboardingPromptText != text) {
        m_onboardingPromptText = text;
        Q_EMIT onboardingPromptTextChanged();
    }
}

void CompanionManager::setOnboardingPromptOpacity(double opacity)
{
    if (m_onboardingPromptOpacity != opacity) {
        m_onboardingPromptOpacity = opacity;
        Q_EMIT onboardingPromptOpacityChanged();
    }
}

void CompanionManager::setGlobalPushToTalkStatus(bool running, const std::optional<QString> &message)
{
    // Both values share one signal, which fires when either one changes.
    if (m_isGlobalPushToTalkMonitorRunning != running || m_globalPushToTalkStatusMessage != message) {
        m_isGlobalPushToTalkMonitorRunning = running;
        m_globalPushToTalkStatusMessage = message;
        Q_EMIT globalPushToTalkStatusChanged();
    }
}

QMediaPlayer *CompanionManager::onboardingVideoPlayer() const
{
    // Null while no onboarding video player exists.
    return m_onboardingVideoPlayer ? m_onboardingVideoPlayer->mediaPlayer() : nullptr;
}

// MARK: - Voice state from dictation

void CompanionManager::postDictationState()
{
    // Coalesces: however many flag signals arrive first, one call is posted, and it reads all
    // three flags as they then stand.
    if (m_isDictationStatePosted) {
        return;
    }
    m_isDictationStatePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before applying, so a change made during applyDictationState posts again
            // rather than being lost.
            m_isDictationStatePosted = false;
            applyDictationState(m_dictation->isRecordingFromKeyboardShortcut(), m_dictation->isFinalizingTranscript(),
                m_dictation->isPreparingToRecord());
        },
        Qt::QueuedConnection);
}

void CompanionManager::applyDictationState(bool isRecording, bool isFinalizing, bool isPreparing)
{
    // While responding, the reply owns the voice state and the dictation flags are ignored.
    if (m_voiceState == CompanionVoiceState::responding) {
        return;
    }
    // Checked in priority order: with both recording and finalizing set, the state shows
    // processing.
    if (isFinalizing) {
        setVoiceState(CompanionVoiceState::processing);
    } else if (isPreparing) {
        setVoiceState(CompanionVoiceState::connecting);
    } else if (isRecording) {
        setVoiceState(CompanionVoiceState::listening);
    } else if (!m_currentResponseTask) {
        // The question asked nothing: its pictures go.
        m_releaseCapture = {};
        setVoiceState(CompanionVoiceState::idle);
        scheduleTransientHideIfNeeded();
    }
    // Otherwise the dictation has just handed its transcript to a reply, which owns the state from here on:
    // going idle in between would flicker processing, idle, processing.
}

// MARK: - Settings

void CompanionManager::setAssistantLanguage(AssistantLanguageOption option)
{
    if (option == m_selectedAssistantLanguageOption) {
        return;
    }
    m_selectedAssistantLanguageOption = option;
    // A new language resets the voice to automatic. That choice is saved even when it already was
    // automatic, and its signal fires only on a change.
    UserDefaults::standard().setString(QStringLiteral("selectedAssistantLanguageOption"), rawValue(option));
    Q_EMIT selectedAssistantLanguageOptionChanged();
    if (m_selectedAssistantVoiceOption != AssistantVoiceOption::automatic) {
        m_selectedAssistantVoiceOption = AssistantVoiceOption::automatic;
        Q_EMIT selectedAssistantVoiceOptionChanged();
    }
    UserDefaults::standard().setString(
        QStringLiteral("selectedAssistantVoiceOption"), rawValue(AssistantVoiceOption::automatic));
    refreshGlobalPushToTalkStatusMessage();
    // Per the interface, this is ignored while a dictation runs.
    m_dictation->refreshTranscriptionProvider();
    // What went wrong with the last question may not hold for the new language (the on-device model is English).
    setVoiceInputProblem(std::nullopt);
}

bool CompanionManager::setPushToTalkShortcut(const BuddyPushToTalkShortcut::ShortcutConfiguration &configuration)
{
    if (configuration == m_selectedPushToTalkShortcut) {
        // The one in use, recorded again: saved only once it is on disk (its own save may have failed).
        return UserDefaults::standard().sync();
    }
    m_selectedPushToTalkShortcut = configuration;
    // The new shortcut is used in memory and its signal fires even when the save fails; only the
    // return value reports the save.
    const bool saved = BuddyPushToTalkShortcut::saveConfiguration(configuration);
    Q_EMIT selectedPushToTalkShortcutChanged();
    return saved;
}

void CompanionManager::setCursorVisibilityMode(CursorVisibilityMode mode)
{
    if (mode == m_cursorVisibilityMode) {
        return;
    }
    m_cursorVisibilityMode = mode;
    UserDefaults::standard().setString(cursorVisibilityModeKey, rawValue(mode));
    Q_EMIT cursorVisibilityModeChanged();
    // A pending hide from the previous mode is cancelled in every case.
    if (m_transientHideTask) {
        m_transientHideTask->cancel();
        m_transientHideTask.reset();
    }
    if (mode == CursorVisibilityMode::hiddenUntilActive) {
        if (isAssistantBusy()) {
            // The buddy stays for what is under way and fades a second after it, as after a turn.
            scheduleTransientHideIfNeeded();
            return;
        }
        // Idle: hides at once with a 200 ms fade.
        m_overlay->fadeOutAndHideOverlay(200ms);
        setOverlayVisible(false);
        return;
    }
    // Any other mode marks the overlay as shown before and shows it if every condition holds.
    m_overlay->setHasShownOverlayBefore(true);
    if (overlayConditionsHold() && !m_isOverlayVisible) {
        showOverlayStep();
    }
}

CursorVisibilityMode CompanionManager::loadCursorVisibilityMode()
{
    // A missing or unrecognised stored value falls back to visible.
    const auto stored = UserDefaults::standard().string(cursorVisibilityModeKey);
    if (!stored) {
        return CursorVisibilityMode::visible;
    }
    return fromRawValue<CursorVisibilityMode>(*stored).value_or(CursorVisibilityMode::visible);
}

// MARK: - Overlay

bool CompanionManager::overlayConditionsHold() const
{
    // All must hold, so in hiddenUntilActive mode this check never shows the overlay; only
    // activity does.
    return UserDefaults::standard().boolean(hasCompletedOnboardingKey) && hasAllRequiredPermissions()
        && m_cursorVisibilityMode != CursorVisibilityMode::hiddenUntilActive
        && AppBundleConfiguration::isSupabaseConfigured() && m_authManager && m_authManager->isSignedIn();
}

void CompanionManager::showOverlayStep()
{
    m_overlay->setHasShownOverlayBefore(true);
    // Reads and clears the flag, so only the first show after startCompanion plays the hand wave.
    const bool playLaunchHandWave = std::exchange(m_hasPendingLaunchHandWave, false);
    m_overlay->showOverlay(playLaunchHandWave);
    setOverlayVisible(true);
}

std::optional<QString> CompanionManager::signedInUserID() const
{
    if (!m_authManager || !m_authManager->isSignedIn()) {
        return std::nullopt;
    }
    // Signed in without a user object gives an empty ID, which differs from nullopt (signed out).
    return m_authManager->currentUser() ? m_authManager->currentUser()->id : QString();
}

void CompanionManager::refreshOverlayVisibility()
{
    // Any deferred refresh is replaced by this fresh evaluation.
    if (m_deferredVisibilityRefresh) {
        m_deferredVisibilityRefresh->cancel();
        m_deferredVisibilityRefresh.reset();
    }
    if (overlayConditionsHold()) {
        m_overlay->setHasShownOverlayBefore(true);
        if (!m_isOverlayVisible) {
            showOverlayStep();
        }
        return;
    }
    if (!m_isOverlayVisible) {
        return;
    }
    if (isAssistantBusy()) {
        // Not in the middle of a reply, a flight or the onboarding: looked at again once the assistant is done.
        CancelToken token;
        // Kept in m_deferredVisibilityRefresh, so the next refresh or stopCompanion cancels this
        // wait.
        m_deferredVisibilityRefresh = token;
        // The coroutine holds only a QPointer and does nothing if the manager is already gone.
        spawn(this, [self = QPointer<CompanionManager>(this), token]() -> QCoro::Task<> {
            if (self) {
                QCoro::Task<> waiting = self->refreshOverlayVisibilityWhenIdle(token);
                co_await std::move(waiting);
            }
        });
        return;
    }
    m_overlay->fadeOutAndHideOverlay(200ms);
    setOverlayVisible(false);
}

QCoro::Task<> CompanionManager::refreshOverlayVisibilityWhenIdle(CancelToken token)
{
    QCoro::Task<bool> waiting = pollWhile([this, token] { return !token.isCancelled() && isAssistantBusy(); }, token);
    // true means the wait ended because the assistant went idle. The refresh then evaluates again
    // and may show rather than hide.
    if (co_await std::move(waiting) && !token.isCancelled()) {
        refreshOverlayVisibility();
    }
}

QCoro::Task<bool> CompanionManager::pollWhile(std::function<bool()> condition, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    Scheduler &scheduler = m_scheduler;
    // The condition is checked before the first sleep, so an already false condition returns true
    // at once. false means a failed sleep, a destroyed manager or a cancelled token.
    while (condition()) {
        QCoro::Task<bool> sleeping = scheduler.sleep(playbackPollInterval, token);
        if (!co_await std::move(sleeping) || !self || token.isCancelled()) {
            co_return false;
        }
    }
    co_return true;
}

bool CompanionManager::isOnboardingRunning() const
{
    return m_onboardingGreeting.isActive() || m_showOnboardingVideo || m_promptPresentation.isActive()
        || m_showOnboardingPrompt;
}

void CompanionManager::scheduleTransientHideIfNeeded()
{
    // Acts only in hiddenUntilActive with the overlay showing; a newer request cancels the pending
    // one.
    if (m_cursorVisibilityMode != CursorVisibilityMode::hiddenUntilActive || !m_isOverlayVisible) {
        return;
    }
    if (m_transientHideTask) {
        m_transientHideTask->cancel();
    }
    CancelToken token;
    m_transientHideTask = token;
    spawn(this, [self = QPointer<CompanionManager>(this), token]() -> QCoro::Task<> {
        if (self) {
            QCoro::Task<> hiding = self->runTransientHide(token);
            co_await std::move(hiding);
        }
    });
}

QCoro::Task<> CompanionManager::runTransientHide(CancelToken token)
{
    QPointer<CompanionManager> self(this);
    Scheduler &scheduler = m_scheduler;
    // After a turn the reply may still be heard and the buddy may still point; a hide that comes from switching
    // the mode may also find the turn itself or the onboarding under way.
    const auto keepsTheBuddy = [this, token] {
        // Includes the token, so a cancel also ends the poll, which then returns false.
        return !token.isCancelled()
            && (m_currentResponseTask || m_voiceState != CompanionVoiceState::idle || isTextToSpeechPlaying()
                || m_pointingTarget.screenLocation || isOnboardingRunning());
    };
    QCoro::Task<bool> waiting = pollWhile(keepsTheBuddy, token);
    if (!co_await std::move(waiting) || token.isCancelled()) {
        co_return;
    }
    // Waits one more second once everything has settled. Visibility is checked again, since
    // something else may have hidden the overlay meanwhile.
    QCoro::Task<bool> settling = scheduler.sleep(1s, token);
    if (!co_await std::move(settling) || !self || token.isCancelled() || !m_isOverlayVisible) {
        co_return;
    }
    m_overlay->fadeOutAndHideOverlay(400ms);
    setOverlayVisible(false);
}

void CompanionManager::clearDetectedElementLocation()
{
    setPointingTarget(PointingTarget {});
}

// MARK: - Speech

bool CompanionManager::isTextToSpeechPlaying() const
{
    // false when no TTS client was ever made; unlike stopTextToSpeechPlayer, this check does not
    // create one.
    return m_elevenLabsTTSClient && m_elevenLabsTTSClient->isPlaying();
}

bool CompanionManager::isSystemVoiceSpeaking() const
{
    return m_fallbackSpeechSynthesizer && m_fallbackSpeechSynthesizer->isSpeaking();
}

void CompanionManager::stopTextToSpeechPlayer()
{
    // Goes through the lazy accessor, so this creates the TTS client if none exists yet.
    elevenLabsTTSClient().clearAudioPlayer();
}

AudioOutputFactory CompanionManager::speechOutputs(AudioOutputFactory factory)
{
    if (!factory) {
        return factory;
    }
    // An empty factory is returned unwrapped. Each new output starts in the current pause state
    // and is tracked by QPointer; outputs destroyed since then show up as null and are pruned on
    // each creation.
    return [this, make = std::move(factory)]() -> std::unique_ptr<AudioOutput> {
        std::unique_ptr<AudioOutput> output = make();
        m_speechOutputs.removeAll(nullptr);
        if (output) {
            output->setPaused(m_isSpeechPaused);
            m_speechOutputs.append(output.get());
        }
        return output;
    };
}

void CompanionManager::setSpeechPaused(bool paused)
{
    if (m_isSpeechPaused == paused) {
        return;
    }
    m_isSpeechPaused = paused;
    // Pruned first, so no destroyed output is dereferenced below.
    m_speechOutputs.removeAll(nullptr);
    for (const QPointer<AudioOutput> &output : std::as_const(m_speechOutputs)) {
        output->setPaused(paused);
    }
    if (m_fallbackSpeechSynthesizer) {
        m_fallbackSpeechSynthesizer->setPaused(paused);
    }
}

void CompanionManager::startResponseTask(std::function<QCoro::Task<>(CancelToken)> body)
{
    // One reply at a time: the previous one is cancelled before the new handle is stored.
    cancelCurrentResponseTask();
    auto handle = std::make_shared<ResponseTask>();
    m_currentResponseTask = handle;
    spawn(this, [self = QPointer<CompanionManager>(this), handle, body = std::move(body)]() -> QCoro::Task<> {
        // A task cancelled before it first runs skips its body. Afterwards the handle is cleared
        // only if it is still current, so an older task finishing late cannot clear a newer reply.
        if (!handle->token.isCancelled()) {
            QCoro::Task<> running = body(handle->token);
            co_await std::move(running);
        }
        // A finished reply is no running reply: otherwise the engine would count itself busy until the next press.
        if (self && self->m_currentResponseTask == handle) {
            self->m_currentResponseTask.reset();
        }
    });
}

void CompanionManager::cancelCurrentResponseTask()
{
    if (m_currentResponseTask) {
        m_currentResponseTask->token.cancel();
        m_currentResponseTask.reset();
    }
}

void CompanionManager::stopSpeaking(bool interruptRealtime)
{
    // Decided before resetPlayback below stops the player this reads.
    const bool tellRealtime = interruptRealtime
        && (m_realtimeAudioPlaybackService.audioPlayerNode().isPlaying()
            || m_voiceState == CompanionVoiceState::responding || m_voiceState == CompanionVoiceState::processing);
    cancelCurrentResponseTask();
    stopTextToSpeechPlayer();
    if (m_fallbackSpeechSynthesizer) {
        // Dropped first, and its generation retired, so its end of speech is not taken for the end of a later
        // status message.
        ++m_systemVoiceGeneration;
        // Moving it out leaves the member null while it stops; the synthesizer is destroyed at the
        // end of this block.
        std::unique_ptr<SystemSpeechSynthesizer> synthesizer = std::move(m_fallbackSpeechSynthesizer);
        synthesizer->stopSpeaking();
    }
    m_realtimeAudioPlaybackService.resetPlayback();
    m_overlay->hideResponse();
    m_isVoiceInputProblemOnCard = false;
    if (tellRealtime) {
        spawn(this, [self = QPointer<CompanionManager>(this)]() -> QCoro::Task<> {
            // The interrupt is sent only if the socket is ready when the task runs. A send
            // failure, including any std::exception turned into a socket error, is handled as a
            // disconnect.
            if (!self
                || self->m_realtimeSocketController.connectionState()
                    != PemoRealtimeSocketController::ConnectionState::ready) {
                co_return;
            }
            std::optional<PemoRealtimeSocketError> failure;
            try {
                JSONValue::Object message { { QStringLiteral("type"),
                    JSONValue::string(QStringLiteral("turn.interrupt")) } };
                QCoro::Task<> sending = self->m_realtimeSocketController.send(std::move(message));
                co_await std::move(sending);
            } catch (const PemoRealtimeSocketError &error) {
                failure = error;
            } catch (const std::exception &error) {
                failure = PemoRealtimeSocketError(QString::fromUtf8(error.what()));
            }
            if (failure && self) {
                self->m_realtimeSocketController.handleDisconnect(failure);
            }
        });
    }
}

bool CompanionManager::isResponseInProgress() const
{
    // Narrower than isAssistantBusy: capture, pointing, listening and onboarding do not count, so
    // Escape interrupts only an answer being prepared or spoken.
    return m_currentResponseTask || isTextToSpeechPlaying() || isSystemVoiceSpeaking()
        || m_realtimeAudioPlaybackService.audioPlayerNode().isPlaying()
        || m_voiceState == CompanionVoiceState::responding || m_voiceState == CompanionVoiceState::processing;
}

void CompanionManager::interruptCurrentResponse()
{
    // A transcript still being finalised belongs to the question being stopped: it must not start a turn later.
    if (m_dictation->isFinalizingTranscript()) {
        m_dictation->cancelCurrentDictation(false);
    }
    stopSpeaking(true);
    setCurrentAudioPowerLevel(0);
    // Only processing and responding go idle; other states are left to the dictation flags.
    if (m_voiceState == CompanionVoiceState::processing || m_voiceState == CompanionVoiceState::responding) {
        setVoiceState(CompanionVoiceState::idle);
    }
    resetInferenceTurnState();
    scheduleTransientHideIfNeeded();
}

bool CompanionManager::isAssistantBusy() const
{
    // Any one of these keeps the overlay. Deferred visibility refreshes and the switch to
    // hiddenUntilActive wait until all of them are clear.
    return m_currentResponseTask || isTextToSpeechPlaying() || isSystemVoiceSpeaking()
        || m_realtimeAudioPlaybackService.audioPlayerNode().isPlaying() || m_realtimeAudioCaptureService.isCapturing()
        || m_pointingTarget.screenLocation || m_voiceState != CompanionVoiceState::idle || isOnboardingRunning();
}
