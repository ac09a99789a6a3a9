// Cost of drawing the cursor buddy: one repaint of each glyph's dirty rectangle, and one whole frame (pointer
// tick, model update, view refresh, paint) with the pointer moving, on the offscreen platform.

#include "BenchCompanion.h"
#include "BenchMain.h"
#include "overlay/BlueCursorView.h"
#include "overlay/BlueCursorViewModel.h"
#include "overlay/CursorBuddyOverlayModel.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "platform/PointerLocation.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <map>

namespace {

// Virtual time that the benchmark moves on; due timers fire in order.
class SteppedScheduler final : public Scheduler
{
public:
    Duration monotonicNow() const override { return m_now; }
    QDateTime currentDateTime() const override { return {}; }
    TimerId schedule(Duration delay, QObject *, std::function<void()> callback) override
    {
        return add(delay, Duration(0), std::move(callback));
    }
    TimerId scheduleRepeating(Duration interval, QObject *, std::function<void()> callback) override
    {
        return add(interval, interval, std::move(callback));
    }
    void cancel(TimerId id) override { m_timers.erase(id); }
    bool isScheduled(TimerId id) const override { return m_timers.count(id) != 0; }

    void advance(Duration step)
    {
        const Duration end = m_now + step;
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == m_timers.end()) {
                break;
            }
            m_now = next->second.due;
            const auto callback = next->second.callback;
            if (next->second.interval.count() > 0) {
                next->second.due += next->second.interval;
            } else {
                m_timers.erase(next);
            }
            callback();
        }
        m_now = end;
    }

private:
    struct Timer {
        Duration due;
        Duration interval;
        std::function<void()> callback;
    };
    TimerId add(Duration delay, Duration interval, std::function<void()> callback)
    {
        m_timers.emplace(m_next, Timer { m_now + delay, interval, std::move(callback) });
        return m_next++;
    }
    Duration m_now { 0 };
    TimerId m_next = 1;
    std::map<TimerId, Timer> m_timers;
};

class MovablePointer final : public PointerLocation
{
public:
    QPointF position() const override { return current; }
    QPointF current { 700, 500 };
};

struct Scene {
    SteppedScheduler scheduler;
    MovablePointer pointer;
    BenchCompanion companion { 0.2 };
    PointerSampler sampler { pointer, scheduler };
    CursorBuddyOverlayModel overlay { { QRectF(0, 0, 2560, 1440) }, false, false, companion, sampler, scheduler,
        RandomSource::system() };
    BlueCursorView view { *overlay.buddies().at(0), companion, scheduler };
    QImage target { 2560, 1440, QImage::Format_ARGB32_Premultiplied };

    explicit Scene(CompanionVoiceState state)
    {
        target.fill(Qt::transparent);
        view.show();
        overlay.appear();
        companion.setState(state);
        scheduler.advance(Scheduler::Duration(1000));
        QApplication::processEvents();
    }
    // Paints what a dirty rectangle around the buddy holds, as a repaint of one frame does.
    void paintBuddy()
    {
        const QRect dirty = QRectF(view.drawnCursorPosition() - QPointF(40, 40), QSizeF(80, 80)).toAlignedRect();
        view.render(&target, dirty.topLeft(), QRegion(dirty), QWidget::DrawChildren);
    }
};

void paintGlyph(benchmark::State &state, CompanionVoiceState voiceState)
{
    Scene scene(voiceState);
    for (auto _ : state) {
        scene.scheduler.advance(Scheduler::Duration(16));
        scene.paintBuddy();
    }
}

void BM_PaintIcon(benchmark::State &state)
{
    paintGlyph(state, CompanionVoiceState::idle);
}
void BM_PaintConnectingAnimation(benchmark::State &state)
{
    paintGlyph(state, CompanionVoiceState::connecting);
}
void BM_PaintWaveform(benchmark::State &state)
{
    paintGlyph(state, CompanionVoiceState::listening);
}
void BM_PaintSpinner(benchmark::State &state)
{
    paintGlyph(state, CompanionVoiceState::processing);
}

// One 16 ms step with the pointer moving: sampler tick, model, spring, dirty rectangles and the repaint.
void BM_FrameWithPointerMoving(benchmark::State &state)
{
    Scene scene(CompanionVoiceState::idle);
    double x = 200;
    for (auto _ : state) {
        x = x > 2400 ? 200 : x + 6;
        scene.pointer.current = QPointF(x, 500);
        scene.scheduler.advance(Scheduler::Duration(16));
        QApplication::processEvents();
    }
}

// One 16 ms step with the pointer still. Virtual time runs on far past the 60 s of stillness, so this is
// mostly the bored animation looping (a new picture 15 times a second); before that nothing is drawn at all.
void BM_FrameWithPointerStillAndBored(benchmark::State &state)
{
    Scene scene(CompanionVoiceState::idle);
    for (auto _ : state) {
        scene.scheduler.advance(Scheduler::Duration(16));
        QApplication::processEvents();
    }
    state.counters["bored"] = scene.overlay.buddies().at(0)->showBored() ? 1 : 0;
}

} // namespace

BENCHMARK(BM_PaintIcon);
BENCHMARK(BM_PaintConnectingAnimation);
BENCHMARK(BM_PaintWaveform);
BENCHMARK(BM_PaintSpinner);
BENCHMARK(BM_FrameWithPointerMoving);
BENCHMARK(BM_FrameWithPointerStillAndBored);

int main(int argc, char **argv)
{
    return runOffscreenWidgetBenchmarks(argc, argv);
}
