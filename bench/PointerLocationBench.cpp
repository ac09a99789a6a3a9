// One read of the pointer through the Linux implementation: the display server round trip that the shared
// pointer sampler makes 62.5 times a second while the overlay is shown. Run it against a real X server.

#include "platform/linux/QCursorPointerLocation.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

void BM_QCursorPointerLocationRead(benchmark::State &state)
{
    QCursorPointerLocation pointer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pointer.position());
    }
}

} // namespace

BENCHMARK(BM_QCursorPointerLocationRead);

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
