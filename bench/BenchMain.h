#pragma once

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

// The main() of the benchmarks that build widgets without a display.
inline int runOffscreenWidgetBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
