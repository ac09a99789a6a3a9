// The companion's reactions to the realtime session: its reply text, audio and errors, its point directives with
// their resolution through the grounding candidates, and its desktop actions.
#include "account/AuthManager.h"
#include "companion/AssistantResponseText.h"
#include "companion/CompanionManager.h"
#include "companion/WorkerRequestHeadersProvider.h"
#include "core/Async.h"
#include "core/Log.h"
#include "realtime/PemoRealtimePlainText.h"
#include "services/Analytics.h"

#include <algorithm>
#include <cmath>

namespace {

// The backend's words go to the console only, on one line, and only so much of them: cut by code point, so no
// surrogate pair is ever split.
constexpr PemoRealtimePlainText::Limits loggedErrorLimits { 300, 300, 1200 };

} // namespace

void CompanionManager::configureRealtimeCallbacks()
{
    if (m_hasConfiguredRealtimeCallbacks) {
        return;
    }
    m_hasConfiguredRealtimeCallbacks = true;
    QPointer<CompanionManager> self(this);
    PemoRealtimeSocketController &controller = m_realtimeSocketController;
    // The socket opens with the same headers as every other backend request of a turn. The provider keeps this
    // lambda alive until the token has come, so its capture outlives the coroutine.
    controller.requestHeadersProvider = defaultWorkerRequestHeadersProvider(
        [authManager = m_authManager]() -> QCoro::Task<std::optional<QString>> {
            if (!authManager) {
                co_return std::nullopt;
            }
            QCoro::Task<std::optional<QString>> token = authManager->accessToken();
            co_return co_await std::move(token);
        },
        m_inferenceTurns);
    controller.onReady = [self] {
        if (self) {
            self->handleRealtimeReady();
        }
    };
    // The error it carries is not used: every close on the error path ends the realtime reply alike.
    controller.onDisconnected = [self](const std::optional<PemoRealtimeSocketError> &) {
        if (self) {
            self->handleRealtimeDisconnected();
        }
    };
    controller.onUserTranscript = [self](const QString &text) {
        if (self) {
            self->handleRealtimeUserTranscript(text);
        }
    };
    controller.onAssistantTextDelta = [self](const QString &text) {
        if (self) {
            self->handleRealtimeAssistantTextDelta(text);
        }
    };
    controller.onAssistantTextDone = [self](const QString &text) {
        if (self) {
            self->handleRealtimeAssistantTextDone(text);
        }
    };
    controller.onAssistantAudioChunk = [self](const QByteArray &data) {
        if (self) {
            self->handleRealtimeAssistantAudioChunk(data);
        }
    };
    controller.onAssistantAudioDone = [self] {
        if (self) {
            self->handleRealtimeAssistantAudioDone();
        }
    };
    controller.onAssistantError = [self](const QString &text) {
        if (self) {
            self->handleRealtimeAssistantError(text);
        }
    };
    controller.onPointDirective = [self](const PemoRealtimePointDirective &directive) {
        if (self) {
            self->handleRealtimePointDirective(directive);
        }
    };
    controller.onDesktopActionRequest = [self](const PemoDesktopActionRequest &request) {
        if (self) {
            self->handleRealtimeDesktopActionRequest(request);
        }
    };
}

bool CompanionManager::isPushToTalkTurnRunning() const
{
    const bool shortcutHeld
        = m_shortcutPress && m_shortcutPress->startedDictation && !m_shortcutPress->isTakenByOtherShortcut;
    return shortcutHeld || m_dictation->isDictationInProgress() || m_currentResponseTask;
}

void CompanionManager::markConversationActivity()
{
    m_lastConversationSessionActivityAt = m_scheduler.currentDateTime();
}

// MARK: - Reactions

void CompanionManager::handleRealtimeReady()
{
    markConversationActivity();
}

void CompanionManager::handleRealtimeDisconnected()
{
    m_realtimeAudioCaptureService.stopCapture();
    endRealtimeDesktopActions();
    if (isPushToTalkTurnRunning()) {
        // The user's own question goes on; only the realtime reply falls silent.
        m_realtimeAudioPlaybackService.resetPlayback();
        return;
    }
    stopSpeaking(false);
    setVoiceState(CompanionVoiceState::idle);
    setCurrentAudioPowerLevel(0);
    resetInferenceTurnState();
    scheduleTransientHideIfNeeded();
}

void CompanionManager::handleRealtimeUserTranscript(const QString &text)
{
    setLastTranscript(text);
    markConversationActivity();
    trackUserMessageSent(text);
}

