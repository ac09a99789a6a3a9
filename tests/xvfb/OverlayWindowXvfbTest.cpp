// Overlay windows on a real X server: the desktop shows through around the content, clicks reach the window
// beneath, the input focus never moves, and without a compositor the shaped fallback keeps the desktop visible.

#include "core/Scheduler.h"
#include "overlay/OverlayWindowManager.h"
#include "platform/linux/X11CompositingDetector.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The two colours differ by 191 in blue, far beyond near()'s tolerance of 24, although red and
// green are close.
const QColor kDesktopGreen(0x20, 0xC0, 0x40);
const QColor kBuddyBlue(0x1F, 0xAF, 0xFF);
// kBuddySquare lies inside kDesktopArea, so the desktop window is under the content square.
const QRect kDesktopArea(200, 200, 400, 300);
const QRect kBuddySquare(300, 300, 24, 24);

// A plain application window standing in for the desktop beneath the overlay.
class DesktopWindow : public QWidget
{
public:
    DesktopWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setGeometry(kDesktopArea);
    }
    // Counts mouse presses that reach this window, which shows that clicks passed through the
    // overlay.
    int presses = 0;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kDesktopGreen); }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Stands in for the buddy: one opaque square over a near-invisible wash.
class SquareContent : public QWidget
{
public:
    QRect square = kBuddySquare;

    // to is a global position, like square; the old and new rects are both mapped into widget
    // coordinates and repainted, so the old spot is cleared and the new one drawn.
    void moveSquare(QPoint to)
    {
        const QRect old = square;
        square.moveTopLeft(to);
        update(old.translated(-mapToGlobal(QPoint())) | square.translated(-mapToGlobal(QPoint())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Alpha 1 of 255 over the whole widget: almost invisible, but not fully transparent.
        painter.fillRect(rect(), QColor(0, 0, 0, 1));
        // square is kept in global coordinates, so it is shifted by the widget's global origin
        // before painting.
        painter.fillRect(square.translated(-mapToGlobal(QPoint())), kBuddyBlue);
    }
};

// Waits up to ten seconds for the program and returns its trimmed standard output, whether or not
// it finished.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString focusedWindow()
{
    // xdotool prints the focused window id in decimal, which is compared below with
    // QString::number(winId()).
    return run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") });
}

// Grabs one pixel from the screen that contains global, after converting to that screen's local
// coordinates; screenAt must find a screen for the point.
QColor pixelAt(QPoint global)
{
    QScreen *screen = QGuiApplication::screenAt(global);
    const QPoint local = global - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Alpha is ignored and each channel must differ by less than 24: red 0x1F against 0x20 differs by
// 1 and passes, but blue 0xFF against 0x40 differs by 191 and fails.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

bool waitForPixel(QPoint global, const QColor &expected)
{
    return QTest::qWaitFor([&] { return near(pixelAt(global), expected); }, 20000);
}

// Members are constructed in declaration order, and the manager holds the detector, so the
// detector must be declared first.
struct OverlayScene {
    DesktopWindow desktop;
    X11CompositingDetector detector;
    OverlayWindowManager manager { detector, Scheduler::system() };

    // The desktop is shown and focused first, so later checks can prove the overlay took no focus;
    // the factory ignores its arguments and gives every screen a SquareContent.
    void show()
    {
        desktop.show();
        // An ASSERT here returns only from show; the calling test carries on after a failure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
        desktop.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == desktop.windowHandle(); }));
        manager.setContentViewFactory([](QScreen *, bool, bool) { return new SquareContent; });
        manager.showOverlay(QGuiApplication::screens(), false);
        ASSERT_FALSE(manager.overlayWindows().isEmpty());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.overlayWindows().first()));
    }

    // The samples are two points of the desktop area away from the square and one (330,310) just
    // right of the square's edge, which ends at x 323.
    void expectDesktopVisibleAroundTheContent()
    {
        EXPECT_TRUE(waitForPixel(kBuddySquare.center(), kBuddyBlue)) << "content drawn";
        for (QPoint p : { QPoint(250, 250), QPoint(550, 450), QPoint(330, 310) }) {
            EXPECT_TRUE(near(pixelAt(p), kDesktopGreen)) << "desktop hidden at " << p.x() << "," << p.y();
        }
    }
};

