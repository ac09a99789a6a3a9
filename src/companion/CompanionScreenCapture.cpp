#include "companion/CompanionScreenCapture.h"

#include "companion/CompanionScreenCaptureError.h"
#include "core/Log.h"
#include "platform/DisplayProvider.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowConcealmentGate.h"

#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <turbojpeg.h>
#include <utility>

namespace {

// Half-open, as everywhere on the desktop: the right and bottom edges belong to the neighbour.
bool frameContains(const QRectF &frame, const QPointF &point)
{
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
        && point.y() < frame.bottom();
}

// Our top-level windows that are on screen now: the cursor buddy, the reply card, the panels; with the part the
// buddy's overlays paint, where they say.
QList<ConcealedWindow> visibleOwnWindows()
{
    const WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    QList<ConcealedWindow> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->handle() != nullptr) {
            windows.append({ window->winId(), gate.paintedPart(window->winId()) });
        }
    }
    return windows;
}

QList<quintptr> windowIds(const QList<ConcealedWindow> &windows)
{
    QList<quintptr> ids;
    for (const ConcealedWindow &window : windows) {
        ids.append(window.id);
    }
    return ids;
}

struct CompressorDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};

// Baseline JPEG with 4:2:0 chroma, as the encoder Qt ships writes at this quality.
QByteArray encodeJpeg(const QImage &image)
{
    if (image.isNull()) {
        return {};
    }
    const QImage pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    // Each 32-bit pixel 0xAARRGGBB, in memory order.
    const int format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
    const std::unique_ptr<void, CompressorDeleter> compressor(tjInitCompress());
    if (!compressor) {
        return {};
    }
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int failed
        = tjCompress2(compressor.get(), pixels.constBits(), pixels.width(), static_cast<int>(pixels.bytesPerLine()),
            pixels.height(), format, &jpeg, &size, TJSAMP_420, CompanionScreenCapture::jpegQuality, 0);
    QByteArray data;
    if (failed == 0) {
        data = QByteArray(reinterpret_cast<const char *>(jpeg), static_cast<qsizetype>(size));
    }
    tjFree(jpeg);
    return data;
}

struct PlannedDisplay {
    DisplayDescription display;
    QSize outputSize;
};

struct EncodedDisplay {
    QByteArray jpeg;
    QSize size;
};

EncodedDisplay scaleAndEncode(const QImage &grabbed, QSize size)
{
    if (grabbed.isNull()) {
        return {};
    }
    const QImage scaled
        = grabbed.size() == size ? grabbed : grabbed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return { encodeJpeg(scaled), scaled.size() };
}

// Everything the worker steps share. Held by shared pointer so that a worker step still running when the
// awaiting coroutine is gone finds its state intact.
struct CaptureJob {
    std::shared_ptr<ScreenGrabber> grabber;
    std::unique_ptr<ScreenGrabSession> session;
    QList<PlannedDisplay> planned;
    QList<EncodedDisplay> encoded;
    std::exception_ptr error;
    // The session is ending in the background, which lets the gate go when done.
    bool restoring = false;
};

// Opens the session and has it leave our windows out of the displays' pictures. Where they have to be concealed for
// that, waits for the screen beneath them to be repainted and has them put back at once, the pictures taken as they
// go. True when the grabber cannot see the repaint: the caller then waits the whole limit, and has the windows put
// back, before grabbing.
bool leaveOutStep(CaptureJob &job, const QList<ConcealedWindow> &ownWindows)
{
    try {
        job.session = job.grabber->openSession();
        QList<GrabArea> areas;
        for (const PlannedDisplay &planned : std::as_const(job.planned)) {
            areas.append({ planned.display.pixelRect, planned.outputSize });
        }
        if (!job.session->leaveOutWindows(ownWindows, areas)) {
            return false;
        }
        if (!job.session->waitForRepaint(
                CompanionScreenCapture::repaintWaitLimit, CompanionScreenCapture::unseenRepaintWaitLimit)) {
            return true;
        }
        job.session->restoreWindows();
        return false;
    } catch (...) {
        job.error = std::current_exception();
        job.session.reset();
        return false;
    }
}

// Ends the session on a worker of its own and then lets the next capture have our windows: the turn goes on with
// its pictures meanwhile.
void endInTheBackground(std::unique_ptr<ScreenGrabSession> session)
{
    std::shared_ptr<ScreenGrabSession> restoring(std::move(session));
    QThreadPool::globalInstance()->start([restoring]() mutable {
        restoring.reset();
        WindowConcealmentGate *gate = &WindowConcealmentGate::shared();
        QMetaObject::invokeMethod(
            gate, [gate] { gate->release(); }, Qt::QueuedConnection);
    });
}