void CompanionManager::handleRealtimeAssistantTextDelta(const QString &text)
{
    // A session that never finishes its reply must not grow the buffer without end.
    qsizetype room = maximumRealtimeAssistantTextLength - m_currentRealtimeAssistantTextBuffer.size();
    if (room < text.size() && room > 0 && text.at(room - 1).isHighSurrogate()) {
        --room;
    }
    m_currentRealtimeAssistantTextBuffer += QStringView(text).left(std::max<qsizetype>(room, 0));
    markConversationActivity();
}

void CompanionManager::handleRealtimeAssistantTextDone(const QString &text)
{
    m_currentRealtimeAssistantTextBuffer = text;
    markConversationActivity();
    // Only the copy block is shown; the text is neither spoken nor used for pointing (a point tag in it moves
    // nothing: point directives do that).
    const AssistantResponseParseResult parsed = AssistantResponseText::parseAssistantResponse(text);
    if (parsed.copyText && !parsed.copyText->trimmed().isEmpty()) {
        m_overlay->showPinnedResponse(*parsed.copyText, m_selectedAssistantLanguageOption);
        m_isVoiceInputProblemOnCard = false;
    } else {
        m_overlay->hideResponse();
    }
    const QString spoken = parsed.spokenText.trimmed();
    if (!spoken.isEmpty()) {
        trackAIResponseReceived(spoken);
    }
}

void CompanionManager::handleRealtimeAssistantAudioChunk(const QByteArray &data)
{
    m_realtimeAudioPlaybackService.enqueueAudioChunk(data);
    if (!isPushToTalkTurnRunning()) {
        setVoiceState(CompanionVoiceState::responding);
    }
    markConversationActivity();
}

void CompanionManager::handleRealtimeAssistantAudioDone()
{
    if (isPushToTalkTurnRunning()) {
        return;
    }
    setVoiceState(CompanionVoiceState::idle);
    setCurrentAudioPowerLevel(0);
    resetInferenceTurnState();
    scheduleTransientHideIfNeeded();
}

void CompanionManager::handleRealtimeAssistantError(const QString &message)
{
    m_realtimeSocketController.disconnect();
    const bool duringPushToTalkTurn = isPushToTalkTurnRunning();
    handleRealtimeDisconnected();
    // Spoken only when it interrupts nothing of the user's own question.
    if (!duringPushToTalkTurn) {
        speakBlockingStatusMessage(LocalizedText { QStringLiteral("i hit a realtime connection problem. try again."),
            QStringLiteral("tuve un problema con la conexion en tiempo real. intenta otra vez.") });
    }
    // Line breaks would forge log lines of their own, and escape sequences would reach the terminal.
    const QString logged = PemoRealtimePlainText::make(message, loggedErrorLimits, false);
    Log::warning(QStringLiteral("⚠️ Realtime assistant error: %1").arg(logged));
}

// MARK: - Pointing

void CompanionManager::handleRealtimePointDirective(const PemoRealtimePointDirective &directive)
{
    const std::optional<ResolvedRealtimePoint> resolved = resolveRealtimePointDirective(directive);
    if (!resolved) {
        return;
    }
    setPointingTarget(PointingTarget { resolved->screenPoint, resolved->capture.displayFrame, resolved->label });
    markConversationActivity();
    trackElementPointed(resolved->label);
}

std::optional<ResolvedRealtimePoint> CompanionManager::resolveRealtimePointDirective(
    const PemoRealtimePointDirective &directive) const
{
    const auto pointAt
        = [&directive](const CompanionScreenCapture &capture, const PemoGroundingCandidatePayload &candidate) {
              return ResolvedRealtimePoint { capture.globalScreenPoint(candidate.anchor.x, candidate.anchor.y), capture,
                  candidate.label.isEmpty() ? directive.label : candidate.label };
          };
    if (directive.targetId) {
        const auto candidate = m_latestCommittedGroundingCandidatesByTargetID.constFind(*directive.targetId);
        if (candidate != m_latestCommittedGroundingCandidatesByTargetID.constEnd()) {
            const auto capture = m_latestCommittedScreenCapturesByDisplayID.constFind(candidate->displayId);
            if (capture != m_latestCommittedScreenCapturesByDisplayID.constEnd()) {
                return pointAt(*capture, *candidate);
            }
        }
    }
    // The directive's own coordinates only choose a candidate; they are never the target themselves.
    const auto capture = m_latestCommittedScreenCapturesByDisplayID.constFind(directive.displayId);
    if (capture == m_latestCommittedScreenCapturesByDisplayID.constEnd()) {
        return std::nullopt;
    }
    const std::optional<PemoGroundingCandidatePayload> candidate
        = bestGroundingCandidate(directive.displayId, directive.x, directive.y);
    if (!candidate) {
        return std::nullopt;
    }
    return pointAt(*capture, *candidate);
}

