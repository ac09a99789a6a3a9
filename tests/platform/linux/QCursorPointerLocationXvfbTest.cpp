#include "platform/linux/QCursorPointerLocation.h"
#include "support/XvfbDesktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(QCursorPointerLocationTest, ReadsWherePointerWasWarped)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    QCursorPointerLocation pointer;
    for (const QPoint target : { QPoint(10, 20), QPoint(700, 400) }) {
        QCursor::setPos(target);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pointer.position() == QPointF(target); }, 20000));
    }
    // While movement is reported the position is read on the reports' own connection: the same place, and the
    // reports keep coming.
    ASSERT_TRUE(pointer.startMotionReports());
    int moves = 0;
    QObject::connect(&pointer, &PointerLocation::moved, [&moves] { ++moves; });
    for (const QPoint target : { QPoint(30, 40), QPoint(640, 360) }) {
        QCursor::setPos(target);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pointer.position() == QPointF(target); }, 20000));
        EXPECT_EQ(pointer.position(), QPointF(QCursor::pos()));
    }
    if (XvfbDesktop::missing({ "xdotool" }).empty()) {
        // Through the XTest device, as a mouse moves it (an absolute move would warp it, unannounced).
        XvfbDesktop::xdotool({ "mousemove_relative", "--", "-40", "-60" });
        EXPECT_TRUE(QTest::qWaitFor([&] { return moves > 0; }, 20000)) << "raw motion is still announced";
        EXPECT_TRUE(QTest::qWaitFor([&] { return pointer.position() == QPointF(600, 300); }, 20000));
    }
    pointer.stopMotionReports();
    QCursor::setPos(QPoint(10, 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pointer.position() == QPointF(10, 20); }, 20000));
}
