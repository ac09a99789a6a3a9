/*
 * Checks two things. First, a NativeTooltipView sets its text as the control's Qt tooltip, follows
 * later changes, and clears it when deleted. Second, ToolTipDelayStyle, installed twice, becomes
 * the application style, keeps the desktop's wake-up delay until an NSInitialToolTipDelay default
 * of 0 is registered, and then a hover shows the tooltip within a few turns of the event loop.
 */
#include "design/NativeTooltipView.h"

#include "design/ToolTipDelayStyle.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

TEST(NativeTooltipViewTest, TextFollowsTheViewAndGoesWithIt)
{
    QPushButton control;
    auto *view = new NativeTooltipView(&control, QStringLiteral("Copy"));
    EXPECT_EQ(control.toolTip(), QStringLiteral("Copy"));
    view->setTooltip(QStringLiteral("Copied"));
    EXPECT_EQ(control.toolTip(), QStringLiteral("Copied"));
    // The control outlives the view here, so the empty tooltip afterwards shows the view clears
    // what it set.
    delete view;
    EXPECT_TRUE(control.toolTip().isEmpty());
}

TEST(NativeTooltipViewTest, RegisteredZeroDelayShowsTheTooltipAtOnce)
{
    TestEnvironment environment;
    QStyle *before = QApplication::style();
    const int desktopDelay = before->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
    ToolTipDelayStyle::install();
    ToolTipDelayStyle::install(); // once is enough
    ASSERT_NE(qobject_cast<ToolTipDelayStyle *>(QApplication::style()), nullptr);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), desktopDelay)
        << "without the default the desktop's delay stays";

    environment.defaults().registerDefaults({ { QStringLiteral("NSInitialToolTipDelay"), 0 } });
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 0);

    QWidget window;
    window.resize(200, 100);
    auto *control = new QPushButton(QStringLiteral("Help"), &window);
    control->setGeometry(10, 10, 100, 40);
    NativeTooltipView view(control, QStringLiteral("Opens the guide"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(control, QPoint(20, 20));
    QTest::mouseMove(control, QPoint(21, 21));
    // A zero delay means the tooltip comes with the next turns of the event loop, not after a wait.
    for (int i = 0; i < 10 && !QToolTip::isVisible(); ++i) {
        QCoreApplication::processEvents();
    }
    // The loop gives up after ten turns, so a tooltip that still waits on a timer fails here.
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Opens the guide"));
    // QToolTip is shared by the whole application, so it is hidden before the test ends.
    QToolTip::hideText();
}
