// Capturing every display through doubles (order, labels, sizes, our windows, failures) and the mapping of
// screenshot pixels to desktop points.

#include "companion/CompanionScreenCapture.h"

#include "companion/CompanionScreenCaptureError.h"
#include "core/Async.h"
#include "platform/WindowConcealmentGate.h"
#include "support/FakeDisplayProvider.h"
#include "support/FakeScreenGrabber.h"
#include "support/VirtualScheduler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// finished is set whether the capture returns or throws; on a throw error holds the exception and
// captures stays empty.
struct CaptureOutcome {
    bool finished = false;
    QList<CompanionScreenCapture> captures;
    std::exception_ptr error;
};

// Runs one capture to its end, driving virtual time while the worker steps run on real threads.
CaptureOutcome capture(DisplayProvider &displays, const std::shared_ptr<ScreenGrabber> &grabber,
    VirtualScheduler &scheduler, const std::function<void()> &whileSettling = {})
{
    CaptureOutcome outcome;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> {
        try {
            outcome.captures = co_await CompanionScreenCapture::captureAllScreens(displays, grabber, scheduler);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.finished = true;
    });
    // Virtual time moves only for the repaint wait, once, so other timers stay where the test put them.
    const std::size_t timersBefore = scheduler.scheduledCount();
    bool settled = false;
    QElapsedTimer guard;
    guard.start();
    // A 20-second real-time guard keeps a stuck capture from hanging the test; the EXPECT below
    // reports it.
    while (!outcome.finished && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!settled && scheduler.scheduledCount() > timersBefore) {
            settled = true;
            // Runs before the advance, so the callback sees the state while the capture is still
            // waiting.
            if (whileSettling) {
                whileSettling();
            }
            scheduler.advance(CompanionScreenCapture::repaintWaitLimit);
        }
    }
    EXPECT_TRUE(outcome.finished);
    // Our windows are put back in the background; the capture lets go of them once that is done.
    while (WindowConcealmentGate::shared().isHeld() && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_FALSE(WindowConcealmentGate::shared().isHeld());
    return outcome;
}

// Decodes the capture's JPEG bytes back to pixels for colour and size checks.
QImage decoded(const CompanionScreenCapture &capture)
{
    return QImage::fromData(capture.imageData, "JPEG");
}

// A desktop with a distinct colour on each 960-pixel half, so each display's image shows where it was read.
QImage twoColourDesktop()
{
    // Red everywhere, then columns 960 to 1919 of every row painted blue.
    QImage desktop(1920, 1080, QImage::Format_RGB32);
    desktop.fill(QColor(200, 30, 30));
    for (int y = 0; y < desktop.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(desktop.scanLine(y));
        for (int x = 960; x < desktop.width(); ++x) {
            line[x] = qRgb(30, 30, 200);
        }
    }
    return desktop;
}

// Only the centre pixel is read; red (200, 30, 30) fails and blue (30, 30, 200) passes, with room
// for JPEG colour drift.
bool isMostlyBlue(const QImage &image)
{
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return centre.blue() > 150 && centre.red() < 80;
}

TEST(CompanionScreenCaptureTest, DisplayUnderTheMouseComesFirstWithItsLabel)
{
    VirtualScheduler scheduler;
    // The mouse at (1500, 300) lies on the right half, the display listed second, so it is
    // captured first.
    FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), QPointF(1500, 300));
    auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());

    const CaptureOutcome outcome = capture(displays, grabber, scheduler);
    ASSERT_FALSE(outcome.error);
    ASSERT_EQ(outcome.captures.size(), 2);

    const CompanionScreenCapture &first = outcome.captures.at(0);
    EXPECT_EQ(first.displayID, u"102"_s);
    EXPECT_TRUE(first.isCursorScreen);
    EXPECT_EQ(first.label, u"screen 1 of 2 — cursor is on this screen (primary focus)"_s);
    EXPECT_EQ(first.displayFrame, QRectF(960, 0, 960, 1080));
    EXPECT_EQ(first.displayWidthInPoints, 960);
    EXPECT_EQ(first.displayHeightInPoints, 1080);
    EXPECT_EQ(first.displayScale, 1.0);
    EXPECT_EQ(first.screenshotWidthInPixels, 1137); // portrait half: 960 / 1080 x 1280, truncated
    // The height of 1080 is the longer side, so it becomes 1280.
    EXPECT_EQ(first.screenshotHeightInPixels, 1280);
    EXPECT_TRUE(isMostlyBlue(decoded(first)));

    const CompanionScreenCapture &second = outcome.captures.at(1);
    EXPECT_EQ(second.displayID, u"101"_s);
    EXPECT_FALSE(second.isCursorScreen);
    EXPECT_EQ(second.label, u"screen 2 of 2 — secondary screen"_s);
    EXPECT_FALSE(isMostlyBlue(decoded(second)));

    for (const CompanionScreenCapture &c : outcome.captures) {
        const QImage image = decoded(c);
        EXPECT_EQ(image.size(), QSize(c.screenshotWidthInPixels, c.screenshotHeightInPixels));
    }
    // The grabber read the right half first, matching the order of the captures.
    EXPECT_EQ(grabber->grabbedRects(), (QList<QRect> { QRect(960, 0, 960, 1080), QRect(0, 0, 960, 1080) }));
}

