// Messages of the streaming transcription service are untrusted: every input either decodes or is refused as a
// decoding failure, turn numbers that decode lie in the exact JSON range, and any sequence of turns assembles into
// a transcript (one message per input line, applied as the session applies them).

#include "voice/AssemblyAIStreamingProtocol.h"
#include "voice/AssemblyAIStreamingTurnTranscript.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    AssemblyAIStreamingTurnTranscript turns;
    for (const QByteArray &line : input.split('\n')) {
        AssemblyAIStreamingProtocol::InboundMessage message;
        try {
            message = AssemblyAIStreamingProtocol::decodeInboundMessage(line);
        } catch (const BuddyTranscriptionError &) {
            continue;
        }
        if (message.kind != AssemblyAIStreamingProtocol::InboundMessage::Kind::turn) {
            continue;
        }
        if (message.turnOrder
            && (*message.turnOrder > 9007199254740991LL || *message.turnOrder < -9007199254740991LL)) {
            __builtin_trap();
        }
        if (message.transcript != message.transcript.trimmed()) {
            __builtin_trap();
        }
        turns.apply(message.transcript, message.turnOrder, message.endOfTurn, message.turnIsFormatted);
        const QString running = turns.runningTranscript();
        if (running != running.trimmed()) {
            __builtin_trap();
        }
    }
    return 0;
}
