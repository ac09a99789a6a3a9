// A capture with our windows on screen, against a real X server with a compositor: the picture is composed from the
// other windows there, so nothing of ours on the screen changes while the picture shows the desktop behind them,
// whatever our window is: the buddy's overlay (which names the part it paints), a small window, or a window over the
// whole screen that names nothing.

#include "companion/CompanionScreenCapture.h"
#include "overlay/OverlayWindow.h"
#include "platform/WindowConcealmentGate.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XcbReply.h"
#include "support/FakeDisplayProvider.h"
#include "support/VirtualScheduler.h"
#include "support/WindowChangeWatch.h"
#include "support/X11ScreenCapture.h"
#include "support/XvfbDesktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <xcb/xcb.h>

namespace {

bool isMagenta(QColor colour)
{
    return colour.red() > 170 && colour.blue() > 170 && colour.green() < 90;
}

QImage screenNow()
{
    return X11ScreenGrabber().openSession()->grab(QGuiApplication::primaryScreen()->geometry());
}

QColor meanColour(const QImage &image, const QRect &area)
{
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    qint64 count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
            ++count;
        }
    }
    count = std::max<qint64>(count, 1);
    return QColor(int(red / count), int(green / count), int(blue / count));
}

// A magenta glyph on an otherwise transparent full-screen overlay, naming its square to captures as the buddy
// does, or not.
class Glyph : public QWidget
{
public:
    static constexpr QRect square { 600, 360, 120, 120 };

    explicit Glyph(bool namesPart)
        : m_namesPart(namesPart)
    {
    }
    ~Glyph() override
    {
        if (m_named != 0) {
            WindowConcealmentGate::shared().setPaintedPart(m_named, {});
        }
    }

protected:
    void showEvent(QShowEvent *) override
    {
        if (m_namesPart) {
            m_named = window()->winId();
            // In window pixels, as the buddy's view names it: the window may cover only part of the display.
            WindowConcealmentGate::shared().setPaintedPart(
                m_named, [this] { return square.translated(mapTo(window(), QPoint())); });
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(square, QColor(255, 0, 255));
    }

private:
    bool m_namesPart;
    quintptr m_named = 0;
};

// A small window of ours over the square, opaque and naming nothing, as the reply card and the panels are.
class OpaqueWindow : public QWidget
{
public:
    OpaqueWindow()
    {
        setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(255, 0, 255));
        setPalette(palette);
        setAutoFillBackground(true);
        setGeometry(Glyph::square);
    }
};

class BuddyConcealmentXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!XvfbDesktop::compositorRuns()) {
            GTEST_SKIP() << "needs a compositing manager";
        }
    }
};

} // namespace

TEST_F(BuddyConcealmentXvfbTest, OurWindowsStayUntouchedOnTheScreenWhileThePictureShowsTheDesktopBehindThem)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centre = Glyph::square.center();
    const QColor desktop = meanColour(screenNow(), Glyph::square);
    ASSERT_FALSE(isMagenta(desktop));

    enum class Kind { overlayNamingItsSquare, smallWindow, overlayNamingNothing };
    const struct {
        const char *what;
        Kind kind;
        std::set<std::string> changed;
    } cases[] = {
        { "the buddy's overlay, naming its square", Kind::overlayNamingItsSquare, {} },
        { "a small opaque window (the card, the panel)", Kind::smallWindow, {} },
        { "a window over the whole screen naming nothing", Kind::overlayNamingNothing, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VirtualScheduler scheduler;
        std::unique_ptr<QWidget> window;
        if (c.kind == Kind::smallWindow) {
            window = std::make_unique<OpaqueWindow>();
            window->show();
        } else {
            auto overlay = std::make_unique<OverlayWindow>(QGuiApplication::primaryScreen(), false, scheduler);
            overlay->setContentView(new Glyph(c.kind == Kind::overlayNamingItsSquare));
            overlay->orderFrontRegardless();
            window = std::move(overlay);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return isMagenta(screenNow().pixelColor(centre)); }, 20000));

        WindowChangeWatch watch(window->winId());
        FakeDisplayProvider displays({ { QStringLiteral("1"), QRectF(screen), 1.0, screen } }, QPointF(10, 10));
        const QList<CompanionScreenCapture> captures = captureFromXOrFail(displays);
        ASSERT_EQ(captures.size(), 1);

        const QImage image = QImage::fromData(captures.front().imageData, "JPEG");
        ASSERT_FALSE(image.isNull());
        const double scale = double(image.width()) / screen.width();
        const QRect scaledSquare(QPoint(int(Glyph::square.x() * scale), int(Glyph::square.y() * scale)),
            QSize(int(Glyph::square.width() * scale), int(Glyph::square.height() * scale)));
        // Inside the edges, which scaling blends with the neighbours.
        const QRect inner = scaledSquare.adjusted(2, 2, -2, -2);
        int magenta = 0;
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            for (int x = inner.left(); x <= inner.right(); ++x) {
                magenta += isMagenta(image.pixelColor(x, y)) ? 1 : 0;
            }
        }
        EXPECT_EQ(magenta, 0) << "the window is in the picture";
        const QColor seen = meanColour(image, inner);
        EXPECT_NEAR(seen.red(), desktop.red(), 24);
        EXPECT_NEAR(seen.green(), desktop.green(), 24);
        EXPECT_NEAR(seen.blue(), desktop.blue(), 24);

        // Put back, where it was concealed: the window shows again once the capture has let go of it.
        EXPECT_TRUE(QTest::qWaitFor([] { return !WindowConcealmentGate::shared().isHeld(); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return isMagenta(screenNow().pixelColor(centre)); }, 20000));
        EXPECT_EQ(watch.changes(), c.changed);
    }
}