TEST(OverlayWindowXvfb, ClicksPassThroughAndFocusNeverMoves)
{
    // Focus and clicks are checked with X tools, so only the xcb platform applies.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OverlayScene scene;
    if (!scene.detector.isCompositingActive()) {
        GTEST_SKIP() << "needs a compositing manager (xcompmgr in scripts/xvfb-suite)";
    }
    scene.show();
    const QString focusBefore = focusedWindow();
    // Baseline: the X server has focus on the desktop window before any click.
    EXPECT_EQ(focusBefore, QString::number(scene.desktop.winId()));
    scene.expectDesktopVisibleAroundTheContent();

    // One click on bare desktop and one on the opaque square; both must reach the desktop window,
    // so even drawn content lets clicks through.
    for (QPoint p : { QPoint(250, 250), kBuddySquare.center() }) {
        const int before = scene.desktop.presses;
        run(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                QStringLiteral("1") });
        EXPECT_TRUE(QTest::qWaitFor([&] { return scene.desktop.presses > before; }, 20000))
            << "click at " << p.x() << "," << p.y() << " did not reach the window beneath";
    }
    // Focus is checked both as the X server sees it and as Qt sees it.
    EXPECT_EQ(focusedWindow(), focusBefore);
    EXPECT_EQ(QGuiApplication::focusWindow(), scene.desktop.windowHandle());
}

// Without a compositor the harness's X server cannot be used, so this test starts a private one and runs
// itself there as a child process.
TEST(OverlayWindowXvfb, WithoutCompositorTheDesktopStaysVisible)
{
    // Only the child process started below takes this branch, since it alone has the variable set
    // and DISPLAY pointing at the private server.
    if (qEnvironmentVariableIsSet("PEMO_OVERLAY_UNCOMPOSITED_CHILD")) {
        OverlayScene scene;
        ASSERT_FALSE(scene.detector.isCompositingActive());
        scene.show();
        // With no compositor, the overlay must use a window shape instead of transparency.
        ASSERT_TRUE(scene.manager.overlayWindows().first()->isShaped());
        scene.expectDesktopVisibleAroundTheContent();

        // The shape follows content that moves into pixels it did not cover before.
        auto *content = static_cast<SquareContent *>(scene.manager.overlayWindows().first()->contentView());
        // Ten steps of (15,5) move the square 150 right and 50 down, to top-left (450,350), still
        // inside the desktop area and clear of its first pixels.
        for (int step = 1; step <= 10; ++step) {
            content->moveSquare(kBuddySquare.topLeft() + QPoint(15 * step, 5 * step));
            QTest::qWait(20);
        }
        EXPECT_TRUE(waitForPixel(content->square.center(), kBuddyBlue)) << "moved content drawn";
        // Checked once, after the moved square is drawn: the old centre must show the desktop
        // again.
        EXPECT_TRUE(near(pixelAt(kBuddySquare.center()), kDesktopGreen)) << "desktop back where it was";
        return;
    }

    int display = 0;
    // Takes the first display number from 170 to 229 that has neither a lock file nor a socket; 0
    // is never picked, so it stands for none found.
    for (int n = 170; n < 230 && display == 0; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
            display = n;
        }
    }
    ASSERT_NE(display, 0) << "no free display number";
    QProcess server;
    // A private server with one 1280x800 screen at 24 bits and no TCP listener.
    server.start(QStringLiteral("Xvfb"),
        { QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    ASSERT_TRUE(server.waitForStarted(20000));
    // The server counts as up once its Unix socket appears, within ten seconds.
    const bool up
        = QTest::qWaitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); }, 10000);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("PEMO_OVERLAY_UNCOMPOSITED_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child reruns this binary filtered to this one test, so it takes the branch above; its
    // output is merged so it can be shown on failure.
    if (up) {
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=OverlayWindowXvfb.WithoutCompositorTheDesktopStaysVisible") });
        child.waitForFinished(60000);
    }
    // The server is stopped before the checks below, so a failing check still leaves it shut down.
    server.terminate();
    server.waitForFinished(5000);

    ASSERT_TRUE(up) << "private Xvfb did not start";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // A failing gtest child exits with a non-zero code, and its merged output is attached to the
    // message.
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

} // namespace