TEST(CompanionScreenCaptureTest, ListedOrderStaysWhenTheMouseIsOnNoDisplay)
{
    VirtualScheduler scheduler;
    // The mouse on the shared edge belongs to the right display; far away it belongs to none.
    const struct {
        QPointF mouse;
        QStringList order;
        QList<bool> cursorFlags;
    } cases[] = {
        { QPointF(960, 10), { u"102"_s, u"101"_s }, { true, false } },
        { QPointF(959.5, 10), { u"101"_s, u"102"_s }, { true, false } },
        { QPointF(5000, 5000), { u"101"_s, u"102"_s }, { false, false } },
    };
    // x = 960 is the right display's left edge and counts as on it; 959.5 is still on the left
    // one; (5000, 5000) is on neither, so the listed order holds and no capture is flagged.
    for (const auto &c : cases) {
        FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), c.mouse);
        const CaptureOutcome outcome
            = capture(displays, std::make_shared<FakeScreenGrabber>(twoColourDesktop()), scheduler);
        ASSERT_EQ(outcome.captures.size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            EXPECT_EQ(outcome.captures.at(i).displayID, c.order.at(i));
            EXPECT_EQ(outcome.captures.at(i).isCursorScreen, c.cursorFlags.at(i));
            EXPECT_TRUE(outcome.captures.at(i).label.endsWith(
                c.cursorFlags.at(i) ? u"(primary focus)"_s : u"secondary screen"_s));
        }
    }
}

TEST(CompanionScreenCaptureTest, SingleDisplayIsTheUsersScreenWhereverTheMouseIs)
{
    VirtualScheduler scheduler;
    const QRect screen(0, 0, 1920, 1080);
    // A fractional frame with scale 2: points truncate to 1512 x 982, and 982 / 1512 x 1280 =
    // 831.3 gives a height of 831. The mouse at (-10, -10) is off the display, so isCursorScreen
    // is false although the label still says the cursor is here.
    FakeDisplayProvider displays({ { u"7"_s, QRectF(0, 0, 1512.5, 982.9), 2.0, screen } }, QPointF(-10, -10));
    const CaptureOutcome outcome
        = capture(displays, std::make_shared<FakeScreenGrabber>(twoColourDesktop()), scheduler);
    ASSERT_EQ(outcome.captures.size(), 1);
    const CompanionScreenCapture &only = outcome.captures.front();
    EXPECT_EQ(only.label, u"user's screen (cursor is here)"_s);
    EXPECT_FALSE(only.isCursorScreen);
    EXPECT_EQ(only.displayScale, 2.0);
    EXPECT_EQ(only.displayWidthInPoints, 1512);
    EXPECT_EQ(only.displayHeightInPoints, 982);
    EXPECT_EQ(QSize(only.screenshotWidthInPixels, only.screenshotHeightInPixels), QSize(1280, 831));
}

