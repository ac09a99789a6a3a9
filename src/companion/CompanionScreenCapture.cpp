#include "companion/CompanionScreenCapture.h"

#include "companion/CompanionScreenCaptureError.h"
#include "platform/DisplayProvider.h"
#include "platform/ScreenGrabber.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace {

// Half-open, as everywhere on the desktop: the right and bottom edges belong to the neighbour.
bool frameContains(const QRectF &frame, const QPointF &point)
{
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
        && point.y() < frame.bottom();
}

// Native ids of our top-level windows that are on screen now: the cursor buddy, the reply card, the panels.
QList<quintptr> visibleOwnWindows()
{
    QList<quintptr> ids;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->handle() != nullptr) {
            ids.append(window->winId());
        }
    }
    return ids;
}

QByteArray encodeJpeg(const QImage &image)
{
    if (image.isNull()) {
        return {};
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(CompanionScreenCapture::jpegQuality);
    if (!writer.write(image)) {
        return {};
    }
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

// Everything the worker steps share. Held by shared pointer so that a worker step still running when the
// awaiting coroutine is gone finds its state intact.
struct CaptureJob {
    std::shared_ptr<ScreenGrabber> grabber;
    std::unique_ptr<ScreenGrabSession> session;
    QList<PlannedDisplay> planned;
    QList<QImage> grabbed;
    std::exception_ptr error;
};

// Opens the session and conceals our windows. True when the screen needs a moment to repaint.
bool concealStep(CaptureJob &job, const QList<quintptr> &ownWindows)
{
    try {
        job.session = job.grabber->openSession();
        return job.session->concealWindows(ownWindows);
    } catch (...) {
        job.error = std::current_exception();
        job.session.reset();
        return false;
    }
}

// Grabs every display one after another, then puts our windows back at once.
void grabStep(CaptureJob &job)
{
    try {
        for (const PlannedDisplay &planned : job.planned) {
            job.grabbed.append(job.session->grab(planned.display.pixelRect));
        }
    } catch (...) {
        job.error = std::current_exception();
        job.grabbed.clear();
    }
    job.session.reset();
}

EncodedDisplay scaleAndEncode(const QImage &grabbed, QSize size)
{
    if (grabbed.isNull()) {
        return {};
    }
    const QImage scaled
        = grabbed.size() == size ? grabbed : grabbed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return { encodeJpeg(scaled), scaled.size() };
}

// Buffers stay warm for the next turn of a conversation and are given back once captures pause.
void releaseWarmBuffersLater(Scheduler &scheduler, const std::shared_ptr<ScreenGrabber> &grabber)
{
    const quint64 sessions = grabber->sessionCount();
    scheduler.schedule(
        CompanionScreenCapture::warmBufferLifetime, nullptr, [weak = std::weak_ptr<ScreenGrabber>(grabber), sessions] {
            const std::shared_ptr<ScreenGrabber> current = weak.lock();
            if (current && current->sessionCount() == sessions) {
                current->releaseWarmBuffers();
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
    const QList<quintptr> ownWindows = visibleOwnWindows();

    std::stable_sort(listed.begin(), listed.end(), [&mouse](const DisplayDescription &a, const DisplayDescription &b) {
        return frameContains(a.frame, mouse) && !frameContains(b.frame, mouse);
    });

    auto job = std::make_shared<CaptureJob>();
    job->grabber = std::move(grabber);
    for (const DisplayDescription &display : listed) {
        job->planned.append({ display, screenshotSize(display.frame.width(), display.frame.height()) });
    }

    QFuture<bool> concealing = QtConcurrent::run([job, ownWindows] { return concealStep(*job, ownWindows); });
    const bool concealed = co_await concealing;
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    if (concealed) {
        co_await scheduler.sleep(concealSettleDelay);
    }
    QFuture<void> grabbing = QtConcurrent::run([job] { grabStep(*job); });
    co_await grabbing;
    releaseWarmBuffersLater(scheduler, job->grabber);
    if (job->error) {
        std::rethrow_exception(job->error);
    }

    // The displays are scaled and encoded side by side; each worker drops its full-size pixels when done.
    QList<QFuture<EncodedDisplay>> encoding;
    for (qsizetype i = 0; i < job->planned.size(); ++i) {
        encoding.append(
            QtConcurrent::run(scaleAndEncode, std::exchange(job->grabbed[i], QImage()), job->planned.at(i).outputSize));
    }
    QList<EncodedDisplay> encodedDisplays;
    for (QFuture<EncodedDisplay> &future : encoding) {
        encodedDisplays.append(co_await future);
    }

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
    co_return captures;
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
