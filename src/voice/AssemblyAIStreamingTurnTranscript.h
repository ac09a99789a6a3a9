#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>

// The running transcript of one streaming session, assembled from the service's turn messages: finished turns by
// their order number, then the turn still in progress. A formatted text replaces a plain one of the same turn,
// never the reverse; a turn that ends empty stores nothing.
//
// Order numbers come from the network already range-checked (the decoder accepts only exact JSON integers, whose
// magnitude stays below 2^53), and an unnumbered turn counts one past the largest stored number, so numbering
// cannot reach the limits of qint64 however many turns follow.
class AssemblyAIStreamingTurnTranscript
{
public:
    // Applies one turn message (its transcript already trimmed); true when the message ended its turn.
    bool apply(const QString &text, std::optional<qint64> turnOrder, bool endOfTurn, bool isFormatted);

    // The finished turns in ascending order, then the turn in progress, joined with single spaces.
    QString runningTranscript() const;

private:
    struct StoredTurnTranscript {
        QString transcriptText;
        bool isFormatted = false;
    };

    std::optional<qint64> m_activeTurnOrder;
    QString m_activeTurnTranscriptText;
    std::map<qint64, StoredTurnTranscript> m_storedTurnTranscriptsByOrder;
};
