// Overlay windows on a real X server: the desktop shows through around the content, clicks reach the window
// beneath, the input focus never moves, and without a compositor (also one that stops or starts while the
// overlay shows) the shaped fallback keeps the desktop visible.

#include "core/Scheduler.h"
#include "overlay/CompanionResponseOverlayManager.h"
#include "overlay/CompanionResponseOverlayPanel.h"
#include "overlay/OverlayWindowManager.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/X11CursorLocator.h"
#include "support/XvfbDesktop.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const QColor kDesktopGreen(0x20, 0xC0, 0x40);
const QColor kBuddyBlue(0x1F, 0xAF, 0xFF);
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

    void moveSquare(QPoint to)
    {
        const QRect old = square;
        square.moveTopLeft(to);
        // The square is kept in global coordinates, so subtracting the content's global origin
        // turns it into widget coordinates. Both the old and the new place are repainted, so the
        // old pixels are cleared as the new ones are drawn.
        update(old.translated(-mapToGlobal(QPoint())) | square.translated(-mapToGlobal(QPoint())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 1));
        // The faint wash covers every pixel, so the desktop stays visible only if the overlay
        // treats near-transparent pixels as background.
        painter.fillRect(square.translated(-mapToGlobal(QPoint())), kBuddyBlue);
    }
};

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // If the process is still running after ten seconds, whatever it has written so far is
    // returned.
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString focusedWindow()
{
    return run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") });
}

QColor pixelAt(QPoint global)
{
    QScreen *screen = QGuiApplication::screenAt(global);
    // The grab takes coordinates relative to the screen, so the global point is shifted by the
    // screen's origin first.
    const QPoint local = global - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool near(const QColor &a, const QColor &b)
{
    // Each channel may differ by less than 24. For example, the blue and green used here differ by
    // 1 in red and 17 in green, which both pass, but by 191 in blue, which tells them apart.
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

bool waitForPixel(QPoint global, const QColor &expected)
{
    return QTest::qWaitFor([&] { return near(pixelAt(global), expected); }, 20000);
}

// The manager is built from the detector, so the detector must be declared before it; members are
// constructed in the order they are declared.
struct OverlayScene {
    DesktopWindow desktop;
    X11CompositingDetector detector;
    OverlayWindowManager manager { detector, Scheduler::system() };

    void show()
    {
        desktop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
        desktop.activateWindow();
        // The desktop window must hold the focus before the overlay shows, so the click test can
        // compare the focus before and after.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == desktop.windowHandle(); }));
        // The factory ignores its arguments, so each screen gets its own SquareContent.
        manager.setContentViewFactory([](QScreen *, bool, bool) { return new SquareContent; });
        manager.showOverlay(QGuiApplication::screens(), false);
        ASSERT_FALSE(manager.overlayWindows().isEmpty());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.overlayWindows().first()));
    }

    void expectDesktopVisibleAroundTheContent()
    {
        EXPECT_TRUE(waitForPixel(kBuddySquare.center(), kBuddyBlue)) << "content drawn";
        // All three points lie on the green desktop window. The last one is a few pixels right of
        // the square, where a window fitted around the content could still cover the desktop.
        for (QPoint p : { QPoint(250, 250), QPoint(550, 450), QPoint(330, 310) }) {
            EXPECT_TRUE(waitForPixel(p, kDesktopGreen))
                << "desktop hidden at " << p.x() << "," << p.y() << " by " << pixelAt(p).name().toStdString();
        }
    }
};