// Grabs every display one after another, ends the session, then scales and encodes the displays side by side,
// each worker dropping its full-size pixels when done. True when the session is ending in the background (and the
// gate is let go from there).
bool grabAndEncodeStep(CaptureJob &job)
{
    QList<QImage> grabbed;
    try {
        for (const PlannedDisplay &planned : std::as_const(job.planned)) {
            grabbed.append(job.session->grabScaled(planned.display.pixelRect, planned.outputSize));
        }
    } catch (...) {
        job.error = std::current_exception();
        job.session.reset();
        return false;
    }
    endInTheBackground(std::move(job.session));
    QList<QFuture<EncodedDisplay>> others;
    for (qsizetype i = 1; i < grabbed.size(); ++i) {
        others.append(
            QtConcurrent::run(scaleAndEncode, std::exchange(grabbed[i], QImage()), job.planned.at(i).outputSize));
    }
    job.encoded.append(scaleAndEncode(std::exchange(grabbed[0], QImage()), job.planned.at(0).outputSize));
    for (QFuture<EncodedDisplay> &other : others) {
        job.encoded.append(other.result());
    }
    return true;
}

// Our windows belong to one capture at a time; the hold ends when the capture is done with them, however it ends.
class ConcealmentHold
{
public:
    ConcealmentHold() = default;
    ConcealmentHold(const ConcealmentHold &) = delete;
    ConcealmentHold &operator=(const ConcealmentHold &) = delete;
    ~ConcealmentHold() { release(); }

    void taken() { m_held = true; }
    // Someone else lets the gate go now.
    void handedOver() { m_held = false; }
    void release()
    {
        if (std::exchange(m_held, false)) {
            WindowConcealmentGate::shared().release();
        }
    }

private:
    bool m_held = false;
};

// Buffers are given back `after` their last use, unless another use came meanwhile.
void releaseWarmBuffersLater(
    Scheduler &scheduler, const std::shared_ptr<ScreenGrabber> &grabber, std::chrono::milliseconds after)
{
    const quint64 sessions = grabber->sessionCount();
    scheduler.schedule(after, nullptr, [weak = std::weak_ptr<ScreenGrabber>(grabber), sessions] {
        const std::shared_ptr<ScreenGrabber> current = weak.lock();
        if (current && current->sessionCount() == sessions) {
            // Closing the connection and unmapping tens of megabytes is no work for the main thread.
            QThreadPool::globalInstance()->start([current] { current->releaseWarmBuffers(); });
        }
    });
}

} // namespace

QSize CompanionScreenCapture::screenshotSize(double width, double height)
{
    const double aspect = width / height;
    const auto whole = [](double value) {
        // Degenerate frames still give a drawable image instead of an undefined conversion.
        if (!std::isfinite(value)) {
            return 1;
        }
        return static_cast<int>(std::clamp(std::trunc(value), 1.0, double(longerSideInPixels)));
    };
    if (width < height) {
        return { whole(aspect * longerSideInPixels), longerSideInPixels };
    }
    return { longerSideInPixels, whole(longerSideInPixels / aspect) };
}

QString CompanionScreenCapture::makeLabel(qsizetype position, qsizetype count, bool isCursorScreen)
{
    if (count == 1) {
        return QStringLiteral("user's screen (cursor is here)");
    }
    const QString suffix = isCursorScreen ? QStringLiteral("cursor is on this screen (primary focus)")
                                          : QStringLiteral("secondary screen");
    return QStringLiteral("screen %1 of %2 \u2014 %3").arg(position).arg(count).arg(suffix);
}

