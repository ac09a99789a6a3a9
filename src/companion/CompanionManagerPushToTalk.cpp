// The companion's side of one push-to-talk question: readiness gates, the dictation start, the final
// transcript's route and the shortcut status text.
#include "account/AuthManager.h"
#include "companion/AssistantResponseText.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionScreenCapture.h"
#include "core/Async.h"
#include "core/Localized.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "services/Analytics.h"
#include "services/AppBundleConfiguration.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QPromise>

using namespace std::chrono_literals;
using ShortcutTransition = BuddyPushToTalkShortcut::ShortcutTransition;

void CompanionManager::handleShortcutTransition(ShortcutTransition transition)
{
    switch (transition) {
    case ShortcutTransition::none:
        return;
    case ShortcutTransition::released: {
        const std::optional<ShortcutPress> press = std::exchange(m_shortcutPress, std::nullopt);
        if (press && press->isTakenByOtherShortcut) {
            // Its dictation was already dropped; the release of another shortcut's keys leaves no trace.
            return;
        }
        if (press && press->hasPendingStartedEvent) {
            Analytics::capture(QStringLiteral("push_to_talk_started"));
        }
        Analytics::capture(QStringLiteral("push_to_talk_released"));
        captureRecordedAudioSecondsIfNeeded();
        // A press let go that soon is captured as it stands.
        m_captureWarmUp.reset();
        if (m_pendingKeyboardShortcutStartTask) {
            m_pendingKeyboardShortcutStartTask->cancel();
            m_pendingKeyboardShortcutStartTask.reset();
        }
        if (press && press->isInterruptionPending) {
            // Let go alone: a question after all.
            interruptForNewQuestion();
        }
        const bool wasRecording = m_dictation->isRecordingFromKeyboardShortcut();
        m_dictation->stopPushToTalkFromKeyboardShortcut();
        if (wasRecording) {
            // The screen as the question ends, read while the recogniser finishes the last words.
            startReleaseCapture();
        }
        if (press && press->pendingVoiceInputProblem) {
            tellVoiceInputProblem(*press->pendingVoiceInputProblem);
        } else if (press && press->pendingStatusMessage) {
            speakBlockingStatusMessage(*press->pendingStatusMessage, press->pendingStatusMessageOpensMainWindow);
        }
        return;
    }
    case ShortcutTransition::pressed:
        break;
    }

    if (m_shortcutPress && m_shortcutPress->isInterruptionPending) {
        // The last press ended without a release (the monitor was stopped): it asked nothing.
        setSpeechPaused(false);
    }
    m_shortcutPress = ShortcutPress {};
    m_shortcutPress->mayBelongToOtherShortcut = !BuddyPushToTalkShortcut::loadConfiguration().keyCode.has_value();
    if (m_isShortcutRecordingInProgress) {
        // The keys are being recorded as a new shortcut; their release leaves no trace either.
        m_shortcutPress->isTakenByOtherShortcut = true;
        return;
    }
    if (m_dictation->isDictationInProgress() || m_realtimeAudioCaptureService.isCapturing()) {
        return;
    }
    if (m_showOnboardingVideo) {
        return;
    }
    if (!AppBundleConfiguration::isSupabaseConfigured()) {
        answerFailedGate(
            LocalizedText {
                QStringLiteral(
                    "pemo is not connected to the account backend yet. open the main app window to finish setup."),
                QStringLiteral(
                    "pemo todavia no esta conectado al backend de cuentas. abre la app principal para terminar "
                    "esa configuracion.") },
            false);
        return;
    }
    if (!m_authManager || m_authManager->isLoadingInitialSession()) {
        answerFailedGate(
            LocalizedText { QStringLiteral("i'm still syncing your account. wait a moment and try again."),
                QStringLiteral("estoy sincronizando tu cuenta. espera un momento y vuelve a intentarlo.") },
            false);
        return;
    }
    if (!m_authManager->isSignedIn()) {
        answerFailedGate(LocalizedText { QStringLiteral("sign in from the main pemo window first."),
                             QStringLiteral("primero inicia sesion en la ventana principal de pemo.") },
            true);
        return;
    }
    m_shortcutPress->startedDictation = true;
    if (m_shortcutPress->mayBelongToOtherShortcut) {
        m_shortcutPress->hasPendingStartedEvent = true;
    } else {
        Analytics::capture(QStringLiteral("push_to_talk_started"));
    }
    startPushToTalk();
}

