// Cost of the intake questionnaire: the frames of one step transition (each must stay under 8 ms), the work of
// the switch itself (the new step's controls built and both contents pictured), and the CPU a shown questionnaire
// uses once it has settled (none: no timer runs).

#include "BenchEventLoop.h"
#include "BenchMain.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "design/DSScrollArea.h"
#include "onboarding/OnboardingShell.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "onboarding/PemoOnboardingIntakeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

using BenchEventLoop::cpuSecondsWhileRunningFor;
using BenchEventLoop::PaintCounter;
using BenchEventLoop::runFor;
using Step = PemoOnboardingIntakeStep;

// CPU time of this thread, in milliseconds: what a frame costs, without the time the loaded machine kept it waiting.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The questionnaire in a window of the main window's usual size, with every answer given so each step can move on.
struct Scene {
    QTemporaryDir directory;
    UserDefaults defaults { directory.filePath(QStringLiteral("Pemo.conf")) };
    PemoOnboardingIntakeStore store { defaults, QStringLiteral("pemoOnboardingIntakeDraft.ana@north-wind.io"), true,
        [] {
            return std::optional<QString>(QStringLiteral("ana@north-wind.io"));
        } };
    std::unique_ptr<PemoOnboardingIntakeView> view;

    Scene()
    {
        auto draft = store.draft();
        draft.preferredName = QStringLiteral("Ana");
        draft.howDidYouHear = PemoOnboardingHowDidYouHearOption::friendOrWordOfMouth;
        draft.primaryGoal = QStringLiteral("Stay ahead of follow-ups and priorities at North Wind");
        store.setDraft(draft);
        view = std::make_unique<PemoOnboardingIntakeView>(store,
            QList<Step>(allIntakeSteps.begin(), allIntakeSteps.end()), 1, 7, PemoOnboardingIntakeFlow::Callbacks());
        view->resize(980, 680);
        view->show();
        runFor(600);
    }
};

// Paint-and-flush time of every frame drawn during the transitions through all seven steps, measured on the
// window's update requests (the backing store's repaint of what changed), plus the time of each switch.
void BM_StepTransitionFrames(benchmark::State &state)
{
    Scene scene;
    OnboardingShell *shell = scene.view->shell();
    double worstFrameMs = 0;
    double totalFrameMs = 0;
    int frames = 0;
    double worstFrameCpuMs = 0;
    int framesOver8ms = 0;
    double worstSwitchMs = 0;
    double worstSwitchCpuMs = 0;
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) {
            QElapsedTimer switchTimer;
            switchTimer.start();
            const double switchCpu = threadCpuMs();
            scene.view->flow().advance();
            worstSwitchCpuMs = std::max(worstSwitchCpuMs, threadCpuMs() - switchCpu);
            worstSwitchMs = std::max(worstSwitchMs, double(switchTimer.nsecsElapsed()) / 1e6);
            while (shell->isTransitioning()) {
                QElapsedTimer frame;
                frame.start();
                const double frameCpu = threadCpuMs();
                scene.view->repaint(shell->contentArea()->geometry().translated(
                    shell->contentArea()->parentWidget()->mapTo(scene.view.get(), QPoint())));
                worstFrameCpuMs = std::max(worstFrameCpuMs, threadCpuMs() - frameCpu);
                const double ms = double(frame.nsecsElapsed()) / 1e6;
                worstFrameMs = std::max(worstFrameMs, ms);
                framesOver8ms += ms > 8 ? 1 : 0;
                totalFrameMs += ms;
                ++frames;
                runFor(16);
            }
        }
        for (int i = 0; i < 6; ++i) {
            scene.view->flow().goBack();
        }
        runFor(400);
    }
    state.counters["frames"] = frames;
    state.counters["worst_frame_ms"] = worstFrameMs;
    state.counters["mean_frame_ms"] = frames ? totalFrameMs / frames : 0;
    state.counters["worst_frame_cpu_ms"] = worstFrameCpuMs;
    state.counters["frames_over_8ms"] = framesOver8ms;
    state.counters["worst_switch_ms"] = worstSwitchMs;
    state.counters["worst_switch_cpu_ms"] = worstSwitchCpuMs;
}
BENCHMARK(BM_StepTransitionFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

// A questionnaire shown on its busiest step (pulsing dots aside: research done), left alone for 5 s (the face benchmark
// measures the bare event loop for comparison).
void BM_SettledQuestionnaireFor5s(benchmark::State &state)
{
    Scene scene;
    for (int i = 0; i < 6; ++i) {
        scene.view->flow().advance();
        runFor(400);
    }
    PaintCounter paints;
    for (QWidget *widget : scene.view->findChildren<QWidget *>()) {
        widget->installEventFilter(&paints);
    }
    const bool settled = !scene.view->shell()->isTransitioning();
    double cpu = 0;
    for (auto _ : state) {
        cpu = cpuSecondsWhileRunningFor(5000);
    }
    state.counters["settled"] = settled ? 1 : 0;
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["cpu_percent_of_core"] = cpu / 5 * 100;
    state.counters["paints"] = paints.count;
}
BENCHMARK(BM_SettledQuestionnaireFor5s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenWidgetBenchmarks(argc, argv);
}