QCoro::Task<QList<CompanionScreenCapture>> CompanionScreenCapture::captureAllScreens(
    DisplayProvider &displays, std::shared_ptr<ScreenGrabber> grabber, Scheduler &scheduler)
{
    QList<DisplayDescription> listed = displays.displays();
    if (listed.isEmpty()) {
        throw CompanionScreenCaptureError(
            CompanionScreenCaptureError::noDisplayAvailable, QStringLiteral("No display available for capture"));
    }
    const QPointF mouse = displays.cursorPosition();

    std::stable_sort(listed.begin(), listed.end(), [&mouse](const DisplayDescription &a, const DisplayDescription &b) {
        return frameContains(a.frame, mouse) && !frameContains(b.frame, mouse);
    });

    // A capture started as the keys went up may outlive the companion that asked for it, and its scheduler.
    const QPointer<Scheduler> schedulerAlive(&scheduler);
    auto job = std::make_shared<CaptureJob>();
    job->grabber = std::move(grabber);
    for (const DisplayDescription &display : listed) {
        job->planned.append({ display, screenshotSize(display.frame.width(), display.frame.height()) });
    }

    // Our windows are read once this capture has them to itself; another capture may still be putting them back.
    ConcealmentHold hold;
    auto acquiring = WindowConcealmentGate::shared().acquire();
    co_await std::move(acquiring);
    hold.taken();
    const QList<ConcealedWindow> ownWindows = visibleOwnWindows();
    WindowConcealmentGate::shared().holdWindows(windowIds(ownWindows));
    // Our windows stay on the screen, or are concealed for a moment only: one worker step does it all; only a blind
    // wait for a repaint comes back to the scheduler.
    QFuture<bool> capturing = QtConcurrent::run([job, ownWindows] {
        const bool needsBlindWait = leaveOutStep(*job, ownWindows);
        if (!needsBlindWait && !job->error) {
            job->restoring = grabAndEncodeStep(*job);
        }
        return needsBlindWait;
    });
    const bool needsBlindWait = co_await capturing;
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    if (needsBlindWait) {
        if (schedulerAlive) {
            co_await scheduler.sleep(repaintWaitLimit);
        }
        QFuture<void> grabbing = QtConcurrent::run([job] {
            job->session->restoreWindows();
            job->restoring = grabAndEncodeStep(*job);
        });
        co_await grabbing;
    }
    if (job->restoring) {
        hold.handedOver();
    }
    hold.release();
    // Megabytes the idle process does not need: the next press warms them up again while the user speaks.
    if (schedulerAlive) {
        releaseWarmBuffersLater(scheduler, job->grabber, std::chrono::milliseconds(0));
    } else {
        QThreadPool::globalInstance()->start([grabber = job->grabber] { grabber->releaseWarmBuffers(); });
    }
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    const QList<EncodedDisplay> &encodedDisplays = job->encoded;

    QList<CompanionScreenCapture> captures;
    const qsizetype count = job->planned.size();
    for (qsizetype i = 0; i < count; ++i) {
        const EncodedDisplay &encoded = encodedDisplays.at(i);
        if (encoded.jpeg.isEmpty()) {
            continue; // an image that cannot be encoded is left out; the others keep their numbers
        }
        const DisplayDescription &display = job->planned.at(i).display;
        CompanionScreenCapture capture;
        capture.displayID = display.displayID;
        capture.imageData = encoded.jpeg;
        capture.isCursorScreen = frameContains(display.frame, mouse);
        capture.label = makeLabel(i + 1, count, capture.isCursorScreen);
        capture.displayScale = display.scale;
        capture.displayWidthInPoints = static_cast<int>(display.frame.width());
        capture.displayHeightInPoints = static_cast<int>(display.frame.height());
        capture.displayFrame = display.frame;
        capture.screenshotWidthInPixels = encoded.size.width();
        capture.screenshotHeightInPixels = encoded.size.height();
        captures.append(std::move(capture));
    }
    if (captures.isEmpty()) {
        throw CompanionScreenCaptureError(
            CompanionScreenCaptureError::noScreenCaptured, QStringLiteral("Failed to capture any screen"));
    }
    Log::info(QStringLiteral("📸 Screen capture: %1 of %2 display(s) ready").arg(captures.size()).arg(count));
    co_return captures;
}

void CompanionScreenCapture::warmUp(std::shared_ptr<ScreenGrabber> grabber)
{
    // As many workers as displays are usually encoded side by side; each starts its thread once.
    for (int worker = 0; worker < 2; ++worker) {
        QThreadPool::globalInstance()->start([] {
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(Qt::gray);
            encodeJpeg(image);
        });
    }
    QThreadPool::globalInstance()->start([grabber = std::move(grabber)] {
        if (grabber) {
            grabber->warmUp({});
        }
    });
}

void CompanionScreenCapture::prepareForCapture(
    DisplayProvider &displays, std::shared_ptr<ScreenGrabber> grabber, Scheduler &scheduler)
{
    if (!grabber) {
        return;
    }
    QList<GrabArea> areas;
    for (const DisplayDescription &display : displays.displays()) {
        areas.append({ display.pixelRect, screenshotSize(display.frame.width(), display.frame.height()) });
    }
    QThreadPool::globalInstance()->start([grabber, areas, scheduler = QPointer<Scheduler>(&scheduler)] {
        grabber->warmUp(areas);
        // Planned after the warm-up has counted as a use.
        QMetaObject::invokeMethod(
            scheduler.data(),
            [grabber, scheduler] {
                if (scheduler) {
                    releaseWarmBuffersLater(*scheduler, grabber, CompanionScreenCapture::warmBufferLifetime);
                }
            },
            Qt::QueuedConnection);
    });
}

QPointF CompanionScreenCapture::globalScreenPoint(double pixelX, double pixelY) const
{
    const double width = std::max(1.0, double(screenshotWidthInPixels));
    const double height = std::max(1.0, double(screenshotHeightInPixels));
    const double x = std::isnan(pixelX) ? 0.0 : std::clamp(pixelX, 0.0, width);
    const double y = std::isnan(pixelY) ? 0.0 : std::clamp(pixelY, 0.0, height);
    // The image and the desktop both grow downwards here, so the pixel scales straight onto the frame.
    return { displayFrame.left() + (displayWidthInPoints / width) * x,
        displayFrame.top() + (displayHeightInPoints / height) * y };
}
