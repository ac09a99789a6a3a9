// The buddy drawn under a real X server: a transparent, click-through top-level window hosts the view of the
// pointer's display, and the composited screen shows the blue buddy 35 px right of and 25 px below the pointer.

#include "overlay/BlueCursorView.h"
#include "overlay/BlueCursorViewModel.h"
#include "overlay/CursorBuddyOverlayModel.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "platform/linux/QCursorPointerLocation.h"
#include "support/FakeCursorBuddyCompanion.h"
#include "support/XvfbDesktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

bool isBuddyBlue(QRgb pixel)
{
    return qRed(pixel) < 80 && qGreen(pixel) > 140 && qGreen(pixel) < 210 && qBlue(pixel) > 200;
}

QRgb screenPixel(QScreen &screen, const QPoint &point)
{
    return screen.grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixel(0, 0);
}

// A translucent window over `geometry` that shows `view`, as the overlay's own, taking no input and no focus.
std::unique_ptr<QWidget> overlayWindow(BlueCursorView *view, const QRect &geometry)
{
    auto window = std::make_unique<QWidget>(nullptr,
        Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setGeometry(geometry);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return window;
}

} // namespace

TEST(BlueCursorViewXvfb, BlueBuddyAppearsAtThePointerOffsetOnThePointersDisplay)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect frame = screen->geometry();

    QCursor::setPos(frame.topLeft() + QPoint(700, 400));
    QCursorPointerLocation pointer;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pointer.position() == QPointF(frame.topLeft() + QPoint(700, 400)); }, 2000));

    FakeCursorBuddyCompanion companion;
    PointerSampler sampler(pointer, Scheduler::system());
    // A second display to the right that has no screen here: its buddy must stay empty.
    const QRectF elsewhere(frame.right() + 1, frame.top(), 1280, 1024);
    CursorBuddyOverlayModel overlay(
        { QRectF(frame), elsewhere }, false, false, companion, sampler, Scheduler::system(), RandomSource::system());

    const auto window
        = overlayWindow(new BlueCursorView(*overlay.buddies().at(0), companion, Scheduler::system()), frame);
    BlueCursorView other(*overlay.buddies().at(1), companion, Scheduler::system());

    window->show();
    other.hide();
    overlay.appear();

    const QPoint buddy = frame.topLeft() + QPoint(700 + 35, 400 + 25 + 7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return isBuddyBlue(screenPixel(*screen, buddy)); }, 5000))
        << "pixel at the buddy: " << std::hex << screenPixel(*screen, buddy);
    EXPECT_FALSE(isBuddyBlue(screenPixel(*screen, frame.topLeft() + QPoint(700, 400))));
    EXPECT_FALSE(isBuddyBlue(screenPixel(*screen, frame.topLeft() + QPoint(700 + 35 + 40, 400 + 25))));
    EXPECT_FALSE(isBuddyBlue(screenPixel(*screen, frame.topLeft() + QPoint(300, 900))));
    EXPECT_TRUE(overlay.buddies().at(1)->isAppeared());
    EXPECT_FALSE(overlay.buddies().at(1)->isBuddyVisibleOnThisScreen());

    // The buddy follows the pointer as a mouse moves it and leaves nothing behind. (A program warping the pointer
    // is not announced and is caught only at the next blink, seconds later.)
    ASSERT_EQ(XvfbDesktop::missing({ "xdotool" }), "");
    XvfbDesktop::xdotool({ "mousemove_relative", "--", "-400", "500" });
    const QPoint moved = frame.topLeft() + QPoint(300 + 35, 900 + 25 + 7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return isBuddyBlue(screenPixel(*screen, moved)); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isBuddyBlue(screenPixel(*screen, buddy)); }, 5000));

    overlay.disappear();
}

TEST(BlueCursorViewXvfb, TheBuddyComesBackInPlaceAfterThePointerMovedOnAnotherDisplay)
{
    if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Two displays side by side, each half of the screen: the pointer really goes from one to the other.
    const QRect whole = screen->geometry();
    const QRect left(whole.topLeft(), QSize(whole.width() / 2, whole.height()));
    const QRect right(left.topRight() + QPoint(1, 0), left.size());

    QCursor::setPos(right.topLeft() + QPoint(300, 400));
    QCursorPointerLocation pointer;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pointer.position() == QPointF(right.topLeft() + QPoint(300, 400)); }, 2000));

    FakeCursorBuddyCompanion companion;
    PointerSampler sampler(pointer, Scheduler::system());
    CursorBuddyOverlayModel overlay(
        { QRectF(left), QRectF(right) }, false, false, companion, sampler, Scheduler::system(), RandomSource::system());
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 2; ++i) {
        windows.push_back(overlayWindow(
            new BlueCursorView(*overlay.buddies().at(i), companion, Scheduler::system()), i == 0 ? left : right));
        windows.back()->show();
    }
    overlay.appear();
    const QPoint onRight = right.topLeft() + QPoint(300 + 35, 400 + 25 + 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isBuddyBlue(screenPixel(*screen, onRight)); }, 5000));

    // The mouse wanders on the right display, then crosses to the left one: the buddy shows there at the pointer,
    // and the right display is left empty.
    // At each stop the buddy has caught up with the pointer.
    XvfbDesktop::xdotool({ "mousemove_relative", "--", "200", "300" });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return isBuddyBlue(screenPixel(*screen, right.topLeft() + QPoint(500 + 35, 700 + 25 + 7))); }, 5000));
    XvfbDesktop::xdotool({ "mousemove_relative", "--", "-100", "-200" });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return isBuddyBlue(screenPixel(*screen, right.topLeft() + QPoint(400 + 35, 500 + 25 + 7))); }, 5000));
    XvfbDesktop::xdotool({ "mousemove_relative", "--", "-600", "100" });
    const QPoint arrived = right.topLeft() + QPoint(300 + 200 - 100 - 600, 400 + 300 - 200 + 100);
    ASSERT_TRUE(left.contains(arrived));
    const QPoint onLeft = arrived + QPoint(35, 25 + 7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return isBuddyBlue(screenPixel(*screen, onLeft)); }, 5000))
        << "pixel at the buddy: " << std::hex << screenPixel(*screen, onLeft);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isBuddyBlue(screenPixel(*screen, onRight)); }, 5000));
    EXPECT_TRUE(overlay.buddies().at(0)->isBuddyVisibleOnThisScreen());
    EXPECT_FALSE(overlay.buddies().at(1)->isBuddyVisibleOnThisScreen());

    overlay.disappear();
}
