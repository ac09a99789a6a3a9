// The conversation session and turn context, greeting replies and the system voice.
#include "companion/CompanionManager.h"
#include "companion/PemoInferenceTurnManager.h"
#include "core/Async.h"
#include "core/Log.h"
#include "services/AppBundleConfiguration.h"

#include <QRandomGenerator>
#include <QUuid>

using namespace std::chrono_literals;

// MARK: - Conversation session and turn context

QString CompanionManager::currentConversationSessionID()
{
    // Each call counts as activity, so calls that keep coming less than the idle window apart keep
    // one session ID for as long as they last.
    const QDateTime now = m_scheduler.currentDateTime();
    // Both the ID and the last-activity time must exist, and the gap must be strictly below the
    // window. If the window were 300 s, a gap of 299999 ms would keep the ID and a gap of 300000
    // ms would open a new session.
    if (m_activeConversationSessionID && m_lastConversationSessionActivityAt
        && m_lastConversationSessionActivityAt->msecsTo(now)
            < std::chrono::duration_cast<std::chrono::milliseconds>(conversationSessionIdleWindow).count()) {
        m_lastConversationSessionActivityAt = now;
        return *m_activeConversationSessionID;
    }
    // A new session gets a lowercase UUID without braces. Its activity time starts now, so the
    // next call within the window reuses it.
    m_activeConversationSessionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    m_lastConversationSessionActivityAt = now;
    return *m_activeConversationSessionID;
}

QString CompanionManager::beginInferenceTurn(const QString &conversationSessionID)
{
    const QDateTime now = m_scheduler.currentDateTime();
    m_currentInferenceTurnRecordingStartedAt = now;
    // Clearing the previous turn's figure lets captureRecordedAudioSecondsIfNeeded measure this
    // turn again from the start time set just above.
    m_currentInferenceTurnRecordedAudioSeconds.reset();
    m_lastConversationSessionActivityAt = now;
    // Starting a turn also counts as session activity. The turn manager returns the ID of the new
    // turn.
    return m_inferenceTurns.beginTurn(conversationSessionID);
}

void CompanionManager::captureRecordedAudioSecondsIfNeeded()
{
    // Measured at most once per turn, and only after beginInferenceTurn has recorded a start.
    // Later calls keep the first figure.
    if (m_currentInferenceTurnRecordedAudioSeconds || !m_currentInferenceTurnRecordingStartedAt) {
        return;
    }
    const qint64 elapsedMs = m_currentInferenceTurnRecordingStartedAt->msecsTo(m_scheduler.currentDateTime());
    // A gap of 2350 ms gives 2.35 seconds. A clock that stood still or went backwards gives 0,
    // never a negative length.
    m_currentInferenceTurnRecordedAudioSeconds = elapsedMs > 0 ? double(elapsedMs) / 1000.0 : 0.0;
}

void CompanionManager::updateInferenceTurnTranscription()
{
    // The seconds stay empty until captureRecordedAudioSecondsIfNeeded has run for this turn.
    m_inferenceTurns.updateTranscription(
        m_dictation->transcriptionProviderDisplayName(), m_currentInferenceTurnRecordedAudioSeconds);
}

void CompanionManager::resetInferenceTurnState()
{
    m_currentInferenceTurnRecordingStartedAt.reset();
    m_currentInferenceTurnRecordedAudioSeconds.reset();
    m_currentRealtimeAssistantTextBuffer.clear();
    // Captures are dropped together with candidates. commitGroundingCandidates refuses candidates
    // while no captures are held, so point directives resolve to nothing until a new turn captures
    // screens.
    m_latestCommittedScreenCapturesByDisplayID.clear();
    m_latestCommittedGroundingCandidatesByDisplayID.clear();
    m_latestCommittedGroundingCandidatesByTargetID.clear();
    // Queued, so it reaches the turn manager after updates started before it and before a turn opened after it.
    QMetaObject::invokeMethod(
        this, [this] { m_inferenceTurns.endTurn(); }, Qt::QueuedConnection);
}

// MARK: - Greetings

void CompanionManager::respondToGreeting()
{
    static const QStringList english { QStringLiteral("hi, how can i help you"), QStringLiteral("hi, what's up"),
        QStringLiteral("hey, i'm here") };
    static const QStringList spanish { QStringLiteral("hola, como te ayudo"), QStringLiteral("hola, que necesitas"),
        QStringLiteral("hola, aqui estoy") };
    const QStringList &replies
        = m_selectedAssistantLanguageOption == AssistantLanguageOption::english ? english : spanish;
    // bounded(n) yields 0 to n-1, so any of the three replies of the chosen language can be
    // picked.
    const QString reply = replies.at(int(QRandomGenerator::global()->bounded(replies.size())));
    startResponseTask([this, reply](CancelToken token) { return respondToGreeting(reply, token); });
}

