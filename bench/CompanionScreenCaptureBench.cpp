// The local work of a turn's screen capture: grabbing two 2560x1440 displays, scaling them to 1280 pixels,
// JPEG at quality 80 and base64 for the request body, plus the longest stretch the main thread is kept busy.
// The X benchmarks need an X server with a 5120x1440 screen, best with a compositor as on a desktop, e.g.
//     Xvfb :71 -screen 0 5120x1440x24 -nolisten tcp &  DISPLAY=:71 xcompmgr &
//     DISPLAY=:71 bench_CompanionScreenCaptureBench

#include "companion/ClaudeAPI.h"
#include "companion/CompanionScreenCapture.h"
#include "core/Async.h"
#include "core/SystemScheduler.h"
#include "overlay/OverlayWindow.h"
#include "platform/DisplayProvider.h"
#include "platform/WindowConcealmentGate.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XcbWindowContents.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>
#include <QProcess>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr QSize displaySize(2560, 1440);

// Something like a desktop: gradients, panels and lines of text, so the encoder has edges to work on.
QImage desktopLikeImage(int seed)
{
    QImage image(displaySize, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, displaySize.width(), displaySize.height());
    gradient.setColorAt(0, QColor(20 + seed * 40, 60, 120));
    gradient.setColorAt(1, QColor(200, 180, 90 + seed * 30));
    painter.fillRect(image.rect(), gradient);
    for (int window = 0; window < 6; ++window) {
        const QRect frame(120 + window * 330, 90 + window * 160, 1100, 700);
        painter.fillRect(frame, QColor(245, 245, 245));
        painter.fillRect(frame.adjusted(0, 0, 0, -670), QColor(60, 60, 70));
        painter.setPen(Qt::black);
        for (int line = 0; line < 36; ++line) {
            painter.drawText(frame.x() + 16, frame.y() + 52 + line * 18,
                QStringLiteral("%1  the quick brown fox jumps over the lazy dog %2 { return value; }")
                    .arg(line)
                    .arg(window * 100 + seed));
        }
    }
    return image;
}

QByteArray jpeg(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(CompanionScreenCapture::jpegQuality);
    writer.write(image);
    return data;
}

// Scaling, encoding and base64 of two displays, as the worker and the request body do it.
void BM_ScaleEncodeTwoDisplays(benchmark::State &state)
{
    const QImage first = desktopLikeImage(0);
    const QImage second = desktopLikeImage(1);
    const QSize size = CompanionScreenCapture::screenshotSize(displaySize.width(), displaySize.height());
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const QImage *image : { &first, &second }) {
            const QByteArray encoded
                = jpeg(image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)).toBase64();
            bytes += encoded.size();
            benchmark::DoNotOptimize(encoded.constData());
        }
    }
    state.counters["base64_bytes"] = double(bytes);
}
BENCHMARK(BM_ScaleEncodeTwoDisplays)->Unit(benchmark::kMillisecond);

// The two halves of that work on one display, to see where the time goes.
void BM_ScaleOneDisplay(benchmark::State &state)
{
    const QImage image = desktopLikeImage(0);
    const QSize size = CompanionScreenCapture::screenshotSize(displaySize.width(), displaySize.height());
    for (auto _ : state) {
        const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}
BENCHMARK(BM_ScaleOneDisplay)->Unit(benchmark::kMillisecond);

void BM_EncodeOneDisplay(benchmark::State &state)
{
    const QSize size = CompanionScreenCapture::screenshotSize(displaySize.width(), displaySize.height());
    const QImage scaled = desktopLikeImage(0).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (auto _ : state) {
        const QByteArray encoded = jpeg(scaled);
        benchmark::DoNotOptimize(encoded.constData());
    }
}
BENCHMARK(BM_EncodeOneDisplay)->Unit(benchmark::kMillisecond);

// The value below which `fraction` of the sorted `values` lie.
double percentile(const std::vector<double> &sorted, double fraction)
{
    if (sorted.empty()) {
        return 0.0;
    }
    return sorted.at(std::min(sorted.size() - 1, size_t(fraction * double(sorted.size()))));
}

bool hasWideXScreen(benchmark::State &state)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("needs an X server");
        return false;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (screen.width() < 2 * displaySize.width() || screen.height() < displaySize.height()) {
        state.SkipWithError("needs a 5120x1440 X screen");
        return false;
    }
    return true;
}

