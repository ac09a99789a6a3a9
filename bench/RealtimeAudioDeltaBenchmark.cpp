// Throughput of the realtime socket's inbound path for its most frequent and largest message: one
// "assistant.audio_delta" carrying base64 PCM, parsed into an envelope and its audio decoded, as the socket
// controller does for every frame.

#include "realtime/PemoRealtimeEnvelope.h"
#include "realtime/PemoRealtimeInboundMessage.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// `milliseconds` of a 440 Hz tone as 24 kHz 16-bit mono PCM, in a message as the backend writes it.
QByteArray audioDeltaMessage(int milliseconds)
{
    const int frames = 24 * milliseconds;
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const auto sample = qint16(8000 * std::sin(2 * M_PI * 440 * i / 24000.0));
        pcm[2 * i] = char(sample & 0xFF);
        pcm[2 * i + 1] = char((sample >> 8) & 0xFF);
    }
    return R"({"type":"assistant.audio_delta","response_id":"resp_8f2c","item_id":"item_41","output_index":0,)"
           R"("content_index":0,"chunkBase64":")"
        + pcm.toBase64() + R"("})";
}

void parseAndDecode(benchmark::State &state, bool fromSocketText)
{
    const QByteArray message = audioDeltaMessage(int(state.range(0)));
    // QWebSocket hands text frames over as QString; the controller turns them back into UTF-8 bytes.
    const QString text = QString::fromUtf8(message);
    for (auto _ : state) {
        const QByteArray bytes = fromSocketText ? text.toUtf8() : message;
        const PemoRealtimeInboundMessage inbound
            = PemoRealtimeInboundMessage::interpret(PemoRealtimeEnvelope::decode(bytes));
        if (inbound.kind != PemoRealtimeInboundMessage::Kind::assistantAudioChunk) {
            state.SkipWithError("not an audio chunk");
            break;
        }
        benchmark::DoNotOptimize(inbound.audio.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * message.size());
    state.counters["message_bytes"] = double(message.size());
}

void BM_AudioDeltaFromBytes(benchmark::State &state)
{
    parseAndDecode(state, false);
}

void BM_AudioDeltaFromSocketText(benchmark::State &state)
{
    parseAndDecode(state, true);
}

} // namespace

// 20 ms, 100 ms and 1 s of audio per message.
BENCHMARK(BM_AudioDeltaFromBytes)->Arg(20)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioDeltaFromSocketText)->Arg(20)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