TEST(OverlayWindowXvfb, ClicksPassThroughAndFocusNeverMoves)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OverlayScene scene;
    // Without a compositing manager the overlay falls back to a shaped window; this test covers
    // only the composited path.
    if (!scene.detector.isCompositingActive()) {
        GTEST_SKIP() << "needs a compositing manager (xcompmgr in scripts/xvfb-suite)";
    }
    scene.show();
    const QString focusBefore = focusedWindow();
    // xdotool prints window ids in decimal, so the desktop window's id is formatted the same way
    // for the comparison.
    EXPECT_EQ(focusBefore, QString::number(scene.desktop.winId()));
    scene.expectDesktopVisibleAroundTheContent();

    // One click lands beside the square and one on it. Both must reach the desktop window, so the
    // overlay passes input on even where it paints.
    for (QPoint p : { QPoint(250, 250), kBuddySquare.center() }) {
        const int before = scene.desktop.presses;
        run(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                QStringLiteral("1") });
        EXPECT_TRUE(QTest::qWaitFor([&] { return scene.desktop.presses > before; }, 20000))
            << "click at " << p.x() << "," << p.y() << " did not reach the window beneath";
    }
    EXPECT_EQ(focusedWindow(), focusBefore);
    EXPECT_EQ(QGuiApplication::focusWindow(), scene.desktop.windowHandle());
}

// Runs the test `name` again in a child process on a private X server without a compositing manager, with
// `childVariable` set; the harness's own desktop (and its compositor) stays as it is for the other tests.
void runOnAPrivateServer(const char *childVariable, const char *name)
{
    int display = 0;
    // The scan tries display numbers 170 to 229 and takes the first one with neither a lock file
    // nor a socket. Zero means none was found, since the scan never starts that low.
    for (int n = 170; n < 230 && display == 0; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
            display = n;
        }
    }
    ASSERT_NE(display, 0) << "no free display number";
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        { QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    ASSERT_TRUE(server.waitForStarted(20000));
    // The server counts as up only once its socket appears.
    const bool up
        = QTest::qWaitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); }, 10000);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    bool finished = false;
    // The child is started only if the server is up. The server is terminated before any
    // assertion, so a failing check never leaves it running.
    if (up) {
        // The child runs this same binary filtered to the one test. The environment variable sends
        // the child into the test body, so it does not start another server.
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=OverlayWindowXvfb.") + QString::fromLatin1(name) });
        finished = child.waitForFinished(90000);
        if (!finished) {
            // A child that takes longer than ninety seconds is killed, so a hung test cannot stall
            // the harness.
            child.kill();
            child.waitForFinished(5000);
        }
    }
    server.terminate();
    server.waitForFinished(5000);

    ASSERT_TRUE(up) << "private Xvfb did not start";
    EXPECT_TRUE(finished) << "the test did not finish on the private server: " << child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST(OverlayWindowXvfb, WithoutCompositorTheDesktopStaysVisible)
{
    // Without the variable this is the parent, which only runs the child on a server with no
    // compositor.
    if (!qEnvironmentVariableIsSet("PEMO_OVERLAY_UNCOMPOSITED_CHILD")) {
        runOnAPrivateServer("PEMO_OVERLAY_UNCOMPOSITED_CHILD", "WithoutCompositorTheDesktopStaysVisible");
        return;
    }
    OverlayScene scene;
    ASSERT_FALSE(scene.detector.isCompositingActive());
    scene.show();
    // No compositor is active here, so the overlay must come up shaped.
    ASSERT_TRUE(scene.manager.overlayWindows().first()->isShaped());
    scene.expectDesktopVisibleAroundTheContent();

    // The shape follows content that moves into pixels it did not cover before.
    auto *content = static_cast<SquareContent *>(scene.manager.overlayWindows().first()->contentView());
    // Each step moves the square by 15,5. At step 10 its top left is at 450,350, still inside the
    // desktop window's 200..599 by 200..499. Every step paints pixels the previous shape did not
    // cover.
    for (int step = 1; step <= 10; ++step) {
        content->moveSquare(kBuddySquare.topLeft() + QPoint(15 * step, 5 * step));
        ASSERT_TRUE(waitForPixel(content->square.center(), kBuddyBlue)) << "moved content drawn, step " << step;
    }
    // After step 1 the square starts at x 315, so the old centre at 312,312 is outside it. It must
    // show green again, which means the shape has shrunk away from the old place.
    EXPECT_TRUE(near(pixelAt(kBuddySquare.center()), kDesktopGreen)) << "desktop back where it was";
}

