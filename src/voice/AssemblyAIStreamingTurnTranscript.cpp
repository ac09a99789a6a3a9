/*
 * Stores each finished turn's text under its order number, so repeated or late messages for a turn
 * overwrite it rather than append to it. The joined transcript is rebuilt on every read.
 */
#include "voice/AssemblyAIStreamingTurnTranscript.h"

#include <QStringList>

bool AssemblyAIStreamingTurnTranscript::apply(
    const QString &text, std::optional<qint64> turnOrder, bool endOfTurn, bool isFormatted)
{
    // The order is chosen in this sequence: the message's number, then the number of the active
    // turn, then one past the largest stored number, then 0. For example, with stored turns {0, 1}
    // and no number and no active turn, the message gets order 2.
    qint64 order = 0;
    if (turnOrder) {
        order = *turnOrder;
    } else if (m_activeTurnOrder) {
        order = *m_activeTurnOrder;
    } else if (!m_storedTurnTranscriptsByOrder.empty()) {
        order = m_storedTurnTranscriptsByOrder.rbegin()->first + 1;
    }
    const bool turnEnds = endOfTurn || isFormatted;
    if (!turnEnds) {
        m_activeTurnOrder = order;
        m_activeTurnTranscriptText = text;
        return false;
    }
    m_activeTurnOrder.reset();
    m_activeTurnTranscriptText.clear();
    const auto stored = m_storedTurnTranscriptsByOrder.find(order);
    // A plain ending that follows a formatted one of the same turn keeps the formatted text. An
    // empty ending text leaves any stored entry as it was.
    const bool keepsFormatted
        = stored != m_storedTurnTranscriptsByOrder.end() && stored->second.isFormatted && !isFormatted;
    if (!text.isEmpty() && !keepsFormatted) {
        m_storedTurnTranscriptsByOrder[order] = StoredTurnTranscript { text, isFormatted };
    }
    return true;
}

QString AssemblyAIStreamingTurnTranscript::runningTranscript() const
{
    QStringList parts;
    for (const auto &[order, stored] : m_storedTurnTranscriptsByOrder) {
        if (!stored.transcriptText.isEmpty()) {
            parts.append(stored.transcriptText);
        }
    }
    const QString active = m_activeTurnTranscriptText.trimmed();
    if (!active.isEmpty()) {
        parts.append(active);
    }
    return parts.join(u' ');
}
