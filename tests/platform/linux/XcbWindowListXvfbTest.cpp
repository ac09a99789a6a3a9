#include "permissions/PemoSystemSettingsWindowLocator.h"
#include "platform/linux/XcbWindowList.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "support/XvfbDesktop.h"
#include "support/xvfb/TestSettingsWindow.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

TEST(XcbWindowListTest, FindsAWindowWithItsClassAtItsTrueGeometry)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const QRect geometry(150, 120, 900, 650);
    TestSettingsWindow window(geometry);
    ASSERT_TRUE(window.isValid());
    XcbWindowList list;
    std::optional<WindowListEntry> entry;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = findWindow(list, window.id())).has_value(); }));
    EXPECT_TRUE(entry->hasClass(TestSettingsWindow::windowClass));
    EXPECT_EQ(entry->className, QStringLiteral("PemoTestSettings"));
    EXPECT_TRUE(entry->isOrdinary);
    EXPECT_FALSE(entry->isDesktopElement);
    EXPECT_EQ(entry->bounds, geometry);

    PemoSystemSettingsWindowLocator locator(list, { TestSettingsWindow::windowClass });
    const auto snapshot = locator.currentSystemSettingsWindowSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->frame, QRectF(geometry));
    EXPECT_EQ(snapshot->visibleFrame, QRectF(QGuiApplication::primaryScreen()->availableGeometry()));
}

TEST(XcbWindowListTest, PropertiesThatCannotBeTrueAreIgnored)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char *name;
        std::initializer_list<uint32_t> extents; // left, right, top, bottom
        uint32_t pid;
        QRect bounds; // of a window at (150, 120), 600 x 400
        std::optional<qint64> processId;
    };
    const Case cases[] = {
        { "a frame of 2^31", { 1u << 31, 1u << 31, 1u << 31, 1u << 31 }, 0xFFFFFFFFu, QRect(150, 120, 600, 400),
            std::nullopt },
        { "one edge too wide", { 2, 2, 70000, 2 }, 0, QRect(150, 120, 600, 400), std::nullopt },
        { "a real frame", { 2, 3, 20, 4 }, 4242, QRect(148, 100, 605, 424), 4242 },
    };
    for (const Case &c : cases) {
        TestSettingsWindow window(QRect(150, 120, 600, 400));
        ASSERT_TRUE(window.isValid());
        window.setCardinals("_NET_FRAME_EXTENTS", c.extents);
        window.setCardinals("_NET_WM_PID", { c.pid });
        XcbWindowList list;
        std::optional<WindowListEntry> entry;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = findWindow(list, window.id())).has_value(); })) << c.name;
        EXPECT_EQ(entry->bounds, c.bounds) << c.name;
        EXPECT_EQ(entry->processId, c.processId) << c.name;
    }
}
