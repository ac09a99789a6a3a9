// The XInput2 button watcher on a real X server: clicks are injected with xdotool (XTest), exactly as the user's
// clicks would be.

#include "platform/linux/XInput2PointerButtonWatcher.h"
#include "support/PostedEvents.h"
#include "support/XvfbDesktop.h"

#include <QTest>

#include <gtest/gtest.h>
#include <sys/socket.h>

using XvfbDesktop::xdotool;

// Only left and right presses made after start should reach buttonPressed, and seen records each
// one as "L" or "R" in the order it arrives.
TEST(XInput2PointerButtonWatcherTest, ReportsLeftAndRightPressesMadeAfterStart)
{
    if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    XInput2PointerButtonWatcher watcher;
    QStringList seen;
    QObject::connect(&watcher, &PointerButtonWatcher::buttonPressed, [&seen](PointerButtonWatcher::Button button) {
        seen << (button == PointerButtonWatcher::Button::left ? QStringLiteral("L") : QStringLiteral("R"));
    });

    // Button 1 is held down before the watcher starts, so the release at the next call comes after
    // start but belongs to a press it must not report.
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("600"), QStringLiteral("mousedown"),
        QStringLiteral("1") });
    ASSERT_TRUE(watcher.start());
    xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
    // Clicks 2 and 4 are the middle button and a wheel step, so only the later clicks of 1 and 3
    // should be reported.
    xdotool({ QStringLiteral("click"), QStringLiteral("2") });
    xdotool({ QStringLiteral("click"), QStringLiteral("4") });
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    xdotool({ QStringLiteral("click"), QStringLiteral("3") });
    // The test waits for two entries and then compares the whole list, so an extra press that
    // arrived earlier would fail the check.
    ASSERT_TRUE(QTest::qWaitFor([&seen] { return seen.size() >= 2; }, 10000));
    EXPECT_EQ(seen, (QStringList { QStringLiteral("L"), QStringLiteral("R") }))
        << "the press held before start, the middle button and the wheel are not reported";

    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    seen.clear();
    // This click happens while the watcher is stopped.
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    // Stopped, the watcher has no connection that could bring the press.
    PostedEvents::deliver();
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(watcher.start()) << "a stopped watcher starts again";
    watcher.stop();
}

TEST(XInput2PointerButtonWatcherTest, LosingTheConnectionStopsWithoutEndingTheProcess)
{
    if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    XInput2PointerButtonWatcher watcher;
    int presses = 0;
    QObject::connect(&watcher, &PointerButtonWatcher::buttonPressed, [&presses] { ++presses; });
    // Shutting down both directions of the watcher's own socket ends its connection, and the
    // process must keep running.
    ASSERT_TRUE(watcher.start());
    // The server side going away looks the same to Xlib as this.
    ASSERT_EQ(::shutdown(watcher.connectionFileDescriptor(), SHUT_RDWR), 0);
    ASSERT_TRUE(QTest::qWaitFor([&watcher] { return !watcher.isRunning(); }, 10000));

    // After the loss, the watcher must start a working new connection, and exactly one click must
    // give exactly one press.
    ASSERT_TRUE(watcher.start());
    XvfbDesktop::click(QPoint(400, 600));
    EXPECT_TRUE(QTest::qWaitFor([&presses] { return presses == 1; }, 10000));
}
