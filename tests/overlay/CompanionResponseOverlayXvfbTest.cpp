// The reply card on a real X server: drawn beside the pointer, a click puts the trimmed text on the CLIPBOARD
// selection (read back by another client) without moving the input focus, and a drag stays on the display.

#include "core/Scheduler.h"
#include "overlay/CompanionResponseOverlayManager.h"
#include "overlay/CompanionResponseOverlayPanel.h"
#include "overlay/CompanionResponseOverlayView.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/X11CursorLocator.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Runs xdotool, waits up to 10 seconds for it to exit and returns its output without surrounding
// whitespace, so window ids from getwindowfocus compare as text.
QString run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QString &command, QPoint p = {})
{
    // Splitting on spaces turns "click 1" into two arguments; coordinates are appended only when
    // the whole command is exactly "mousemove".
    QStringList arguments = command.split(QLatin1Char(' '));
    if (command == QStringLiteral("mousemove")) {
        arguments << QString::number(p.x()) << QString::number(p.y());
    }
    run(arguments);
}

QColor pixelAt(QPoint global)
{
    // Reads a single pixel from the screen holding the global point, converted to that screen's
    // own coordinates, so it sees what the X server actually shows.
    QScreen *screen = QGuiApplication::screenAt(global);
    const QPoint local = global - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool isCardBlue(const QColor &c)
{
    // Accepts a band of colours, strong blue with little red and a middling green, rather than one
    // exact value.
    return c.blue() > 200 && c.red() < 100 && c.green() > 140 && c.green() < 210;
}

// Reads the CLIPBOARD selection the way another application would, while this process serves it.
QString readClipboardWithXclip()
{
    QProcess xclip;
    xclip.start(
        QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard") });
    // qWaitFor keeps processing events while waiting, unlike waitForFinished: this process owns
    // the selection and must answer xclip's request, so a blocked event loop would leave xclip
    // hanging until the timeout.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
        xclip.kill();
        xclip.waitForFinished();
        return QStringLiteral("<xclip timed out>");
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

class Backdrop : public QWidget
{
public:
    Backdrop()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        // Spans 100..400 by 100..300, clear of the pointer at (600, 400) and of the card placed
        // beside it.
        setGeometry(100, 100, 300, 200);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::darkGray); }
};

TEST(CompanionResponseOverlayXvfb, ShowsCopiesAndDragsTheCard)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        GTEST_SKIP() << "needs xclip (scripts/bootstrap)";
    }
    X11CursorLocator cursor;
    X11CompositingDetector compositor;
    CompanionResponseOverlayManager manager(cursor, compositor, Scheduler::system());

    // Some focused application window, as on a real desktop.
    Backdrop focused;
    focused.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&focused));
    focused.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == focused.windowHandle(); }));
    // The X window id holding the input focus now, compared again after the click.
    const QString focusBefore = run({ QStringLiteral("getwindowfocus") });

    const QPoint pointer(600, 400);
    xdotool(QStringLiteral("mousemove"), pointer);
    // The card is shown only once the cursor locator reports the moved pointer, since its
    // placement is computed from that position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cursor.cursorPosition() == pointer; }));
    const QString text = QStringLiteral("  sudo apt install xclip  \n");
    manager.showPinnedResponse(text, AssistantLanguageOption::english);
    CompanionResponseOverlayPanel *panel = manager.overlayPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    EXPECT_EQ(panel->pos(),
        CompanionResponseOverlayManager::placementNearCursor(pointer, panel->size(), cursor.screenAreas()));
    // With the pointer at (600, 400) the card's top-left is expected at (622, 406).
    EXPECT_EQ(panel->pos(), pointer + QPoint(22, 6));
    // The card shows the text as given, spaces and newline included; only the copy is trimmed.
    EXPECT_EQ(panel->cardView()->displayedText(), text);
    // A point a quarter of the card's height below its centre, used to sample its colour and as
    // the click and drag point.
    const QPoint cardPoint = panel->geometry().center() + QPoint(0, panel->height() / 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return isCardBlue(pixelAt(cardPoint)); }, 20000)) << "card drawn";

    // A click copies the trimmed text; another client reads it from CLIPBOARD.
    xdotool(QStringLiteral("mousemove"), cardPoint);
    xdotool(QStringLiteral("click 1"));
    // The clipboard is read only after the copy confirmation appears, so xclip does not race the
    // click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.overlayViewModel()->showsCopyConfirmation(); }, 20000));
    EXPECT_EQ(readClipboardWithXclip(), QStringLiteral("sudo apt install xclip"));
    EXPECT_EQ(run({ QStringLiteral("getwindowfocus") }), focusBefore) << "the card took the input focus";

    // Dragged far past the bottom-right corner, the card stops at the display's work area.
    const QRect visible = cursor.screenAreas().first().visibleFrame;
    xdotool(QStringLiteral("mousedown 1"));
    // Growing steps with short pauses, the last far beyond the display, make the drag a series of
    // motions that must be stopped at the edge.
    for (QPoint step : { QPoint(10, 10), QPoint(200, 150), QPoint(600, 500), QPoint(1500, 1000) }) {
        xdotool(QStringLiteral("mousemove"), cardPoint + step);
        QTest::qWait(50);
    }
    xdotool(QStringLiteral("mouseup 1"));
    // The bottom-right-most place where the whole card still fits inside the first screen's
    // visible frame.
    const QPoint expected(
        visible.x() + visible.width() - panel->width(), visible.y() + visible.height() - panel->height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->pos() == expected; }, 20000))
        << "card at " << panel->x() << "," << panel->y();
    // Samples 30 pixels in from the left and 8 up from the bottom, a point inside the card at its
    // dropped place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return isCardBlue(pixelAt(expected + QPoint(30, panel->height() - 8))); }, 20000))
        << "card drawn at its dropped place";
    EXPECT_EQ(readClipboardWithXclip(), QStringLiteral("sudo apt install xclip")) << "a drag is not a copy";

    manager.hideResponse();
    EXPECT_FALSE(panel->isVisible());
}

} // namespace
