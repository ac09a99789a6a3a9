// Pointer motion seen through XInput2 raw events on a real X server; the pointer is moved with xdotool (XTest),
// as a mouse would move it.

#include "platform/linux/QCursorPointerLocation.h"
#include "platform/linux/XInput2PointerMotionSource.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

bool skipWithoutX(std::string *why)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb")) {
        *why = "needs an X server (run under scripts/xvfb-suite)";
        return true;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        *why = "needs xdotool";
        return true;
    }
    return false;
}

// A relative move goes through the XTest device, as a mouse's would; xdotool's absolute move warps the pointer,
// which no device reports.
void moveMouse(int dx, int dy)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                                                            QString::number(dx), QString::number(dy)}),
              0);
}

} // namespace

TEST(XInput2PointerMotionSourceTest, ReportsMovementOnlyWhileRunningAndSurvivesALostConnection)
{
    std::string why;
    if (skipWithoutX(&why)) {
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
    QTest::qWait(200);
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
    std::string why;
    if (skipWithoutX(&why)) {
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
    pointer.stopMotionReports();
}