void CompanionManager::answerFailedGate(const LocalizedText &message, bool opensMainWindow)
{
    if (m_shortcutPress && m_shortcutPress->mayBelongToOtherShortcut) {
        m_shortcutPress->pendingStatusMessage = message;
        m_shortcutPress->pendingStatusMessageOpensMainWindow = opensMainWindow;
        return;
    }
    speakBlockingStatusMessage(message, opensMainWindow);
}

void CompanionManager::handleDictationFailure(const VoiceInputNotice &notice)
{
    if (m_shortcutPress && m_shortcutPress->startedDictation) {
        if (m_shortcutPress->isTakenByOtherShortcut) {
            // The chord was never a question.
            return;
        }
        if (m_shortcutPress->mayBelongToOtherShortcut) {
            m_shortcutPress->pendingVoiceInputProblem = notice;
            return;
        }
    }
    tellVoiceInputProblem(notice);
}

void CompanionManager::tellVoiceInputProblem(const VoiceInputNotice &notice)
{
    const LocalizedText shown = notice.shown();
    setVoiceInputProblem(shown);
    speakBlockingStatusMessage(notice.spoken, false);
    // Said aloud, and shown where the user is looking, for whoever has the sound off: the home tab's status shows
    // it while the main window is open there; anywhere else the card beside the pointer does, until the next
    // question or a change of language.
    if (!m_isHomeStatusInView || !m_isHomeStatusInView()) {
        m_overlay->showPinnedResponse(VoiceInputNotice::notHeardParagraph(shown).in(m_selectedAssistantLanguageOption),
            m_selectedAssistantLanguageOption);
        m_isVoiceInputProblemOnCard = true;
    }
}

void CompanionManager::setVoiceInputProblem(const std::optional<LocalizedText> &problem)
{
    if (!problem && std::exchange(m_isVoiceInputProblemOnCard, false)) {
        m_overlay->hideResponse();
    }
    if (m_voiceInputProblem != problem) {
        m_voiceInputProblem = problem;
        Q_EMIT voiceInputProblemChanged();
    }
}

void CompanionManager::handleOtherShortcutKey()
{
    if (!m_shortcutPress || m_shortcutPress->isTakenByOtherShortcut) {
        return;
    }
    m_shortcutPress->isTakenByOtherShortcut = true;
    m_shortcutPress->pendingStatusMessage.reset();
    m_shortcutPress->pendingVoiceInputProblem.reset();
    m_shortcutPress->hasPendingStartedEvent = false;
    if (!m_shortcutPress->startedDictation) {
        return;
    }
    // Whatever was being answered, said or pointed at goes on: the chord was never a question.
    if (std::exchange(m_shortcutPress->isInterruptionPending, false)) {
        setSpeechPaused(false);
    }
    Log::info(QStringLiteral("🎛️ Global push-to-talk: the keys belong to another shortcut; dictation dropped"));
    if (m_pendingKeyboardShortcutStartTask) {
        m_pendingKeyboardShortcutStartTask->cancel();
        m_pendingKeyboardShortcutStartTask.reset();
    }
    m_captureWarmUp.reset();
    m_dictation->cancelCurrentDictation(false);
    resetInferenceTurnState();
    // The answer still coming owns the state again, not the recording that never was.
    if (m_currentResponseTask && m_voiceState != CompanionVoiceState::responding) {
        setVoiceState(CompanionVoiceState::processing);
    }
}

void CompanionManager::handleSpeechRecognized()
{
    if (!m_shortcutPress || m_shortcutPress->isTakenByOtherShortcut
        || !std::exchange(m_shortcutPress->isInterruptionPending, false)) {
        return;
    }
    interruptForNewQuestion();
}