void CompanionManager::endTurnAfterSpeaking()
{
    setVoiceState(CompanionVoiceState::idle);
    // The task is released before the reset. Both isPushToTalkTurnRunning and the system voice's
    // finish handler read m_currentResponseTask.
    m_currentResponseTask.reset();
    resetInferenceTurnState();
    scheduleTransientHideIfNeeded();
}

QCoro::Task<> CompanionManager::respondToGreeting(QString reply, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    Scheduler &scheduler = m_scheduler;
    QCoro::Task<bool> delaying = scheduler.sleep(greetingReplyDelay, token);
    // A false sleep result, a destroyed manager or a cancelled token all end the greeting silently
    // and leave the voice state to whoever cancelled it.
    if (!co_await std::move(delaying) || !self || token.isCancelled()) {
        co_return;
    }
    const std::optional<QString> voiceID
        = AppBundleConfiguration::elevenLabsVoiceID(AppBundleConfiguration::selectedAssistantVoiceOption());
    std::optional<QString> failure;
    try {
        // A failure here is caught and kept, not rethrown, so the reply can still be said by the
        // system voice below.
        QCoro::Task<> speaking = elevenLabsTTSClient().speak(reply, voiceID, token);
        co_await std::move(speaking);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || token.isCancelled()) {
        co_return;
    }
    if (failure) {
        Log::warning(QStringLiteral("⚠️ Greeting TTS error: %1").arg(*failure));
        // speakWithSystemVoice sets responding, and endTurnAfterSpeaking then sets idle right
        // away, so the state is idle while the system voice may still be talking.
        speakWithSystemVoice(reply);
        if (!token.isCancelled()) {
            endTurnAfterSpeaking();
        }
        co_return;
    }
    setVoiceState(CompanionVoiceState::responding);
    // Waits as long as text-to-speech playback runs. A false result ends the greeting without
    // touching the state.
    QCoro::Task<bool> playing = pollWhile([this] { return isTextToSpeechPlaying(); }, token);
    if (!co_await std::move(playing)) {
        co_return;
    }
    endTurnAfterSpeaking();
}

// MARK: - System voice

void CompanionManager::speakWithSystemVoice(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_systemSpeech) {
        return;
    }
    // Every call replaces the previous synthesizer with a new one from the factory.
    m_fallbackSpeechSynthesizer = m_systemSpeech();
    // The generation is raised even when the factory yields nothing. Any pending finish of the
    // earlier voice is then ignored.
    const quint64 generation = ++m_systemVoiceGeneration;
    if (!m_fallbackSpeechSynthesizer) {
        return;
    }
    // A new voice inherits the current pause state, so speaking while paused starts paused.
    m_fallbackSpeechSynthesizer->setPaused(m_isSpeechPaused);
    SystemSpeechSynthesizer *synthesizer = m_fallbackSpeechSynthesizer.get();
    // Once this voice is done and no reply runs, nothing is being said any more: back to idle, so that the
    // overlay may hide and the panel stops showing a reply. The end is matched by generation: a later voice may
    // live at the address of this one, and the end of this one arrives queued.
    connect(
        synthesizer, &SystemSpeechSynthesizer::finishedSpeaking, this,
        [this, generation] {
            if (generation != m_systemVoiceGeneration) {
                return;
            }
            // Only a voice that ends with no reply task running, and while still responding,
            // returns the companion to idle.
            if (!m_currentResponseTask && m_voiceState == CompanionVoiceState::responding) {
                setVoiceState(CompanionVoiceState::idle);
                scheduleTransientHideIfNeeded();
            }
        },
        Qt::QueuedConnection);
    synthesizer->speak(trimmed, m_selectedAssistantLanguageOption);
    setVoiceState(CompanionVoiceState::responding);
}

void CompanionManager::speakBlockingStatusMessage(const LocalizedText &message, bool opensMainWindow)
{
    // Current speech, the detected element and the turn state are all cleared before the message
    // is spoken, so it replaces whatever was running.
    stopSpeaking(false);
    clearDetectedElementLocation();
    setVoiceState(CompanionVoiceState::idle);
    resetInferenceTurnState();
    // The main window opens only when asked for and when a callback is set. Otherwise the
    // application is activated if that callback exists.
    if (opensMainWindow && m_showMainWindow) {
        m_showMainWindow();
    } else if (m_activateApplication) {
        m_activateApplication();
    }
    speakWithSystemVoice(message.in(m_selectedAssistantLanguageOption));
}
