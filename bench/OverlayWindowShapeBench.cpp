// Cost of keeping a shaped overlay window's shape in step with a moving buddy (the fallback used when no
// compositing manager runs): one frame is a repaint of the old and new glyph area plus the shape update.

#include "core/SystemScheduler.h"
#include "overlay/OverlayWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

class MovingGlyph : public QWidget
{
public:
    QRect glyph { 100, 100, 24, 24 };
    qint64 paints = 0;

    void step()
    {
        const QRect old = glyph;
        glyph.translate(glyph.x() > 600 ? -500 : 1, 0);
        update(old | glyph);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1F, 0xAF, 0xFF));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(glyph);
    }
};

void BM_ShapedOverlayFrame(benchmark::State &state)
{
    SystemScheduler scheduler;
    OverlayWindow window(QGuiApplication::primaryScreen(), true, scheduler);
    auto *content = new MovingGlyph;
    window.setContentView(content);
    window.orderFrontRegardless();
    QElapsedTimer settle;
    settle.start();
    while (window.shapeRegion().isEmpty() && settle.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (window.shapeRegion().isEmpty()) {
        state.SkipWithError("the window was never painted");
        return;
    }
    // Frames are paced by the platform's update throttle: wall time includes that wait, CPU time is the work.
    auto caughtUp = [&] {
        return std::abs(window.shapeRegion().boundingRect().center().x() - content->glyph.center().x()) <= 1;
    };
    // Wakes the blocked event loop should the platform deliver nothing else.
    QTimer heartbeat;
    heartbeat.start(5);
    for (auto _ : state) {
        content->step();
        while (!caughtUp()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    state.counters["paints"] = double(content->paints);
}

BENCHMARK(BM_ShapedOverlayFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform cannot apply masks and says so on every frame.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
