// The capture against a real X server: one Xvfb screen shown as two displays, with one of our windows on
// screen that must not appear in any screenshot.

#include "companion/CompanionScreenCapture.h"
#include "platform/linux/X11DisplayProvider.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "support/FakeDisplayProvider.h"
#include "support/X11ScreenCapture.h"
#include "support/XvfbDesktop.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Tests the companion screen capture against a live X server under Xvfb, and skip themselves when
// the fixture reports something missing. A frameless magenta window that straddles the screen's
// middle is what captures must hide and what must reappear afterwards. Captured images are checked
// against raw root-window grabs by counting magenta pixels and by comparing sampled mean
// brightness. The cases cover one screen split into two fake displays, grab buffers staying
// independent, real displays named by RandR, and a RandR monitor without an output, whose
// SplitScreen guard must outlive the capture.
class CompanionScreenCaptureXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A non-empty reason means some required piece of the environment is absent, and the whole
        // test is skipped rather than failed.
        if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

// What the root window shows now, read without concealing anything.
QImage screenNow()
{
    // Grabs the whole primary screen through a fresh grabber session, so our window shows if it is
    // mapped.
    const QRect root = QGuiApplication::primaryScreen()->geometry();
    return X11ScreenGrabber().openSession()->grab(root);
}

bool isMagenta(QColor colour)
{
    // Loose thresholds accept colours shifted from pure (255,0,255): (230,40,220) passes, while
    // (200,100,200) fails on green.
    return colour.red() > 170 && colour.blue() > 170 && colour.green() < 90;
}

qsizetype magentaPixels(const QImage &image)
{
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Every pixel is tested, so even a sliver of the window left in an image is counted.
            count += isMagenta(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

double meanLuma(const QImage &image)
{
    double sum = 0;
    // Only every fourth pixel in each direction is sampled, which is enough for a brightness
    // comparison.
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += qGray(image.pixel(x, y));
        }
    }
    // The divisor is the number of sampled points, ceil(height/4) times ceil(width/4): a 1080 by
    // 960 image gives 270 times 240.
    return sum / (((image.height() + 3) / 4) * ((image.width() + 3) / 4));
}

// A window of ours straddling the middle of the screen, so both halves would show part of it.
class OwnWindow
{
public:
    OwnWindow()
    {
        // Bypassing the window manager keeps the geometry exact and unframed, staying on top keeps
        // it visible, and refusing focus leaves input alone.
        m_widget.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(255, 0, 255));
        m_widget.setPalette(palette);
        m_widget.setAutoFillBackground(true);
        // Spans x 860 to 1060 and y 400 to 560, which contains the point (960,480) that
        // waitUntilOnScreen samples.
        m_widget.setGeometry(860, 400, 200, 160);
        m_widget.show();
    }

    bool waitUntilOnScreen()
    {
        if (!QTest::qWaitForWindowExposed(&m_widget)) {
            return false;
        }
        // Exposure alone does not prove the pixels reached the root window, so this polls a real
        // grab for up to 20 seconds until the sample point is magenta.
        return QTest::qWaitFor([] { return isMagenta(screenNow().pixelColor(960, 480)); }, 20000);
    }

private:
    QWidget m_widget;
};

