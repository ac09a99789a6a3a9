// Converter throughput: microphone-sized buffers (1,024 frames of 48 kHz float stereo) to 16-bit mono.
// The "realtime" counter is seconds of audio converted per second of CPU: the multiple of real time.

#include "voice/BuddyPCM16AudioConverter.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

void convertMicrophoneBuffers(benchmark::State &state)
{
    const int targetRate = int(state.range(0));
    QAudioFormat input;
    input.setSampleFormat(QAudioFormat::Float);
    input.setChannelCount(2);
    input.setSampleRate(48000);

    constexpr int frames = 1024;
    std::vector<float> samples(2 * frames);
    for (int frame = 0; frame < frames; ++frame) {
        const float value = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * frame / 48000.0));
        samples[size_t(2 * frame)] = value;
        samples[size_t(2 * frame + 1)] = value;
    }
    const qsizetype bytes = qsizetype(samples.size() * sizeof(float));

    BuddyPCM16AudioConverter converter(targetRate);
    for (auto _ : state) {
        auto output = converter.convertToPCM16Data(input, samples.data(), bytes);
        benchmark::DoNotOptimize(output);
    }
    state.counters["realtime"]
        = benchmark::Counter(double(state.iterations()) * frames / 48000.0, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(convertMicrophoneBuffers)->Arg(16000)->Arg(24000);

BENCHMARK_MAIN();
