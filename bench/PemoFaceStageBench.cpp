// Cost of the onboarding face: one frame of moving eyes (the eyes' area repainted over the cached disc), the
// whole face painted (first showing, resizes), and the CPU a shown face uses once it has settled.

#include "BenchEventLoop.h"
#include "BenchMain.h"
#include "core/Scheduler.h"
#include "onboarding/PemoFaceAnimator.h"
#include "onboarding/PemoFaceStage.h"

#include <QApplication>
#include <QPaintEvent>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

using BenchEventLoop::cpuSecondsWhileRunningFor;
using BenchEventLoop::PaintCounter;
using BenchEventLoop::runFor;

// The face column as the onboarding shell lays it out, shown on the offscreen platform.
struct Scene {
    PemoFaceAnimator animator { Scheduler::system() };
    QWidget window;
    PemoFaceStage *stage = new PemoFaceStage(animator, Scheduler::system(), &window);

    Scene()
    {
        window.resize(408, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 28, 24, 28);
        layout->addWidget(stage);
        stage->setBackdrop(QColor(0xFB, 0xFD, 0xFF));
        window.show();
        runFor(500);
    }
    QRegion eyes() const
    {
        const PemoFaceGeometry &geometry = stage->faceGeometry();
        const QRectF face = geometry.faceSquare(stage->size());
        QRegion region;
        for (const auto eye : { PemoFaceGeometry::Eye::left, PemoFaceGeometry::Eye::right }) {
            region += geometry.eyeRect(eye, face, QPointF(11.9, 0), 0).adjusted(-13, -2, 13, 2).toAlignedRect();
        }
        return region;
    }
};

// What one frame of a moving eye or a blink costs: the area of both eyes, old and new place, painted and flushed.
void BM_FaceFrame(benchmark::State &state)
{
    Scene scene;
    const QRegion eyes = scene.eyes();
    for (auto _ : state) {
        scene.stage->repaint(eyes);
    }
    state.counters["pixels"] = double(eyes.boundingRect().width() * eyes.boundingRect().height());
}
BENCHMARK(BM_FaceFrame)->Unit(benchmark::kMicrosecond);

// The whole face column painted at once.
void BM_WholeFace(benchmark::State &state)
{
    Scene scene;
    for (auto _ : state) {
        scene.stage->repaint();
    }
}
BENCHMARK(BM_WholeFace)->Unit(benchmark::kMicrosecond);

// A shown face whose entrance blink is over, left alone for 5 s: no timer should run and nothing be painted.
void BM_SettledFaceFor5s(benchmark::State &state)
{
    Scene scene;
    PaintCounter paints;
    scene.stage->installEventFilter(&paints);
    const bool settled = !scene.stage->isAnimating();
    double cpu = 0;
    for (auto _ : state) {
        cpu = cpuSecondsWhileRunningFor(5000);
    }
    state.counters["settled"] = settled ? 1 : 0;
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["cpu_percent_of_core"] = cpu / 5 * 100;
    state.counters["paints"] = paints.count;
}
BENCHMARK(BM_SettledFaceFor5s)->Iterations(1)->Unit(benchmark::kSecond);

// The same 5 s of an idle event loop with no face at all: what the measurement itself costs.
void BM_EmptyEventLoopFor5s(benchmark::State &state)
{
    double cpu = 0;
    for (auto _ : state) {
        cpu = cpuSecondsWhileRunningFor(5000);
    }
    state.counters["cpu_ms"] = cpu * 1000;
}
BENCHMARK(BM_EmptyEventLoopFor5s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenWidgetBenchmarks(argc, argv);
}
