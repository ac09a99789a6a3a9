#include "platform/linux/QCursorPointerLocation.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(QCursorPointerLocationTest, ReadsWherePointerWasWarped)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs an X server (run under scripts/xvfb-suite)";
    }
    QCursorPointerLocation pointer;
    for (const QPoint target : { QPoint(10, 20), QPoint(700, 400) }) {
        QCursor::setPos(target);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pointer.position() == QPointF(target); }, 20000));
    }
}