void CompanionManager::startPushToTalk()
{
    prepareForListening();
    m_releaseCapture = {};
    // The screen is read once the question is asked: its buffers get ready while the user speaks, from a moment
    // after the key-down. What the key-down itself asks of the display server on the main thread (the toolkit's
    // answer to a keyboard it had not seen yet, the listening glyph's first frames) would otherwise wait behind a
    // warm-up that keeps the server busy for tens of milliseconds whenever its buffers are new.
    m_captureWarmUp = ScheduledTimer(m_scheduler, m_scheduler.schedule(captureWarmUpDelay, this, [this] {
        CompanionScreenCapture::prepareForCapture(m_displays, m_screenGrabber, m_scheduler);
    }));
    if (m_pendingKeyboardShortcutStartTask) {
        m_pendingKeyboardShortcutStartTask->cancel();
    }
    CancelToken token;
    m_pendingKeyboardShortcutStartTask = token;
    const quint64 generation = ++m_pushToTalkStartGeneration;
    spawn(this, [self = QPointer<CompanionManager>(this), token, generation]() -> QCoro::Task<> {
        if (self) {
            QCoro::Task<> starting = self->runPushToTalkStart(token, generation);
            co_await std::move(starting);
        }
    });
}

QCoro::Task<> CompanionManager::runPushToTalkStart(CancelToken token, quint64 generation)
{
    QPointer<CompanionManager> self(this);
    if (token.isCancelled()) {
        co_return;
    }
    const QString sessionID = currentConversationSessionID();
    beginInferenceTurn(sessionID);
    CompanionDictation *dictation = m_dictation.get();
    std::function<void(const QString &)> submit = [self](const QString &text) {
        if (self) {
            self->handleFinalTranscript(text);
        }
    };
    QCoro::Task<bool> starting = dictation->startPushToTalkFromKeyboardShortcut(std::move(submit), token);
    const bool recording = co_await std::move(starting);
    if (self && recording) {
        // This question is being heard: what went wrong with an earlier one no longer stands.
        setVoiceInputProblem(std::nullopt);
    }
    // A start that was let go, refused or failed records nothing: its turn is over before it began, so that no
    // later request carries its headers. A newer press owns the turn by then and is left alone.
    if (self && !recording && m_pushToTalkStartGeneration == generation) {
        resetInferenceTurnState();
    }
}

void CompanionManager::prepareForListening()
{
    if (m_transientHideTask) {
        m_transientHideTask->cancel();
        m_transientHideTask.reset();
    }
    if (m_cursorVisibilityMode == CursorVisibilityMode::hiddenUntilActive && !m_isOverlayVisible) {
        showOverlayStep();
    }
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    if (m_shortcutPress && m_shortcutPress->mayBelongToOtherShortcut) {
        // Control+Alt also begins desktop shortcuts (Control+Alt+T): the microphone starts and the speech falls
        // silent at once, but the answer and the pointing are only given up once the recording hears words or the
        // chord is let go alone. However long the chord was held, a third key lets the speech go on.
        m_shortcutPress->isInterruptionPending = true;
        setSpeechPaused(true);
        return;
    }
    interruptForNewQuestion();
}

void CompanionManager::interruptForNewQuestion()
{
    stopSpeaking(true);
    // What was held silent is gone; the answer to come is heard.
    setSpeechPaused(false);
    // Whatever was being said has been silenced; a responding state would otherwise hide the new recording's
    // connecting and listening states, which the dictation flags are about to give.
    if (m_voiceState == CompanionVoiceState::responding) {
        setVoiceState(CompanionVoiceState::idle);
        // The recording may have begun while the reply still owned the state.
        postDictationState();
    }
    // The user's own question comes first: a pointing demo still waiting for its reply must not move the buddy.
    if (m_onboardingDemoTask) {
        m_onboardingDemoTask->cancel();
        m_onboardingDemoTask.reset();
    }
    clearDetectedElementLocation();
    if (m_showOnboardingPrompt) {
        m_promptTyping.reset();
        m_promptHide.reset();
        setOnboardingPromptOpacity(0);
        m_promptClearing = ScheduledTimer(m_scheduler, m_scheduler.schedule(350ms, this, [this] {
            setShowOnboardingPrompt(false);
            setOnboardingPromptText(QString());
        }));
    }
}

void CompanionManager::handleFinalTranscript(const QString &transcript)
{
    setLastTranscript(transcript);
    Log::info(QStringLiteral("🗣️ Companion received transcript: %1").arg(transcript));
    captureRecordedAudioSecondsIfNeeded();
    // Queued like a task of its own: it reads the provider and seconds as they stand when it runs.
    QMetaObject::invokeMethod(this, &CompanionManager::updateInferenceTurnTranscription, Qt::QueuedConnection);

    const QString normalized = AssistantResponseText::normalizeTranscriptForGreeting(transcript);
    if (m_greetingHandWavePhrases.contains(normalized)) {
        ++m_handWaveTriggerCounter;
        Q_EMIT handWaveTriggerCounterChanged();
        // A greeting is answered without looking at the screen.
        m_releaseCapture = {};
        respondToGreeting();
        return;
    }
    trackUserMessageSent(transcript);
    sendTranscriptToAssistant(transcript);
}