TEST(CompanionScreenCaptureTest, ImageSizeKeepsTheLongerSideAt1280)
{
    const struct {
        double width, height;
        QSize expected;
    } cases[] = {
        { 1080, 1920, { 720, 1280 } },
        { 2560, 1440, { 1280, 720 } },
        { 1024, 768, { 1280, 960 } },
        { 3440, 1440, { 1280, 535 } },
        { 1512, 982, { 1280, 831 } },
        { 800, 800, { 1280, 1280 } },
    };
    // The longer side becomes 1280 and the other scales with it, truncated: 1440 / 3440 x 1280 =
    // 535.8 gives 535. Smaller displays are scaled up, as 1024 x 768 to 1280 x 960.
    for (const auto &c : cases) {
        EXPECT_EQ(CompanionScreenCapture::screenshotSize(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST(CompanionScreenCaptureTest, DisplayThatCannotBeEncodedIsLeftOutButStillCounted)
{
    VirtualScheduler scheduler;
    // Three 640-wide displays with the mouse at (700, 10) on "2", so the order is "2", "1", "3".
    const QList<DisplayDescription> three = {
        { u"1"_s, QRectF(0, 0, 640, 1080), 1.0, QRect(0, 0, 640, 1080) },
        { u"2"_s, QRectF(640, 0, 640, 1080), 1.0, QRect(640, 0, 640, 1080) },
        { u"3"_s, QRectF(1280, 0, 640, 1080), 1.0, QRect(1280, 0, 640, 1080) },
    };
    FakeDisplayProvider displays(three, QPointF(700, 10));
    auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());
    // "1" cannot be encoded and is dropped, yet "3" is still labelled screen 3 of 3: numbering
    // counts the dropped display.
    grabber->failEncodingOf(QRect(0, 0, 640, 1080));

    const CaptureOutcome outcome = capture(displays, grabber, scheduler);
    ASSERT_EQ(outcome.captures.size(), 2);
    EXPECT_EQ(outcome.captures.at(0).label, u"screen 1 of 3 — cursor is on this screen (primary focus)"_s);
    EXPECT_EQ(outcome.captures.at(1).displayID, u"3"_s);
    EXPECT_EQ(outcome.captures.at(1).label, u"screen 3 of 3 — secondary screen"_s);
}

TEST(CompanionScreenCaptureTest, FailuresAreReportedAndLeaveNothingConcealed)
{
    VirtualScheduler scheduler;
    const QRect left(0, 0, 960, 1080);
    const QRect right(960, 0, 960, 1080);

    {
        // No displays at all gives code -1.
        FakeDisplayProvider none({}, QPointF());
        const CaptureOutcome outcome
            = capture(none, std::make_shared<FakeScreenGrabber>(twoColourDesktop()), scheduler);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const CompanionScreenCaptureError &error) {
            EXPECT_EQ(error.code(), -1);
            EXPECT_EQ(error.localizedDescription(), u"No display available for capture"_s);
            EXPECT_EQ(CompanionScreenCaptureError::domain(), u"CompanionScreenCapture"_s);
        }
    }
    {
        FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), QPointF());
        auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());
        // Every display failing to encode gives code -2.
        grabber->failEncodingOf(left);
        grabber->failEncodingOf(right);
        const CaptureOutcome outcome = capture(displays, grabber, scheduler);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const CompanionScreenCaptureError &error) {
            EXPECT_EQ(error.code(), -2);
            EXPECT_EQ(error.localizedDescription(), u"Failed to capture any screen"_s);
        }
    }
    {
        // A shown window gives the grabber something to conceal when the right half throws;
        // afterwards nothing may stay concealed and no session may stay open.
        QWidget ownWindow;
        ownWindow.show();
        FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), QPointF());
        auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());
        grabber->throwOnGrabOf(right);
        const CaptureOutcome outcome = capture(displays, grabber, scheduler);
        EXPECT_THROW(std::rethrow_exception(outcome.error), ScreenGrabError);
        EXPECT_TRUE(outcome.captures.isEmpty());
        EXPECT_FALSE(grabber->hasConcealedWindows());
        EXPECT_EQ(grabber->openSessions(), 0);
    }
    {
        FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), QPointF());
        auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());
        // A failure to open the session reaches the caller as the grabber's own error.
        grabber->throwOnOpen();
        EXPECT_THROW(std::rethrow_exception(capture(displays, grabber, scheduler).error), ScreenGrabError);
    }
}

