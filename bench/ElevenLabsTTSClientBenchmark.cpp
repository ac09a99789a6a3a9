// From a complete "/tts" body to audio playing: measuring the clip, checking and decoding its start, opening the
// output and handing it the first samples. The rest is decoded while it plays, a second at a time. A body at the
// size cap that would play for hours is refused after the measurement alone.

#include "../tests/support/SpeechFixtureData.h"
#include "companion/MpegAudioPlayer.h"
#include "core/Scheduler.h"
#include "platform/NullAudioOutput.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// A reply of about `seconds` of speech: the half-second fixture, repeated.
QByteArray speechBody(int seconds)
{
    const QByteArray tone(
        reinterpret_cast<const char *>(SpeechFixture::kToneMp3), qsizetype(sizeof(SpeechFixture::kToneMp3)));
    return tone.repeated(seconds * 2);
}

void BM_SpeechBodyToPlaying(benchmark::State &state)
{
    const QByteArray body = speechBody(int(state.range(0)));
    for (auto _ : state) {
        MpegAudioPlayer player(body, std::make_unique<NullAudioOutput>(Scheduler::system()));
        QString error;
        const bool playing = player.prepare(&error) && player.play();
        benchmark::DoNotOptimize(playing);
        state.PauseTiming();
        player.stop();
        state.ResumeTiming();
    }
    state.counters["body_bytes"] = double(body.size());
}

void BM_SpeechBodyRefusedAsTooLong(benchmark::State &state)
{
    // 16 MiB of the low-rate fixture: over four hours of sound.
    const QByteArray body = speechBody(1).repeated(16 * 1024 * 1024 / speechBody(1).size());
    for (auto _ : state) {
        MpegAudioPlayer player(body, std::make_unique<NullAudioOutput>(Scheduler::system()));
        QString error;
        const bool refused = !player.prepare(&error);
        benchmark::DoNotOptimize(refused);
    }
    state.counters["body_bytes"] = double(body.size());
}

} // namespace

BENCHMARK(BM_SpeechBodyToPlaying)->Arg(3)->Arg(20)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeechBodyRefusedAsTooLong)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
