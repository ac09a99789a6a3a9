// Throughput of the chat stream reader: splitting lines and joining the text deltas of a realistic stream.

#include "companion/ClaudeAPI.h"
#include "companion/ServerSentEventsReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

QByteArray realisticStream(qsizetype targetBytes)
{
    static const char *const words[] = { "Look ", "at the ", "blue ", "button ", "in the ", "top-right ", "corner, ",
        "then ", "press ", "«Guardar» ", "🙂 " };
    QByteArray stream = "event: message_start\ndata: {\"type\":\"message_start\"}\n\n";
    int i = 0;
    while (stream.size() < targetBytes) {
        // Members in the service's own order.
        const QByteArray text = QJsonDocument(QJsonArray { QString::fromUtf8(words[i++ % 11]) })
                                    .toJson(QJsonDocument::Compact)
                                    .chopped(1)
                                    .mid(1);
        stream += "event: content_block_delta\ndata: "
                  R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)"
            + text + "}}\n\n";
        // i counts text deltas, so a ping event follows every 50th delta.
        if (i % 50 == 0) {
            stream += "event: ping\ndata: {\"type\":\"ping\"}\n\n";
        }
    }
    return stream + "data: [DONE]\n\n";
}

void feedInPieces(benchmark::State &state, bool assemble)
{
    // The stream of about 4 MiB is built once, outside the timed loop, so only reading and
    // assembly are measured.
    const QByteArray stream = realisticStream(4 * 1024 * 1024);
    const qsizetype pieceSize = state.range(0);
    for (auto _ : state) {
        ServerSentEventsReader reader;
        ClaudeAPI::ReplyAssembler assembler;
        qsizetype lines = 0;
        // Without assembly every line is accepted; with it, the assembler's answer decides whether
        // reading goes on.
        const auto onLine = [&](QByteArrayView line) {
            ++lines;
            return !assemble || assembler.consumeLine(line);
        };
        // The last piece is shorter whenever the stream size is not a multiple of the piece size.
        for (qsizetype offset = 0; offset < stream.size(); offset += pieceSize) {
            reader.feed(QByteArrayView(stream).sliced(offset, std::min(pieceSize, stream.size() - offset)), onLine);
        }
        // Passes on any final line that the last piece left without a newline.
        reader.finish(onLine);
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(assembler.text().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}

void BM_ReaderLinesOnly(benchmark::State &state)
{
    feedInPieces(state, false);
}

void BM_ReaderAndReplyAssembly(benchmark::State &state)
{
    feedInPieces(state, true);
}

} // namespace

BENCHMARK(BM_ReaderLinesOnly)->Arg(1460)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderAndReplyAssembly)->Arg(1460)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