TEST(CompanionScreenCaptureTest, OwnWindowsAreLeftOutAndConcealedAtMostUntilTheScreenBeneathIsKept)
{
    QWidget ownWindow;
    ownWindow.setGeometry(100, 100, 200, 200);
    ownWindow.show();
    QWidget hiddenWindow;
    (void)hiddenWindow.winId();
    FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), QPointF());

    // A grabber that makes up what lies beneath our windows conceals nothing and waits for nothing. One that has to
    // conceal them puts them back before it reads the screen: right after the repaint it sees, or after the whole
    // limit when it cannot see it.
    const struct {
        const char *what;
        bool rebuildsBeneath;
        bool observesRepaint;
    } grabbers[] = {
        { "beneath made up", true, true },
        { "concealed, repaint observed", false, true },
        { "concealed, repaint not observable", false, false },
    };
    for (const auto &g : grabbers) {
        SCOPED_TRACE(g.what);
        VirtualScheduler scheduler;
        auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());
        grabber->rebuildsBeneath = g.rebuildsBeneath;
        grabber->observesRepaint = g.observesRepaint;
        bool slept = false;
        bool concealedWhileSleeping = false;
        const CaptureOutcome outcome = capture(displays, grabber, scheduler, [&] {
            // Runs when the capture's first timer appears: the wait, or the later release of warm buffers.
            if (grabber->grabbedRects().isEmpty()) {
                slept = true;
                concealedWhileSleeping = grabber->hasConcealedWindows();
            }
        });
        ASSERT_EQ(outcome.captures.size(), 2);
        EXPECT_EQ(grabber->concealedWindows(), QList<quintptr> { ownWindow.winId() });
        // A grabber that rebuilds what lies beneath never conceals, so its peak is 0; one that
        // conceals does so once, so its peak is 1.
        EXPECT_EQ(grabber->mostConcurrentConcealments(), g.rebuildsBeneath ? 0 : 1);
        EXPECT_EQ(grabber->repaintWaits(), g.rebuildsBeneath ? 0 : 1);
        EXPECT_TRUE(grabber->waitedBeforeGrabbing());
        EXPECT_FALSE(grabber->grabbedWhileConcealed());
        // A sleep happens only when the repaint cannot be observed, and the windows are still
        // concealed during it.
        EXPECT_EQ(slept, !g.observesRepaint);
        EXPECT_EQ(concealedWhileSleeping, !g.observesRepaint);
        EXPECT_FALSE(grabber->hasConcealedWindows());
        EXPECT_EQ(grabber->openSessions(), 0);
        // The session knew the pictures it would take, which one that conceals takes as it puts our windows back.
        QList<GrabArea> grabbed;
        for (const QRect &rect : grabber->grabbedRects()) {
            // Each grabbed rect with the screenshot size worked out from it; the session's plan
            // must list exactly these.
            grabbed.append({ rect, CompanionScreenCapture::screenshotSize(rect.width(), rect.height()) });
        }
        EXPECT_EQ(grabber->plannedAreas(), grabbed);
    }
}

TEST(CompanionScreenCaptureTest, OverlappingCapturesConcealOurWindowsOneAfterTheOther)
{
    // Each capture restores what it found; a second one concealing meanwhile would find the windows concealed
    // and restore them to that.
    QWidget ownWindow;
    ownWindow.setGeometry(100, 100, 200, 200);
    ownWindow.show();
    VirtualScheduler scheduler;
    FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), QPointF());
    auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());
    // Every capture now waits the full limit, which keeps each one concealing long enough for the
    // captures to overlap.
    grabber->observesRepaint = false;

    std::array<CaptureOutcome, 3> outcomes;
    QObject context;
    for (CaptureOutcome &outcome : outcomes) {
        // Three captures start together, none awaiting another.
        spawn(&context, [&]() -> QCoro::Task<> {
            try {
                outcome.captures = co_await CompanionScreenCapture::captureAllScreens(displays, grabber, scheduler);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            outcome.finished = true;
        });
    }
    QElapsedTimer guard;
    guard.start();
    const auto allFinished = [&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const CaptureOutcome &o) { return o.finished; });
    };
    while (!allFinished() && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Advancing on every pass frees whichever capture is waiting at that moment.
        scheduler.advance(CompanionScreenCapture::repaintWaitLimit);
    }
    ASSERT_TRUE(allFinished());
    while (WindowConcealmentGate::shared().isHeld() && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (const CaptureOutcome &outcome : outcomes) {
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.captures.size(), 2);
    }
    // One wait per capture and never more than one concealment at a time, so the three took turns.
    EXPECT_EQ(grabber->repaintWaits(), 3);
    EXPECT_EQ(grabber->mostConcurrentConcealments(), 1);
    EXPECT_FALSE(grabber->hasConcealedWindows());
    EXPECT_FALSE(WindowConcealmentGate::shared().isHeld());
}

