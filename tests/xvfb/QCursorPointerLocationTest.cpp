/*
 * Checks on an X desktop that QCursorPointerLocation reports each position QCursor::setPos warped
 * to, polling up to 20 seconds per target, and skips when the desktop is missing.
 */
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
}
