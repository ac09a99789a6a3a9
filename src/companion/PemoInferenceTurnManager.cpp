/*
 * Keeps the one push-to-talk turn in flight as an optional context and renders it as request
 * headers. beginTurn() replaces any context with a fresh one carrying a new lower-case UUID; the
 * update methods change it only while a turn exists; endTurn() clears it, after which
 * turnRequestHeaders() returns an empty set.
 */
#include "companion/PemoInferenceTurnManager.h"

#include <QLocale>
#include <QUuid>

#include <cmath>

namespace {

bool isUsableAudioSeconds(std::optional<double> seconds)
{
    // Rejects absent, NaN, infinite, zero and negative values; checked both when storing and when
    // emitting, so such a value never reaches a header.
    return seconds && std::isfinite(*seconds) && *seconds > 0;
}

} // namespace

PemoInferenceTurnManager &PemoInferenceTurnManager::shared()
{
    static auto *instance = new PemoInferenceTurnManager;
    return *instance;
}

QString PemoInferenceTurnManager::beginTurn(const QString &conversationSessionID)
{
    ActiveTurnContext context;
    context.conversationSessionID = conversationSessionID;
    // WithoutBraces and toLower give the plain lower-case 36-character form.
    context.turnID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // Every turn started here is tagged as push-to-talk; no method changes the source later.
    context.source = QStringLiteral("push_to_talk");
    m_activeTurnContext = context;
    return context.turnID;
}

void PemoInferenceTurnManager::updateTranscription(
    const std::optional<QString> &provider, std::optional<double> audioSeconds)
{
    if (!m_activeTurnContext) {
        return;
    }
    if (provider) {
        // A provider that is blank after trimming keeps the earlier one; a non-blank one is stored
        // trimmed.
        const QString trimmed = provider->trimmed();
        if (!trimmed.isEmpty()) {
            m_activeTurnContext->transcriptionProvider = trimmed;
        }
    }
    if (isUsableAudioSeconds(audioSeconds)) {
        m_activeTurnContext->transcriptionAudioSeconds = audioSeconds;
    }
}

void PemoInferenceTurnManager::updateScreenContext(bool hasScreenContext, int screenCount)
{
    if (!m_activeTurnContext) {
        return;
    }
    m_activeTurnContext->hasScreenContext = hasScreenContext;
    m_activeTurnContext->screenCount = std::max(0, screenCount);
}

void PemoInferenceTurnManager::endTurn()
{
    m_activeTurnContext.reset();
}

HttpHeaders PemoInferenceTurnManager::turnRequestHeaders() const
{
    HttpHeaders headers;
    if (!m_activeTurnContext) {
        return headers;
    }
    const ActiveTurnContext &turn = *m_activeTurnContext;
    headers.insert(QStringLiteral("X-Pemo-Conversation-Session-ID"), turn.conversationSessionID);
    headers.insert(QStringLiteral("X-Pemo-Turn-ID"), turn.turnID);
    headers.insert(QStringLiteral("X-Pemo-Turn-Source"), turn.source);
    headers.insert(QStringLiteral("X-Pemo-Has-Screen-Context"),
        turn.hasScreenContext ? QStringLiteral("true") : QStringLiteral("false"));
    headers.insert(QStringLiteral("X-Pemo-Screen-Count"), QString::number(std::max(0, turn.screenCount)));
    // The two transcription headers appear only once a usable value was recorded for this turn.
    if (turn.transcriptionProvider && !turn.transcriptionProvider->isEmpty()) {
        headers.insert(QStringLiteral("X-Pemo-Transcription-Provider"), *turn.transcriptionProvider);
    }
    if (isUsableAudioSeconds(turn.transcriptionAudioSeconds)) {
        headers.insert(
            QStringLiteral("X-Pemo-Transcription-Audio-Seconds"), formatAudioSeconds(*turn.transcriptionAudioSeconds));
    }
    return headers;
}

QString PemoInferenceTurnManager::formatAudioSeconds(double seconds)
{
    // Fixed notation with the fewest digits that round-trip; never an exponent, never locale separators.
    QString text = QLocale::c().toString(seconds, 'f', QLocale::FloatingPointShortest);
    // Removes any group separator, so 12345.5 stays "12345.5" rather than splitting the digits.
    text.remove(QLocale::c().groupSeparator());
    // A whole number prints without a point, so 3 becomes "3" and then "3.0".
    if (!text.contains(u'.')) {
        text += QStringLiteral(".0");
    }
    return text;
}