// One session per iteration, as each turn opens one; the images die within the iteration, so the grabber's
// warm buffers are reused. The pictures are the size a turn sends.
void BM_X11GrabTwoDisplays(benchmark::State &state)
{
    if (!hasWideXScreen(state)) {
        return;
    }
    X11ScreenGrabber grabber;
    const QSize size = CompanionScreenCapture::screenshotSize(displaySize.width(), displaySize.height());
    for (auto _ : state) {
        if (state.range(0) == 0) {
            grabber.releaseWarmBuffers();
        }
        auto session = grabber.openSession();
        for (int i = 0; i < 2; ++i) {
            const QImage image = session->grabScaled(QRect(QPoint(i * displaySize.width(), 0), displaySize), size);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}
BENCHMARK(BM_X11GrabTwoDisplays)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Whether a compositing manager paints the screen; without one, the buddy's windows are shaped, as in the app.
bool compositorRuns()
{
    static const bool runs = X11CompositingDetector().isCompositingActive();
    return runs;
}

class TwoDisplays : public DisplayProvider
{
public:
    QList<DisplayDescription> displays() override
    {
        const QRect left(QPoint(0, 0), displaySize);
        const QRect right(QPoint(displaySize.width(), 0), displaySize);
        return { { QStringLiteral("1"), QRectF(left), 1.0, left }, { QStringLiteral("2"), QRectF(right), 1.0, right } };
    }
    QPointF cursorPosition() override { return { 3000, 700 }; }
};

// Something to photograph: a desktop-like picture over both displays, beneath everything else.
class DesktopWindow : public QWidget
{
public:
    DesktopWindow()
        : m_left(desktopLikeImage(0))
        , m_right(desktopLikeImage(1))
    {
        setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        setGeometry(0, 0, displaySize.width() * 2, displaySize.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_left);
        painter.drawImage(displaySize.width(), 0, m_right);
    }

private:
    QImage m_left;
    QImage m_right;
};

// The buddy on screen: an overlay window over each display (transparent but for the small blue glyph), naming the
// square it paints as the application's buddy does.
class BuddyGlyph : public QWidget
{
public:
    static constexpr QRect square { 1280, 696, 40, 48 };

protected:
    void showEvent(QShowEvent *) override
    {
        WindowConcealmentGate::shared().setPaintedPart(window()->winId(), [] { return square; });
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1F, 0xAF, 0xFF));
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygon({ QPoint(1300, 700), QPoint(1316, 740), QPoint(1284, 740) }));
    }
};