TEST_F(CompanionScreenCaptureXvfbTest, TwoDisplaysWithoutOurWindow)
{
    OwnWindow window;
    ASSERT_TRUE(window.waitUntilOnScreen());

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The cursor sits three quarters of the way across, so the right-hand half is the cursor
    // display.
    FakeDisplayProvider displays(
        FakeDisplayProvider::splitIntoTwo(screen), QPointF(screen.width() * 0.75, screen.height() / 2.0));
    const QList<CompanionScreenCapture> captures = captureFromXOrFail(displays);
    ASSERT_EQ(captures.size(), 2);

    const QSize expected = CompanionScreenCapture::screenshotSize(screen.width() / 2.0, screen.height());
    const QStringList labels { u"screen 1 of 2 — cursor is on this screen (primary focus)"_s,
        u"screen 2 of 2 — secondary screen"_s };
    // The cursor display is listed first, so its id comes first.
    const QStringList ids { u"102"_s, u"101"_s };
    // The reference is read after capturing, when our window is back; its small area moves the
    // mean only a little, well within the tolerance of 20.
    const QImage screenAfter = screenNow();
    for (qsizetype i = 0; i < captures.size(); ++i) {
        const CompanionScreenCapture &capture = captures.at(i);
        EXPECT_EQ(capture.displayID, ids.at(i));
        EXPECT_EQ(capture.label, labels.at(i));
        EXPECT_EQ(QSize(capture.screenshotWidthInPixels, capture.screenshotHeightInPixels), expected);
        // The JPEG must decode to exactly the size screenshotSize computes for half the screen.
        const QImage image = QImage::fromData(capture.imageData, "JPEG");
        ASSERT_EQ(image.size(), expected);
        EXPECT_EQ(magentaPixels(image), 0) << capture.label.toStdString();
        // The image shows the screen (our small window aside), not a blank or garbled buffer.
        const QImage region = screenAfter.copy(capture.displayFrame.toRect());
        // The same area of the live screen serves as reference, so a blank or scrambled image
        // would differ far more in brightness.
        EXPECT_NEAR(meanLuma(image), meanLuma(region), 20.0) << capture.label.toStdString();
    }

    // The pixel mapping on the real captures: the first (right-hand) display starts at the screen's middle.
    const double half = screen.width() / 2.0;
    const struct {
        qsizetype capture;
        QPointF pixel;
        QPointF point;
    } mappings[] = {
        { 0, { 0, 0 }, { half, 0 } },
        { 0, { double(expected.width()), double(expected.height()) }, { half * 2, double(screen.height()) } },
        { 0, { expected.width() / 2.0, expected.height() / 4.0 }, { half * 1.5, screen.height() / 4.0 } },
        { 1, { 0, 0 }, { 0, 0 } },
        { 1, { -40, 1e6 }, { 0, double(screen.height()) } },
        { 1, { double(expected.width()), 0 }, { half, 0 } },
    };
    for (const auto &m : mappings) {
        const QPointF point = captures.at(m.capture).globalScreenPoint(m.pixel.x(), m.pixel.y());
        EXPECT_NEAR(point.x(), m.point.x(), 1e-6);
        EXPECT_NEAR(point.y(), m.point.y(), 1e-6);
    }

    // Concealing is undone: the window is back on screen.
    EXPECT_TRUE(QTest::qWaitFor([] { return isMagenta(screenNow().pixelColor(960, 480)); }, 20000));
}

TEST_F(CompanionScreenCaptureXvfbTest, GrabbedImagesKeepTheirPixelsWhileTheScreenIsReadAgain)
{
    X11ScreenGrabber grabber;
    const QRect area(860, 400, 200, 160);
    // The window does not exist yet, so this grab must be free of magenta.
    const QImage before = grabber.openSession()->grab(area);
    // A deep copy, so any later change to the buffer behind before shows up as inequality.
    const QImage beforeCopy = before.copy();
    ASSERT_EQ(magentaPixels(before), 0);

    OwnWindow window;
    ASSERT_TRUE(window.waitUntilOnScreen());
    const QImage after = grabber.openSession()->grab(area);
    // With the window up, every pixel of the area must be magenta.
    EXPECT_EQ(magentaPixels(after), qsizetype(area.width()) * area.height());
    EXPECT_EQ(before, beforeCopy); // its buffer was not handed to the second grab

    // Releasing the grabber's reusable buffers must leave images already handed out intact.
    grabber.releaseWarmBuffers();
    EXPECT_EQ(before, beforeCopy); // nor taken away while still in use
}