TEST(CompanionScreenCaptureTest, WarmBuffersLastThroughTheQuestionAndGoOnceItsCaptureIsDone)
{
    VirtualScheduler scheduler;
    FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), QPointF());
    auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());
    // Warm-up runs on a worker; waiting for the pool and then running pending work lets the
    // worker's hand-back schedule the release.
    const auto press = [&] {
        CompanionScreenCapture::prepareForCapture(displays, grabber, scheduler);
        QThreadPool::globalInstance()->waitForDone();
        scheduler.runPending(); // the worker's hand-back plans the release
    };
    // Given back on a worker, not on the main thread.
    const auto releasesAfter = [&](std::chrono::milliseconds wait) {
        scheduler.advance(wait);
        QThreadPool::globalInstance()->waitForDone();
        return grabber->releases();
    };

    // A press's buffers wait for its capture however long the question takes to ask.
    press();
    // One second short of the lifetime, nothing has been released yet.
    EXPECT_EQ(releasesAfter(CompanionScreenCapture::warmBufferLifetime - 1s), 0);
    // Its capture gives them back at once: the idle process does not keep them.
    ASSERT_EQ(capture(displays, grabber, scheduler).captures.size(), 2);
    // The capture gives the buffers back at once, with no time advanced.
    EXPECT_EQ(releasesAfter(0ms), 1);
    // The warm-up's own release, due later, finds a use since and does nothing.
    EXPECT_EQ(releasesAfter(2s), 1);
    // A press whose question never came gives them back after the lifetime.
    press();
    // A whole lifetime with no capture releases them: the count reaches 2.
    EXPECT_EQ(releasesAfter(CompanionScreenCapture::warmBufferLifetime), 2);

    // A capture that outlives the scheduler it was given (its companion ended meanwhile) gives them back at once.
    auto gone = std::make_unique<VirtualScheduler>();
    bool finished = false;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> {
        try {
            co_await CompanionScreenCapture::captureAllScreens(displays, grabber, *gone);
        } catch (...) {
        }
        finished = true;
    });
    QCoreApplication::processEvents(); // the capture is on its worker now
    gone.reset();
    QElapsedTimer guard;
    guard.start();
    while (!finished && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(finished);
    QThreadPool::globalInstance()->waitForDone();
    // The capture whose scheduler was destroyed still released its buffers, making the third
    // release.
    EXPECT_EQ(grabber->releases(), 3);
}

TEST(CompanionScreenCaptureTest, ScreenshotPixelsMapOntoTheDisplayFrame)
{
    // A 1512 x 982.6 display right of and below the origin, shot at 1280 x 831: 1.18125 points per pixel
    // across and 982 / 831 down.
    CompanionScreenCapture shot;
    // The frame is 982.6 high, but mapping uses displayHeightInPoints of 982, so the bottom edge
    // lands at 120 + 982.
    shot.displayFrame = QRectF(1920, 120, 1512, 982.6);
    shot.displayWidthInPoints = 1512;
    shot.displayHeightInPoints = 982;
    shot.screenshotWidthInPixels = 1280;
    shot.screenshotHeightInPixels = 831;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    // Centre: 640 x 1.18125 = 756 across and 415.5 x 982 / 831 = 491 down. Inputs are clamped to
    // the screenshot: -50 becomes 0 and 5000 becomes 831. NaN counts as 0, +infinity goes to the
    // far edge and -infinity to the near edge.
    const struct {
        const char *name;
        double x, y;
        QPointF expected;
    } cases[] = {
        { "top-left corner", 0, 0, { 1920, 120 } },
        { "bottom-right corner", 1280, 831, { 1920 + 1512, 120 + 982 } },
        { "top-right corner", 1280, 0, { 1920 + 1512, 120 } },
        { "bottom-left corner", 0, 831, { 1920, 120 + 982 } },
        { "centre", 640, 415.5, { 1920 + 756, 120 + 491 } },
        { "scaled point", 400, 300, { 1920 + 400 * 1.18125, 120 + 300 * 982.0 / 831.0 } },
        { "both clamped", -50, 5000, { 1920, 120 + 982 } },
        { "not a number counts as zero", nan, nan, { 1920, 120 } },
        { "infinity clamps to the far edge", infinity, -infinity, { 1920 + 1512, 120 } },
    };
    for (const auto &c : cases) {
        const QPointF point = shot.globalScreenPoint(c.x, c.y);
        EXPECT_NEAR(point.x(), c.expected.x(), 1e-9) << c.name;
        EXPECT_NEAR(point.y(), c.expected.y(), 1e-9) << c.name;
    }
}

