// From a complete "/tts" body to audio playing: checking and decoding the start of the clip, opening the output
// and handing it the first samples. The rest is decoded afterwards while the start is heard.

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

void BM_SpeechWholeDecode(benchmark::State &state)
{
    const QByteArray body = speechBody(int(state.range(0)));
    for (auto _ : state) {
        MpegAudioPlayer player(body, std::make_unique<NullAudioOutput>(Scheduler::system()));
        QString error;
        player.prepare(&error);
        player.play();
        QCoreApplication::processEvents();
        while (player.sampleRate() != 0) {
            QCoreApplication::processEvents();
        }
    }
}

} // namespace

BENCHMARK(BM_SpeechBodyToPlaying)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeechWholeDecode)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