TEST_F(CompanionScreenCaptureXvfbTest, RealDisplaysAreNamedByRandrOutput)
{
    X11DisplayProvider provider;
    const QList<DisplayDescription> displays = provider.displays();
    // One description per screen Qt knows about.
    ASSERT_EQ(displays.size(), QGuiApplication::screens().size());
    bool ok = false;
    // The id must parse as a positive unsigned integer.
    EXPECT_GT(displays.front().displayID.toUInt(&ok), 0u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(displays.front().frame, QRectF(QGuiApplication::primaryScreen()->geometry()));
    // A second query must return identical descriptions, ids included.
    EXPECT_EQ(provider.displays(), displays); // stable from call to call

    const QList<CompanionScreenCapture> captures = captureFromXOrFail(provider);
    ASSERT_EQ(captures.size(), 1);
    // With a single display, the label omits the "screen n of m" numbering.
    EXPECT_EQ(captures.front().label, u"user's screen (cursor is here)"_s);
    EXPECT_EQ(captures.front().displayID, displays.front().displayID);
    EXPECT_FALSE(QImage::fromData(captures.front().imageData, "JPEG").isNull());
}

// The screen split in two RandR monitors, as `xrandr --setmonitor` does: the left one keeps the output, the
// right one has none. Both are put back when the test ends.
class SplitScreen
{
public:
    explicit SplitScreen(const QRect &screen)
    {
        const int half = screen.width() / 2;
        // The xrandr geometry form is width/mm x height/mm; each half gets a physical size of 254
        // by 286 mm.
        const QString size = QStringLiteral("%1/254x%2/286").arg(half).arg(screen.height());
        // The left monitor is bound to the output named screen and the right one to none; the
        // second command runs only if the first succeeded.
        m_ok = run({ u"--setmonitor"_s, u"PemoLeft"_s, size + u"+0+0"_s, u"screen"_s })
            && run({ u"--setmonitor"_s, u"PemoRight"_s, size + QStringLiteral("+%1+0").arg(half), u"none"_s });
    }
    ~SplitScreen()
    {
        // Monitors are removed in reverse order, then Qt is given time to report a single screen
        // again, so later tests see the original layout.
        run({ u"--delmonitor"_s, u"PemoRight"_s });
        run({ u"--delmonitor"_s, u"PemoLeft"_s });
        (void)QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 20000);
    }
    SplitScreen(const SplitScreen &) = delete;
    SplitScreen &operator=(const SplitScreen &) = delete;

    bool ok() const { return m_ok; }

private:
    // Success means an exit code of zero; a program that cannot be started yields a negative code
    // and counts as failure.
    static bool run(const QStringList &arguments) { return QProcess::execute(u"xrandr"_s, arguments) == 0; }

    bool m_ok = false;
};

TEST_F(CompanionScreenCaptureXvfbTest, AMonitorWithoutAnOutputIsCapturedAndLabelledUnderAStableId)
{
    // This case also needs xrandr to split the screen and xdotool to move the pointer.
    if (const std::string why = XvfbDesktop::missing({ "xrandr", "xdotool" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    SplitScreen split(screen);
    ASSERT_TRUE(split.ok());
    // The overlay draws on every screen Qt lists: both halves.
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 20000));
    const int half = screen.width() / 2;
    // Puts the pointer at the centre of the right half, the monitor without an output.
    XvfbDesktop::xdotool({ u"mousemove"_s, QString::number(half + half / 2), QString::number(screen.height() / 2) });
    // Waits until Qt itself sees the pointer on the right, since the capture is ordered by cursor
    // position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos().x() > half; }, 20000));

    X11DisplayProvider provider;
    const QList<DisplayDescription> displays = provider.displays();
    ASSERT_EQ(displays.size(), 2);
    const auto right = std::find_if(
        displays.cbegin(), displays.cend(), [half](const DisplayDescription &d) { return d.frame.left() == half; });
    ASSERT_NE(right, displays.cend());
    EXPECT_EQ(right->pixelRect, QRect(half, 0, half, screen.height()));
    bool ok = false;
    const quint32 id = right->displayID.toUInt(&ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(id, 0u);
    // The output-less monitor must not share an id with the left one.
    EXPECT_NE(right->displayID, displays.at(right == displays.cbegin() ? 1 : 0).displayID);
    EXPECT_EQ(provider.displays(), displays); // the same id from call to call

    const QList<CompanionScreenCapture> captures = captureFromXOrFail(provider);
    ASSERT_EQ(captures.size(), 2);
    // The cursor display comes first, so the right-hand monitor leads the list.
    EXPECT_EQ(captures.at(0).displayID, right->displayID);
    EXPECT_TRUE(captures.at(0).isCursorScreen);
    EXPECT_EQ(captures.at(0).label, u"screen 1 of 2 — cursor is on this screen (primary focus)"_s);
    EXPECT_EQ(captures.at(0).displayFrame, QRectF(half, 0, half, screen.height()));
    EXPECT_FALSE(captures.at(1).isCursorScreen);
    EXPECT_EQ(captures.at(1).label, u"screen 2 of 2 — secondary screen"_s);
}

} // namespace
