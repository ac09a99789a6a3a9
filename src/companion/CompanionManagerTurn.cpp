// The language-model turn: capture, request, reply tags, reply card, pointing, history and speech.
#include "companion/AssistantResponseText.h"
#include "companion/BackendRequestError.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionScreenCaptureError.h"
#include "companion/CompanionSystemPrompt.h"
#include "companion/PemoInferenceTurnManager.h"
#include "core/Log.h"
#include "services/Analytics.h"
#include "services/AppBundleConfiguration.h"

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace {

QString imageLabel(const CompanionScreenCapture &capture)
{
    // For a capture labelled "Screen 1" of 2880 by 1800 pixels this gives "Screen 1 (image
    // dimensions: 2880x1800 pixels)".
    return QStringLiteral("%1 (image dimensions: %2x%3 pixels)")
        .arg(capture.label)
        .arg(capture.screenshotWidthInPixels)
        .arg(capture.screenshotHeightInPixels);
}

} // namespace

const QStringList &CompanionManager::detailRequestPhrases()
{
    // These are matched against the folded transcript, so every entry is written in lowercase
    // without accents. An entry written otherwise would never match.
    static const QStringList phrases { QStringLiteral("explain more"), QStringLiteral("go deeper"),
        QStringLiteral("in more detail"), QStringLiteral("more detail"), QStringLiteral("more details"),
        QStringLiteral("walk me through"), QStringLiteral("step by step"), QStringLiteral("elaborate"),
        QStringLiteral("expand on that"), QStringLiteral("deep dive"), QStringLiteral("be more specific"),
        QStringLiteral("explain that"), QStringLiteral("mas detalle"), QStringLiteral("mas detalles"),
        QStringLiteral("mas a fondo"), QStringLiteral("explicalo mas"), QStringLiteral("explica mas"),
        QStringLiteral("desarrollalo"), QStringLiteral("desarrolla eso"), QStringLiteral("paso a paso"),
        QStringLiteral("guiame"), QStringLiteral("profundiza") };
    return phrases;
}

bool CompanionManager::isDetailRequest(const QString &transcript)
{
    const QString folded = AssistantResponseText::foldCaseAndDiacritics(transcript);
    for (const QString &phrase : detailRequestPhrases()) {
        // Plain substring match: "could you elaborate a bit" matches "elaborate". The first phrase
        // found decides.
        if (folded.contains(phrase)) {
            return true;
        }
    }
    return false;
}

std::optional<CompanionScreenCapture> CompanionManager::selectTargetScreenCapture(
    const QList<CompanionScreenCapture> &captures, std::optional<qint64> screenNumber)
{
    // Screen numbers count from 1. With three captures, 2 picks index 1. A value of 0 or 4, or no
    // value, falls back to the first cursor screen, and with none of those there is no target.
    if (screenNumber && *screenNumber >= 1 && *screenNumber <= captures.size()) {
        return captures.at(qsizetype(*screenNumber - 1));
    }
    for (const CompanionScreenCapture &capture : captures) {
        if (capture.isCursorScreen) {
            return capture;
        }
    }
    return std::nullopt;
}

std::optional<QString> CompanionManager::copyBubbleFallbackLabel(const AssistantResponseParseResult &result) const
{
    if (!result.copyText) {
        return std::nullopt;
    }
    // A label is given only when the reply has a copy block. It is used when pointing has no
    // element label of its own.
    return m_selectedAssistantLanguageOption == AssistantLanguageOption::english ? QStringLiteral("copy")
                                                                                 : QStringLiteral("copiar");
}