TEST(CompanionScreenCaptureTest, EmptyScreenshotMapsAsOnePixel)
{
    // With no screenshot size set, the size counts as one pixel, so each pixel is a whole display:
    // (1, 1) maps to (-1080 + 1080, -200 + 1920) = (0, 1720), and (0.5, 0.25) to (-540, 280).
    CompanionScreenCapture shot;
    shot.displayFrame = QRectF(-1080, -200, 1080, 1920);
    shot.displayWidthInPoints = 1080;
    shot.displayHeightInPoints = 1920;
    EXPECT_EQ(shot.globalScreenPoint(0, 0), QPointF(-1080, -200));
    EXPECT_EQ(shot.globalScreenPoint(1, 1), QPointF(0, 1720));
    EXPECT_EQ(shot.globalScreenPoint(0.5, 0.25), QPointF(-540, 280));
}

// The parts of a JPEG's header that decide its kind and quality: the frame type, each component's sampling
// factors and the quantisation tables.
struct JpegHeader {
    // Stays 0 when no frame header is found before the scan.
    int frameMarker = 0;
    QList<int> sampling;
    QList<QByteArray> quantisationTables;
};

// Walks the segments from the start-of-image marker. Each one is FF, a marker byte, and a
// big-endian length that counts its own two bytes, so the payload is length - 2 bytes from at + 4
// and the next segment starts at at + 2 + length. byte() returns -1 past the end, so the loop
// stops there or at any byte that is not FF.
JpegHeader jpegHeader(const QByteArray &jpeg)
{
    JpegHeader header;
    const auto byte = [&jpeg](qsizetype at) {
        return at < jpeg.size() ? int(uchar(jpeg.at(at))) : -1;
    };
    // Data that does not begin with FF D8 is not a JPEG and gives an empty header.
    if (byte(0) != 0xFF || byte(1) != 0xD8) {
        return header;
    }
    qsizetype at = 2;
    while (byte(at) == 0xFF) {
        const int marker = byte(at + 1);
        const qsizetype length = (byte(at + 2) << 8) | byte(at + 3);
        const QByteArray payload = jpeg.mid(at + 4, length - 2);
        if (marker == 0xDA) {
            break; // the scan follows
        }
        if (marker == 0xDB) {
            // Each table: precision and id, then 64 entries of one or two bytes.
            for (qsizetype t = 0; t < payload.size();) {
                // A non-zero high nibble means 16-bit entries: 1 + 128 bytes, otherwise 1 + 64;
                // the precision and id byte stays in the stored table.
                const qsizetype size = 1 + ((uchar(payload.at(t)) >> 4) ? 128 : 64);
                header.quantisationTables.append(payload.mid(t, size));
                t += size;
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            header.frameMarker = marker;
            // Frame payload: precision (1 byte), height (2), width (2), then the component count
            // at offset 5; each component takes three bytes (id, sampling, table), so the sampling
            // byte is at 6 + 3c + 1.
            const int components = uchar(payload.at(5));
            for (int c = 0; c < components; ++c) {
                header.sampling.append(uchar(payload.at(6 + c * 3 + 1)));
            }
        }
        at += 2 + length;
    }
    return header;
}

TEST(CompanionScreenCaptureTest, ScreenshotsAreBaselineJpegsOfTheAgreedSizeAndQuality)
{
    // A busy 1440p desktop, so the encoder has edges to work on.
    QImage desktop(2560, 1440, QImage::Format_RGB32);
    for (int y = 0; y < desktop.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(desktop.scanLine(y));
        for (int x = 0; x < desktop.width(); ++x) {
            // Colours change with every x and y, so no block of the image is flat.
            line[x] = qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, ((x ^ y) * 5) & 0xFF);
        }
    }
    VirtualScheduler scheduler;
    const QRect display(0, 0, 2560, 1440);
    // One 2560 x 1440 display is shot at 1280 x 720.
    FakeDisplayProvider displays({ { u"1"_s, QRectF(display), 1.0, display } }, QPointF(10, 10));
    const CaptureOutcome outcome = capture(displays, std::make_shared<FakeScreenGrabber>(desktop), scheduler);
    ASSERT_EQ(outcome.captures.size(), 1);
    const CompanionScreenCapture &captured = outcome.captures.front();
    EXPECT_EQ(QSize(captured.screenshotWidthInPixels, captured.screenshotHeightInPixels), QSize(1280, 720));
    const QImage image = decoded(captured);
    ASSERT_EQ(image.size(), QSize(1280, 720));

    // What the model has always been sent: the header Qt's own writer makes at the same quality.
    QByteArray reference;
    {
        QBuffer buffer(&reference);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(CompanionScreenCapture::jpegQuality);
        ASSERT_TRUE(writer.write(desktop.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
    const JpegHeader expected = jpegHeader(reference);
    const JpegHeader actual = jpegHeader(captured.imageData);
    // C0 is the baseline frame marker; the check is that the reference is baseline before
    // comparing the capture with it.
    ASSERT_EQ(expected.frameMarker, 0xC0) << "baseline";
    EXPECT_EQ(actual.frameMarker, expected.frameMarker);
    EXPECT_EQ(actual.sampling, expected.sampling);
    EXPECT_EQ(actual.quantisationTables, expected.quantisationTables);

    // And the picture is the desktop's, scaled.
    const QImage scaled = desktop.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Compares grey levels on a 9-pixel grid; the mean difference must stay under 12 of 255.
    double difference = 0;
    for (int y = 0; y < 720; y += 9) {
        for (int x = 0; x < 1280; x += 9) {
            difference += std::abs(qGray(image.pixel(x, y)) - qGray(scaled.pixel(x, y)));
        }
    }
    EXPECT_LT(difference / ((720 / 9 + 1) * (1280 / 9 + 1)), 12.0);
}

TEST(CompanionScreenCaptureTest, AWindowThatNamesItsPaintedPartIsConcealedByThatPartAlone)
{
    QWidget buddy;
    buddy.setGeometry(0, 0, 400, 300);
    buddy.show();
    QWidget panel;
    panel.setGeometry(500, 100, 200, 200);
    panel.show();
    WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    QRect painted(40, 60, 32, 30);
    // The callback is asked at each capture, so changing painted between loop passes changes what
    // gets concealed.
    gate.setPaintedPart(buddy.winId(), [&painted] { return painted; });
    FakeDisplayProvider displays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 1920, 1080)), QPointF());

    // Asked at each capture: the buddy moves and may paint nothing at all.
    for (const QRect part : { QRect(40, 60, 32, 30), QRect(300, 20, 32, 30), QRect() }) {
        painted = part;
        VirtualScheduler scheduler;
        auto grabber = std::make_shared<FakeScreenGrabber>(twoColourDesktop());
        ASSERT_EQ(capture(displays, grabber, scheduler).captures.size(), 2);
        QList<ConcealedWindow> concealed = grabber->concealedWindowParts();
        // Puts the buddy's entry first, so the check does not depend on the order the grabber saw
        // the windows in.
        std::sort(concealed.begin(), concealed.end(),
            [&](const ConcealedWindow &a, const ConcealedWindow &) { return a.id == buddy.winId(); });
        // The panel names no painted part, so it is concealed whole (nullopt); an empty rect is
        // kept as it is, not turned into nullopt.
        EXPECT_EQ(concealed, (QList<ConcealedWindow> { { buddy.winId(), part }, { panel.winId(), std::nullopt } }));
    }

    // The gate is shared, so the registration is cleared to keep it from reaching later tests.
    gate.setPaintedPart(buddy.winId(), {});
    EXPECT_EQ(gate.paintedPart(buddy.winId()), std::nullopt);
}

} // namespace
