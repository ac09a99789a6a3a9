// Pointer motion seen through XInput2 raw events on a real X server; the pointer is moved with xdotool (XTest),
// as a mouse would move it.

#include "platform/linux/QCursorPointerLocation.h"
#include "platform/linux/XInput2PointerMotionSource.h"
#include "support/PostedEvents.h"
#include "support/XvfbDesktop.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

// A relative move goes through the XTest device, as a mouse's would; xdotool's absolute move warps the pointer,
// which no device reports.
void moveMouse(int dx, int dy)
{
    XvfbDesktop::xdotool({ "mousemove_relative", "--", QString::number(dx), QString::number(dy) });
}

// Runs the event loop until it has slept once (a wait of the test does not let it sleep).
void sleepOnce()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(XInput2PointerMotionSourceTest, ReportsMovementOnlyWhileRunningAndSurvivesALostConnection)
{
    if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    XInput2PointerMotionSource source;
    int moves = 0;
    int losses = 0;
    QObject::connect(&source, &XInput2PointerMotionSource::moved, [&moves] { ++moves; });
    QObject::connect(&source, &XInput2PointerMotionSource::connectionLost, [&losses] { ++losses; });

    ASSERT_TRUE(source.start());
    QTest::qWait(200);
    EXPECT_EQ(moves, 0) << "a still pointer is never reported";
    moveMouse(30, 20);
    ASSERT_TRUE(QTest::qWaitFor([&moves] { return moves > 0; }, 10000));

    source.stop();
    EXPECT_FALSE(source.isRunning());
    moves = 0;
    moveMouse(-20, 40);
    // Stopped, the source has no connection that could bring the motion.
    PostedEvents::deliver();
    EXPECT_EQ(moves, 0);

    // The server side going away looks the same to Xlib as this.
    ASSERT_TRUE(source.start());
    ASSERT_EQ(::shutdown(source.connectionFileDescriptor(), SHUT_RDWR), 0);
    ASSERT_TRUE(QTest::qWaitFor([&source] { return !source.isRunning(); }, 10000));
    EXPECT_EQ(losses, 1);

    ASSERT_TRUE(source.start()) << "a lost source starts again";
    moveMouse(20, 20);
    EXPECT_TRUE(QTest::qWaitFor([&moves] { return moves > 0; }, 10000));
}

TEST(XInput2PointerMotionSourceTest, PointerLocationAnnouncesMovesOfTheServerQtReads)
{
    if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    QCursorPointerLocation pointer;
    int moves = 0;
    QObject::connect(&pointer, &PointerLocation::moved, [&moves] { ++moves; });
    ASSERT_TRUE(pointer.startMotionReports());
    QCursor::setPos(600, 300);
    moveMouse(40, 60);
    ASSERT_TRUE(QTest::qWaitFor([&moves] { return moves > 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&pointer] { return pointer.position() == QPointF(640, 360); }, 10000));

    // Paused, as while the pointer is polled frame by frame: a moving mouse wakes nobody, and each frame read
    // answers the question the one before it asked (the first one at once), which went out before the thread slept.
    pointer.pauseMotionReports(true);
    EXPECT_EQ(pointer.framePosition(), QPointF(640, 360));
    sleepOnce();
    moves = 0;
    moveMouse(-40, -60);
    QTest::qWait(300);
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(pointer.framePosition(), QPointF(640, 360));
    // A question that has not gone out yet (the thread has not slept, nothing was drawn) is sent when its answer is
    // needed: asked with the frame's draw instead of at once, it is answered after the move.
    moveMouse(-40, -60);
    EXPECT_EQ(pointer.framePosition(), QPointF(560, 240));

    pointer.pauseMotionReports(false);
    moveMouse(40, 60);
    EXPECT_TRUE(QTest::qWaitFor([&moves] { return moves > 0; }, 10000)) << "resumed, movement is announced again";
    EXPECT_EQ(pointer.position(), QPointF(600, 300));
    pointer.stopMotionReports();
}