void CompanionManager::sendTranscriptToAssistant(const QString &transcript)
{
    cancelCurrentResponseTask();
    stopTextToSpeechPlayer();
    m_overlay->hideResponse();
    startResponseTask([this, transcript, pictures = std::exchange(m_releaseCapture, {})](
                          CancelToken token) { return runAssistantTurn(transcript, token, pictures); });
}

void CompanionManager::startReleaseCapture()
{
    auto promise = std::make_shared<QPromise<QList<CompanionScreenCapture>>>();
    m_releaseCapture = promise->future();
    spawn(this, [this, promise]() -> QCoro::Task<> {
        promise->start();
        try {
            QCoro::Task<QList<CompanionScreenCapture>> capturing
                = CompanionScreenCapture::captureAllScreens(m_displays, m_screenGrabber, m_scheduler);
            promise->addResult(co_await std::move(capturing));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}

void CompanionManager::refreshGlobalPushToTalkStatusMessage()
{
    using Reason = GlobalPushToTalkShortcutMonitor::StartFailureReason;
    const AssistantLanguageOption language = m_selectedAssistantLanguageOption;
    const auto text = [language](const char *english, const char *spanish) {
        return LocalizedText { QString::fromUtf8(english), QString::fromUtf8(spanish) }.in(language);
    };
    const bool running = m_globalPushToTalkShortcutMonitor->isEventTapRunning();
    const std::optional<Reason> reason = m_globalPushToTalkShortcutMonitor->lastStartFailureReason();
    std::optional<QString> message;
    if (m_requiresInstallToApplicationsBeforeGrantingAccessibility) {
        // On this system nothing is granted in a settings pane: the listener only needs Pemo to run installed.
        message = text("the global hotkey works once Pemo runs from ~/Applications. choose Move app in the panel to "
                       "install it there and restart it.",
            "el atajo global funciona cuando pemo se ejecuta desde ~/Applications. elige Mover app en el panel para "
            "instalarla ahí y reiniciarla.");
    } else if (!m_hasAccessibilityPermission) {
        message = text("the global hotkey needs Accessibility so it can listen outside Pemo.",
            "el atajo global necesita Accesibilidad para escuchar fuera de pemo.");
    } else if (!m_hasInputMonitoringPermission) {
        message = text("the global hotkey needs Input Monitoring so it can listen while Pemo is in the background.",
            "el atajo global necesita Monitoreo de Entrada para escuchar mientras pemo está en segundo plano.");
    } else if (reason == Reason::accessibilityPermissionMissing) {
        message = text("the system still does not trust this Pemo build for Accessibility.",
            "el sistema todavía no confía en esta copia de pemo para Accesibilidad.");
    } else if (reason == Reason::inputMonitoringPermissionMissing) {
        message
            = text("the system still is not allowing this Pemo build to listen for keyboard events in the background.",
                "el sistema todavía no permite que esta copia de pemo escuche el teclado en segundo plano.");
    } else if (reason == Reason::eventTapCreationFailed || reason == Reason::runLoopSourceCreationFailed) {
        // On X11 the listener fails only when the display refuses raw keyboard events (no XInput 2).
        message = text("Pemo appears to have permission, but the system rejected the global hotkey listener. That "
                       "usually means the desktop session does not offer X11 input events (XInput 2) to Pemo. Start "
                       "Pemo from an X11 session, then reopen it.",
            "pemo tiene permisos en apariencia, pero el sistema rechazó el listener del atajo global. normalmente eso "
            "significa que la sesión de escritorio no ofrece eventos de entrada X11 (XInput 2) a pemo. inicia pemo "
            "desde una sesión X11, luego ábrela otra vez.");
    } else if (!running) {
        message = text("Pemo could not start the global hotkey listener yet.",
            "pemo no pudo iniciar el listener del atajo global todavía.");
    }
    setGlobalPushToTalkStatus(running, message);
}