std::optional<PemoGroundingCandidatePayload> CompanionManager::bestGroundingCandidate(
    const QString &displayID, double pixelX, double pixelY) const
{
    return bestGroundingCandidate(m_latestCommittedGroundingCandidatesByDisplayID.value(displayID), pixelX, pixelY);
}

std::optional<PemoGroundingCandidatePayload> CompanionManager::bestGroundingCandidate(
    const QList<PemoGroundingCandidatePayload> &candidates, double pixelX, double pixelY)
{
    for (const PemoGroundingCandidatePayload &candidate : candidates) {
        const PemoPixelRect &rect = candidate.rect;
        if (pixelX >= rect.x && pixelX < rect.x + rect.width && pixelY >= rect.y && pixelY < rect.y + rect.height) {
            return candidate;
        }
    }
    struct Near {
        const PemoGroundingCandidatePayload *candidate;
        double distance;
    };
    std::vector<Near> near;
    for (const PemoGroundingCandidatePayload &candidate : candidates) {
        const PemoPixelRect &rect = candidate.rect;
        const double dx = std::max({ rect.x - pixelX, pixelX - (rect.x + rect.width), 0.0 });
        const double dy = std::max({ rect.y - pixelY, pixelY - (rect.y + rect.height), 0.0 });
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (distance <= maximumGroundingCandidateDistance) {
            near.push_back({ &candidate, distance });
        }
    }
    if (near.empty()) {
        return std::nullopt;
    }
    // "As near" is measured from the nearest one, so the order is well defined even where a chain of small
    // differences would add up beyond the tolerance.
    const double nearest = std::min_element(near.begin(), near.end(), [](const Near &a, const Near &b) {
        return a.distance < b.distance;
    })->distance;
    const Near *best = nullptr;
    for (const Near &entry : near) {
        if (entry.distance - nearest > groundingCandidateDistanceTolerance) {
            continue;
        }
        if (!best) {
            best = &entry;
            continue;
        }
        const bool interactive = entry.candidate->isInteractive;
        if (interactive != best->candidate->isInteractive) {
            if (interactive) {
                best = &entry;
            }
            continue;
        }
        if (entry.candidate->prominenceScore > best->candidate->prominenceScore) {
            best = &entry;
        }
    }
    return *best->candidate;
}

void CompanionManager::commitGroundingCandidates(const QList<PemoGroundingCandidatePayload> &candidates)
{
    m_latestCommittedGroundingCandidatesByDisplayID.clear();
    m_latestCommittedGroundingCandidatesByTargetID.clear();
    // Candidates are in the pixels of the turn's captures: without a turn in progress they point into nothing.
    if (m_latestCommittedScreenCapturesByDisplayID.isEmpty()) {
        return;
    }
    for (const PemoGroundingCandidatePayload &candidate : candidates) {
        m_latestCommittedGroundingCandidatesByDisplayID[candidate.displayId].append(candidate);
        m_latestCommittedGroundingCandidatesByTargetID.insert(candidate.targetId, candidate);
    }
}

// MARK: - Desktop actions

void CompanionManager::handleRealtimeDesktopActionRequest(const PemoDesktopActionRequest &request)
{
    markConversationActivity();
    // Each request runs on its own, side by side with others; results go back in the order they finish.
    spawn(this, [self = QPointer<CompanionManager>(this), request, session = m_realtimeSession]() -> QCoro::Task<> {
        if (!self || session.isCancelled()) {
            co_return;
        }
        QCoro::Task<PemoDesktopActionResultPayload> executing = self->m_desktopActionExecutor.execute(request, session);
        const PemoDesktopActionResultPayload result = co_await std::move(executing);
        // A session that ended meanwhile took its requests with it: nothing was done, and nothing is reported
        // (a report would open a new session just for that).
        if (!self || session.isCancelled()) {
            co_return;
        }
        QCoro::Task<> sending = self->m_realtimeSocketController.sendDesktopActionResult(result);
        co_await std::move(sending);
    });
}

void CompanionManager::endRealtimeDesktopActions()
{
    m_realtimeSession.cancel();
    m_realtimeSession = CancelToken();
}