// A compositing manager that stops while the overlay and the reply card show would leave a black display behind
// them; one that starts would composite a hard-edged shape. The test starts and stops its own xcompmgr.
TEST(OverlayWindowXvfb, ACompositorStoppingOrStartingWhileShownNeverBlacksOutTheDesktop)
{
    if (!qEnvironmentVariableIsSet("PEMO_OVERLAY_COMPOSITOR_CHILD")) {
        // Without xcompmgr the compositor cannot be started or stopped, so the test is skipped
        // rather than run on the private server.
        if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty()) {
            GTEST_SKIP() << "needs xcompmgr (scripts/bootstrap)";
        }
        runOnAPrivateServer(
            "PEMO_OVERLAY_COMPOSITOR_CHILD", "ACompositorStoppingOrStartingWhileShownNeverBlacksOutTheDesktop");
        return;
    }
    QProcess compositor;
    const auto startCompositor = [&] {
        compositor.start(QStringLiteral("xcompmgr"), QStringList());
        ASSERT_TRUE(compositor.waitForStarted(20000));
    };
    const auto stopCompositor = [&] {
        compositor.terminate();
        ASSERT_TRUE(compositor.waitForFinished(20000));
    };
    OverlayScene scene;
    // The compositor starts after the scene is built, but the overlay shows only once the detector
    // reports compositing. That way the overlay starts unshaped.
    startCompositor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.detector.isCompositingActive(); }, 20000));
    scene.show();
    OverlayWindow *window = scene.manager.overlayWindows().first();
    ASSERT_FALSE(window->isShaped());

    // The reply card over the desktop window; its rounded corner shows what lies beneath.
    X11CursorLocator cursor;
    CompanionResponseOverlayManager cards(cursor, scene.detector, Scheduler::system());
    XvfbDesktop::xdotool({ QStringLiteral("mousemove"), QStringLiteral("250"), QStringLiteral("380") });
    // The pointer is placed over the desktop window, and the test waits until the locator reports
    // that position before the card is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cursor.cursorPosition() == QPoint(250, 380); }));
    cards.showPinnedResponse(QStringLiteral("ls -la"), AssistantLanguageOption::english);
    CompanionResponseOverlayPanel *panel = cards.overlayPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // The pixel one in from the card's top left lies in its rounded corner, so it must show the
    // desktop. The second point, a quarter of the card's height below its centre, must show the
    // card itself.
    const QPoint cardCorner = panel->geometry().topLeft() + QPoint(1, 1);
    const QPoint cardInside = panel->geometry().center() + QPoint(0, panel->height() / 4);
    // Both points must lie over the green desktop window, or the colour checks would compare
    // against an unknown backdrop.
    ASSERT_TRUE(kDesktopArea.contains(cardCorner) && kDesktopArea.contains(cardInside));

    const auto expectTheDesktopAroundBothOverlays = [&](const char *when) {
        SCOPED_TRACE(when);
        scene.expectDesktopVisibleAroundTheContent();
        EXPECT_TRUE(QTest::qWaitFor([&] { return near(pixelAt(cardCorner), kDesktopGreen); }, 20000)) << "card corner";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !near(pixelAt(cardInside), kDesktopGreen); }, 20000)) << "card drawn";
    };
    expectTheDesktopAroundBothOverlays("composited");

    stopCompositor();
    // Once the compositor stops, both the overlay and the card must switch to shapes. Without
    // shapes their transparent parts would no longer show the desktop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isShaped() && panel->isShaped(); }, 20000));
    expectTheDesktopAroundBothOverlays("after the compositor stopped");

    startCompositor();
    // A compositor starting again must take both windows back to unshaped, blended drawing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isShaped() && !panel->isShaped(); }, 20000));
    expectTheDesktopAroundBothOverlays("after a compositor started");
    // The compositor is stopped before the test returns, after the last check has run with it
    // active.
    stopCompositor();
}

} // namespace
