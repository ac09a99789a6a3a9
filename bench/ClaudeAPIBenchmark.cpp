// Building the "/chat" body for two 300 KB screenshots and ten history pairs.

#include "companion/ClaudeAPI.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// Only requestBody is timed. The client, the two images, the ten history pairs and the prompt are
// built once, so every iteration builds the whole body again from the same inputs.
void BM_ChatRequestBody(benchmark::State &state)
{
    QNetworkAccessManager network;
    // No event loop runs here, so the client's warm-up never leaves the process.
    ClaudeAPI client(QStringLiteral("https://backend.invalid/chat"), QStringLiteral("claude-sonnet-4-6"), {}, network);

    QList<ClaudeAPI::Image> images;
    for (int i = 0; i < 2; ++i) {
        // Each buffer holds 300 * 1024 = 307200 bytes. fillRange writes size / 4 = 76800 random
        // quint32 values, which cover every byte. Seeds 1 and 2 make the two images differ from
        // each other but stay the same on every run.
        QByteArray jpeg(300 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(quint32(i + 1));
        generator.fillRange(reinterpret_cast<quint32 *>(jpeg.data()), jpeg.size() / 4);
        // Only the first two bytes are overwritten; the rest stays random.
        jpeg[0] = char(0xff);
        jpeg[1] = char(0xd8);
        images.append({ jpeg, QStringLiteral("screen %1 of 2 — 1280x720 pixels, cursor here").arg(i + 1) });
    }
    QList<ClaudeAPI::HistoryEntry> history;
    for (int i = 0; i < 10; ++i) {
        history.append({ QStringLiteral("how do I change the \"wallpaper\" on this screen? %1").arg(i),
            QStringLiteral("open settings, then appearance — it's right there. [POINT:640,360:Settings]") });
    }
    const QString systemPrompt = QString(6000, u'x');
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray body = client.requestBody(images, systemPrompt, history, QStringLiteral("and now?"), 768);
        // The size from the last iteration is kept and reported as the body_bytes counter after
        // the loop.
        size = body.size();
        benchmark::DoNotOptimize(body.constData());
    }
    state.counters["body_bytes"] = double(size);
}

} // namespace

BENCHMARK(BM_ChatRequestBody)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The application object lives for the whole run, before and after all benchmarks are
    // registered and run.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
