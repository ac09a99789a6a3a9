// The guidance panel beside a settings window on a real X server, placed where the server has that window.

#include "permissions/PemoPermissionAssistant.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PemoSystemSettingsWindowLocator.h"
#include "support/FakeSystemPermissions.h"
#include "support/LogCapture.h"
#include "support/PostedEvents.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "support/XvfbDesktop.h"
#include "support/xvfb/TestSettingsWindow.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

TEST(PemoPermissionAssistantXvfbTest, GuidancePanelShowsBesideTheWindowWithoutTakingFocus)
{
    // The check is skipped, with the reason reported, when the X server setup it needs is missing.
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    TestEnvironment environment;
    LogCapture log;
    const QRect geometry(200, 150, 1000, 700);
    TestSettingsWindow window(geometry);
    ASSERT_TRUE(window.isValid());
    XcbWindowList list;
    // The window shows up in the server's list asynchronously, so this waits for it before the
    // locator is asked to find it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findWindow(list, window.id()).has_value(); }));

    VirtualScheduler scheduler;
    FakeSystemPermissions permissions;
    PemoSystemSettingsWindowLocator locator(list, { TestSettingsWindow::windowClass });
    // Only the scheduler is virtual here; the window list and the placement checks read a real X
    // server.
    PemoPermissionAssistant assistant(scheduler, permissions, locator, &list);
    PemoPermissionHostApp host;
    host.displayName = QStringLiteral("Pemo");
    host.bundleURL = QUrl::fromLocalFile(QStringLiteral("/tmp/Pemo"));
    host.icon = QPixmap(48, 48);
    host.icon.fill(Qt::blue);
    assistant.present(PemoPermissionAssistantPanel::accessibility, host);

    QWidget *panel = assistant.overlayController() ? assistant.overlayController()->window() : nullptr;
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // The expected origin comes from the settings window's geometry and the primary screen's
    // usable area.
    const QPoint expected = assistant.overlayController()->targetOrigin(
        { QRectF(geometry), QRectF(QGuiApplication::primaryScreen()->availableGeometry()) });
    // Where the X server really has the panel.
    const auto placed = findWindow(list, quint32(panel->winId()));
    ASSERT_TRUE(placed);
    // 530 by 109 is the accessibility panel's size, the variant without a footnote.
    EXPECT_EQ(placed->bounds, QRect(expected, QSize(530, 109)));
    // The panel's bottom lies between the window's top and bottom edges, so it overlaps the lower
    // part of the window instead of sitting below it.
    EXPECT_GT(placed->bounds->bottom(), geometry.top());
    EXPECT_LT(placed->bounds->bottom(), geometry.bottom());

    // Clicking the panel leaves the focus where it was.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(500, 20));
    PostedEvents::deliver();
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    // A separate XCB connection asks the server directly which window holds input focus, apart
    // from what Qt reports.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    ASSERT_TRUE(focus);
    EXPECT_NE(focus->focus, xcb_window_t(panel->winId()));
    // An input hint that is flagged present and set to zero tells the window manager this window
    // does not want keyboard focus.
    xcb_icccm_wm_hints_t hints {};
    ASSERT_TRUE(xcb_icccm_get_wm_hints_reply(
        connection, xcb_icccm_get_wm_hints(connection, xcb_window_t(panel->winId())), &hints, nullptr));
    EXPECT_TRUE(hints.flags & XCB_ICCCM_WM_HINT_INPUT);
    EXPECT_EQ(hints.input, 0U);
    // The focus reply is allocated by XCB, so it is released with free.
    std::free(focus);
    xcb_disconnect(connection);

    assistant.dismiss();
}