// The whole capture as a turn runs it, driven by the event loop, with the request body made from it as the turn
// does; also reports the longest time the main thread went without returning to its event loop. buddy = 1 shows
// the buddy's overlay windows, so they are left out (with a compositor, every picture is composed from the other
// windows; without, they are concealed and the wait for the repaint is part of the wall time);
// warm = 0 gives the grabber's connection and buffers back before every capture, as for the first turn after a
// pause; warm = 2 does the same but then runs the warm-up that the shortcut's press starts, on a worker while the
// main thread handles its events (untimed: it happens while the user speaks, but its main-thread part counts), as
// the first turn after a pause really goes.
void BM_CaptureAllScreens(benchmark::State &state)
{
    if (!hasWideXScreen(state)) {
        return;
    }
    TwoDisplays displays;
    auto grabber = std::make_shared<X11ScreenGrabber>();
    SystemScheduler scheduler;
    std::vector<std::unique_ptr<OverlayWindow>> overlays;
    if (state.range(0) == 1) {
        for (const DisplayDescription &display : displays.displays()) {
            auto window = std::make_unique<OverlayWindow>(nullptr, !compositorRuns(), scheduler);
            window->setGeometry(display.pixelRect);
            window->setContentView(new BuddyGlyph);
            window->orderFrontRegardless();
            overlays.push_back(std::move(window));
        }
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        QApplication::processEvents();
    }
    CompanionScreenCapture::warmUp(grabber);
    ClaudeAPI client(QStringLiteral("http://127.0.0.1:9/chat"), QStringLiteral("claude-sonnet-4-6"), {});

    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QElapsedTimer awakeSince;
    qint64 longestStretchNs = 0;
    const auto awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { awakeSince.start(); });
    const auto blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (awakeSince.isValid()) {
            longestStretchNs = std::max(longestStretchNs, awakeSince.nsecsElapsed());
            awakeSince.invalidate();
        }
    });

    qsizetype captured = 0;
    qsizetype bodyBytes = 0;
    std::vector<double> times;
    for (auto _ : state) {
        if (state.range(1) != 1) {
            state.PauseTiming();
            grabber->releaseWarmBuffers();
            if (state.range(1) == 2) {
                // On a worker, as the press starts it, while the main thread goes on with its events.
                CompanionScreenCapture::prepareForCapture(displays, grabber);
                QTimer tick;
                tick.start(2);
                while (QThreadPool::globalInstance()->activeThreadCount() > 0) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
                QCoreApplication::processEvents(); // what the worker handed back to the main thread
            }
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        bool finished = false;
        QObject context;
        spawn(&context, [&]() -> QCoro::Task<> {
            const QList<CompanionScreenCapture> captures
                = co_await CompanionScreenCapture::captureAllScreens(displays, grabber);
            captured = captures.size();
            if (!captures.isEmpty() && qEnvironmentVariableIsSet("PEMO_BENCH_DUMP")) {
                QImage::fromData(captures.first().imageData, "JPEG").save(qEnvironmentVariable("PEMO_BENCH_DUMP"));
            }
            QList<ClaudeAPI::Image> images;
            for (const CompanionScreenCapture &capture : captures) {
                images.append({ capture.imageData, capture.label });
            }
            const QByteArray body = client.requestBody(
                images, QStringLiteral("system prompt"), {}, QStringLiteral("where is the terminal?"), 320);
            bodyBytes = body.size();
            finished = true;
        });
        while (!finished) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QObject::disconnect(awake);
    QObject::disconnect(blocking);
    std::sort(times.begin(), times.end());
    state.counters["captures"] = double(captured);
    state.counters["body_kb"] = double(bodyBytes) / 1024.0;
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p90_ms"] = percentile(times, 0.9);
    state.counters["longest_main_thread_ms"] = double(longestStretchNs) / 1e6;
}
// Only the leaving out of the buddy's two overlay windows: with a compositor, every picture is composed from the
// other windows and nothing is concealed; without one, they are concealed until the screen beneath has been
// repainted, and put back at once. Reports the time of the call and how long the windows were concealed (from the
// call until they are back), over the rounds that concealed them; pictures = 1 plans the two displays' pictures, which
// are then taken as the windows come back while the server holds everyone else off: how long it is held (the
// restore, windows and pictures) is reported too.
void BM_LeaveOutTheBuddy(benchmark::State &state)
{
    if (!hasWideXScreen(state)) {
        return;
    }
    TwoDisplays displays;
    SystemScheduler scheduler;
    std::vector<std::unique_ptr<OverlayWindow>> overlays;
    QList<ConcealedWindow> ids;
    QList<GrabArea> pictures;
    for (const DisplayDescription &display : displays.displays()) {
        auto window = std::make_unique<OverlayWindow>(nullptr, !compositorRuns(), scheduler);
        window->setGeometry(display.pixelRect);
        window->setContentView(new BuddyGlyph);
        window->orderFrontRegardless();
        ids.append({ window->winId(), BuddyGlyph::square });
        overlays.push_back(std::move(window));
        if (state.range(0) == 1) {
            pictures.append({ display.pixelRect,
                CompanionScreenCapture::screenshotSize(display.frame.width(), display.frame.height()) });
        }
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        QApplication::processEvents();
    }
    X11ScreenGrabber grabber;
    grabber.warmUp(pictures);
    std::vector<double> calls;
    std::vector<double> concealed;
    std::vector<double> restores;
    for (auto _ : state) {
        auto session = grabber.openSession();
        QElapsedTimer timer;
        timer.start();
        const bool conceals = session->leaveOutWindows(ids, pictures);
        calls.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (conceals) {
            session->waitForRepaint(
                CompanionScreenCapture::repaintWaitLimit, CompanionScreenCapture::unseenRepaintWaitLimit);
            const qint64 restoring = timer.nsecsElapsed();
            session->restoreWindows();
            concealed.push_back(double(timer.nsecsElapsed()) / 1e6);
            restores.push_back(double(timer.nsecsElapsed() - restoring) / 1e6);
        }
        state.PauseTiming();
        session.reset();
        // The screen settles before the next round.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 300) {
            QApplication::processEvents();
        }
        state.ResumeTiming();
    }
    std::sort(calls.begin(), calls.end());
    std::sort(concealed.begin(), concealed.end());
    std::sort(restores.begin(), restores.end());
    state.counters["compositor"] = compositorRuns() ? 1 : 0;
    state.counters["median_call_ms"] = percentile(calls, 0.5);
    state.counters["concealing_rounds"] = double(concealed.size());
    state.counters["median_concealed_ms"] = percentile(concealed, 0.5);
    state.counters["p90_concealed_ms"] = percentile(concealed, 0.9);
    state.counters["longest_concealed_ms"] = concealed.empty() ? 0.0 : concealed.back();
    state.counters["median_restore_ms"] = percentile(restores, 0.5);
    state.counters["longest_restore_ms"] = restores.empty() ? 0.0 : restores.back();
}
BENCHMARK(BM_LeaveOutTheBuddy)->ArgName("pictures")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_CaptureAllScreens)
    ->ArgNames({ "buddy", "warm" })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 0, 2 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 1, 2 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--show-desktop") == 0) {
        QApplication application(argc, argv);
        DesktopWindow desktop;
        desktop.show();
        return QApplication::exec();
    }
    benchmark::Initialize(&argc, argv);
    // Our windows send their contents as the application's do.
    auto windowContents = std::make_unique<XcbWindowContentsOverTheConnection>();
    QApplication application(argc, argv);
    windowContents.reset();
    // Something to photograph, shown by another program, as our own windows are left out of the pictures.
    QProcess desktop;
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        desktop.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--show-desktop") });
        QElapsedTimer waiting;
        waiting.start();
        X11ScreenGrabber probe;
        while (waiting.elapsed() < 30000
            && probe.openSession()->grab(QRect(0, 0, 64, 64)).pixelColor(32, 32) == QColor(Qt::black)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    desktop.kill();
    desktop.waitForFinished();
    benchmark::Shutdown();
    return 0;
}
