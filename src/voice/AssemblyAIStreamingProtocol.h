#pragma once

#include "voice/BuddyTranscriptionError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The conversation with the streaming transcription service: the socket address with its query, the two control
// messages, and the decoding of inbound messages. Errors are BuddyTranscriptionError with the service's texts.
namespace AssemblyAIStreamingProtocol {

// The socket address on `endpoint` (scheme, host and port of the service) with path "/v3/ws" and the query
// sample_rate, encoding, format_turns, speech_model, keyterms_prompt (only with terms left after trimming) and
// token (when there is one), in that order.
QUrl makeStreamingWebSocketURL(
    const QUrl &endpoint, const std::optional<QString> &temporaryToken, const QStringList &keyterms);

// {"type":"ForceEndpoint"} and {"type":"Terminate"}, compact.
QByteArray forceEndpointMessage();
QByteArray terminateMessage();

struct InboundMessage {
    enum class Kind { begin, turn, termination, error, ignored };
    Kind kind = Kind::ignored;
    // turn
    QString transcript; // trimmed; empty when absent
    std::optional<qint64> turnOrder;
    bool endOfTurn = false;
    bool turnIsFormatted = false;
    // error
    QString errorText;
};

// Decodes one inbound text. A text that is not a JSON object with a string "type", or whose known members have
// the wrong types, throws the decoding failure.
InboundMessage decodeInboundMessage(const QByteArray &utf8);

} // namespace AssemblyAIStreamingProtocol