QCoro::Task<> CompanionManager::runAssistantTurn(
    QString transcript, CancelToken token, QFuture<QList<CompanionScreenCapture>> pictures)
{
    QPointer<CompanionManager> self(this);
    // Ends the turn unless it was cancelled: a newer turn owns the state then.
    const auto finish = [self, token] {
        if (!self || token.isCancelled()) {
            return;
        }
        self->setVoiceState(CompanionVoiceState::idle);
        self->resetInferenceTurnState();
        self->scheduleTransientHideIfNeeded();
    };
    // Called with no error, as for a cancelled request, it hides the card and ends the turn
    // without an analytics event or log line.
    const auto fail = [self, token, finish](const std::optional<QString> &error) {
        // A cancelled turn leaves no trace: no event, no log line; the newer turn owns the card.
        if (!self || token.isCancelled()) {
            return;
        }
        if (error) {
            Analytics::capture(QStringLiteral("response_error"), { { QStringLiteral("error"), *error } });
            Log::warning(QStringLiteral("⚠️ Companion response error: %1").arg(*error));
        }
        self->m_overlay->hideResponse();
        finish();
    };

    setVoiceState(CompanionVoiceState::processing);
    const bool detailRequested = isDetailRequest(transcript);

    QList<CompanionScreenCapture> captures;
    std::optional<QString> captureError;
    try {
        // Captures started earlier are awaited when their future is valid and not cancelled.
        // Otherwise all screens are captured now.
        if (pictures.isValid() && !pictures.isCanceled()) {
            captures = co_await pictures;
        } else {
            QCoro::Task<QList<CompanionScreenCapture>> capturing
                = CompanionScreenCapture::captureAllScreens(m_displays, m_screenGrabber, m_scheduler);
            captures = co_await std::move(capturing);
        }
    } catch (const CompanionScreenCaptureError &error) {
        captureError = error.localizedDescription();
    } catch (const std::exception &error) {
        captureError = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    if (captureError) {
        fail(captureError);
        co_return;
    }

    // Captures are keyed by display ID, and a later capture with the same ID overwrites an earlier
    // one. Point directives and commitGroundingCandidates resolve against this map.
    m_latestCommittedScreenCapturesByDisplayID.clear();
    for (const CompanionScreenCapture &capture : std::as_const(captures)) {
        m_latestCommittedScreenCapturesByDisplayID.insert(capture.displayID, capture);
    }
    if (token.isCancelled()) {
        co_return;
    }
    // The screen context reports whether any capture exists and how many there are.
    m_inferenceTurns.updateScreenContext(!captures.isEmpty(), int(captures.size()));

    QList<ClaudeAPI::Image> images;
    for (const CompanionScreenCapture &capture : std::as_const(captures)) {
        images.append({ capture.imageData, imageLabel(capture) });
    }
    // The history passed to the model is the stored transcript and spoken-reply pairs, at most
    // maximumConversationHistory of them.
    QList<ClaudeAPI::HistoryEntry> history;
    for (const ConversationExchange &exchange : std::as_const(m_legacyConversationHistory)) {
        history.append({ exchange.userTranscript, exchange.assistantResponse });
    }

    QString replyText;
    std::optional<QString> requestError;
    bool requestCancelled = false;
    try {
        const QString systemPrompt = CompanionSystemPrompt::buildSystemPrompt(m_selectedAssistantLanguageOption);
        // The token limit is 768 when the transcript asks for detail and 320 otherwise.
        QCoro::Task<ClaudeAPI::Completion> request = claudeAPI().streamChatCompletion(
            {
                .images = images,
                .systemPrompt = systemPrompt,
                .conversationHistory = history,
                .userPrompt = transcript,
                .maxTokens = detailRequested ? 768 : 320,
            },
            token);
        const ClaudeAPI::Completion completion = co_await std::move(request);
        replyText = completion.text;
    } catch (const BackendRequestCancelled &) {
        requestCancelled = true;
    } catch (const BackendRequestError &error) {
        requestError = error.description();
    } catch (const std::exception &error) {
        requestError = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    // A cancelled request takes the fail path with no error: the card hides and the turn ends
    // quietly, or nothing happens at all if the token itself is cancelled.
    if (requestError || requestCancelled) {
        fail(requestError);
        co_return;
    }
    if (token.isCancelled()) {
        co_return;
    }

    const AssistantResponseParseResult parsed = AssistantResponseText::parseAssistantResponse(replyText);
    // The spoken reply is shaped with the detail flag. That shaped text is also what goes into
    // history and analytics.
    const QString spokenText = AssistantResponseText::shapeSpokenReply(parsed.spokenText, detailRequested);

    if (parsed.copyText && !parsed.copyText->trimmed().isEmpty()) {
        m_overlay->showPinnedResponse(*parsed.copyText, m_selectedAssistantLanguageOption);
        m_isVoiceInputProblemOnCard = false;
    } else {
        m_overlay->hideResponse();
    }

    std::optional<CompanionScreenCapture> target;
    // A reply that carries a coordinate drops out of processing to idle before pointing, even if
    // no capture matches its screen.
    if (parsed.coordinate) {
        setVoiceState(CompanionVoiceState::idle);
        target = selectTargetScreenCapture(captures, parsed.screenNumber);
    }
    // A coordinate without a matching capture falls to the else branch and points nowhere.
    if (parsed.coordinate && target) {
        const QPointF point = target->globalScreenPoint(parsed.coordinate->x(), parsed.coordinate->y());
        // One value: the buddy never sees a location with another target's frame or label.
        setPointingTarget(PointingTarget {
            point, target->displayFrame, parsed.elementLabel ? parsed.elementLabel : copyBubbleFallbackLabel(parsed) });
        // The label falls back to "copy"/"copiar" when the reply has a copy block but no element
        // label.
        trackElementPointed(parsed.elementLabel);
        // Rounded as text: the model's numbers may lie far beyond any integer type.
        Log::info(QStringLiteral("🎯 Element pointing: (%1, %2) → \"%3\"")
                      .arg(QString::number(std::round(parsed.coordinate->x()), 'f', 0),
                          QString::number(std::round(parsed.coordinate->y()), 'f', 0))
                      .arg(parsed.elementLabel.value_or(QString::fromLatin1("element"))));
    } else {
        // Without a new target, the current pointing target stays but loses its bubble text.
        // setPointingTarget is called only when there is text to clear.
        if (m_pointingTarget.bubbleText) {
            PointingTarget cleared = m_pointingTarget;
            cleared.bubbleText.reset();
            setPointingTarget(cleared);
        }
        Log::info(QStringLiteral("🎯 Element pointing: %1")
                      .arg(parsed.elementLabel.value_or(QString::fromLatin1("no element"))));
    }

    // The oldest exchanges are dropped first once the limit is passed. Each stored entry holds the
    // shaped spoken text, not the raw reply.
    m_legacyConversationHistory.append({ transcript, spokenText });
    while (m_legacyConversationHistory.size() > maximumConversationHistory) {
        m_legacyConversationHistory.removeFirst();
    }
    Log::info(QStringLiteral("🧠 Conversation history: %1 exchanges").arg(m_legacyConversationHistory.size()));
    trackAIResponseReceived(spokenText);

    // A reply with nothing to say ends the turn without calling text-to-speech.
    if (spokenText.trimmed().isEmpty()) {
        finish();
        co_return;
    }

    const std::optional<QString> voiceID
        = AppBundleConfiguration::elevenLabsVoiceID(AppBundleConfiguration::selectedAssistantVoiceOption());
    std::optional<QString> speechError;
    bool speechCancelled = false;
    try {
        QCoro::Task<> speaking = elevenLabsTTSClient().speak(spokenText, voiceID, token);
        co_await std::move(speaking);
    } catch (const BackendRequestCancelled &) {
        speechCancelled = true;
    } catch (const std::exception &error) {
        speechError = QString::fromUtf8(error.what());
    }
    // A cancelled speech request or token returns without finish, leaving the state to the newer
    // turn.
    if (!self || token.isCancelled() || speechCancelled) {
        co_return;
    }
    // A speech failure is reported and the text goes to the system voice. finish then sets idle
    // while that voice may still be talking.
    if (speechError) {
        Analytics::capture(QStringLiteral("tts_error"), { { QStringLiteral("error"), *speechError } });
        Log::warning(QStringLiteral("⚠️ ElevenLabs TTS error: %1").arg(*speechError));
        speakWithSystemVoice(spokenText);
        finish();
        co_return;
    }
    // finish runs straight after, so unless the token was cancelled by then the state ends as
    // idle.
    setVoiceState(CompanionVoiceState::responding);
    finish();
}
