#pragma once

#include "core/HttpHeaders.h"

#include <QString>

#include <optional>

// The context of the one push-to-talk turn in flight, rendered as the turn headers that every backend request of
// that turn carries ("/transcribe-token", "/chat", "/tts"). Outside a turn there are no turn headers.
// Main thread only: every caller (companion manager, header provider) runs there, so calls are naturally serial.
class PemoInferenceTurnManager
{
public:
    PemoInferenceTurnManager() = default;
    PemoInferenceTurnManager(const PemoInferenceTurnManager &) = delete;
    PemoInferenceTurnManager &operator=(const PemoInferenceTurnManager &) = delete;

    // The process-wide instance, created on first use and never released.
    static PemoInferenceTurnManager &shared();

    // Starts a fresh turn (replacing any earlier one) and returns its new lower-case UUID.
    QString beginTurn(const QString &conversationSessionID);
    // Records how the transcript was made. A blank provider or audio seconds that are not finite and positive
    // keep what was recorded before. Ignored without a turn.
    void updateTranscription(const std::optional<QString> &provider, std::optional<double> audioSeconds);
    // Ignored without a turn; a negative count is stored as 0.
    void updateScreenContext(bool hasScreenContext, int screenCount);
    void endTurn();

    bool hasActiveTurn() const { return m_activeTurnContext.has_value(); }
    // Empty without a turn.
    HttpHeaders turnRequestHeaders() const;

    // Seconds as the shortest decimal text that reads back as the same value, always with a fractional part
    // (3 gives "3.0", 2.25 gives "2.25").
    static QString formatAudioSeconds(double seconds);

private:
    struct ActiveTurnContext {
        QString conversationSessionID;
        QString turnID;
        QString source;
        std::optional<QString> transcriptionProvider;
        std::optional<double> transcriptionAudioSeconds;
        bool hasScreenContext = false;
        int screenCount = 0;
    };

    std::optional<ActiveTurnContext> m_activeTurnContext;
};
