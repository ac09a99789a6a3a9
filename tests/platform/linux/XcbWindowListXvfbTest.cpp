/*
 * Runs against a virtual X display, which XvfbDesktop::missing reports as absent when a test must
 * be skipped. Each test makes real windows and checks what XcbWindowList reports for them. The
 * first test checks one window's class, kind and geometry, and what a
 * PemoSystemSettingsWindowLocator built on the same list makes of it. The second sets frame
 * extents and a process id that cannot be true and expects them to be ignored. The third poses as
 * a window manager whose stacking list names a window already destroyed.
 */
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

#include <algorithm>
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
    // The window's properties reach the server asynchronously, so the lookup is polled; the lambda
    // assigns entry on every try, so after the wait it holds the lookup that succeeded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = findWindow(list, window.id())).has_value(); }));
    EXPECT_TRUE(entry->hasClass(TestSettingsWindow::windowClass));
    EXPECT_EQ(entry->className, QStringLiteral("PemoTestSettings"));
    EXPECT_TRUE(entry->isOrdinary);
    EXPECT_FALSE(entry->isDesktopElement);
    EXPECT_EQ(entry->bounds, geometry);

    // The locator is told to look for the test window's class, so its snapshot comes from this
    // window. Its visible frame is expected to match the primary screen's available geometry.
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
    // Each case gives _NET_FRAME_EXTENTS and _NET_WM_PID values, together with the bounds and
    // process id the list must then report.
    struct Case {
        const char *name;
        std::initializer_list<uint32_t> extents; // left, right, top, bottom
        uint32_t pid;
        QRect bounds; // of a window at (150, 120), 600 x 400
        std::optional<qint64> processId;
    };
    // In the real frame the extents widen the window: x = 150 − 2 = 148, y = 120 − 20 = 100, width
    // = 600 + 2 + 3 = 605, height = 400 + 20 + 4 = 424. In the two other cases the bounds stay at
    // the window's own geometry and no process id is reported.
    const Case cases[] = {
        { "a frame of 2^31", { 1u << 31, 1u << 31, 1u << 31, 1u << 31 }, 0xFFFFFFFFu, QRect(150, 120, 600, 400),
            std::nullopt },
        { "one edge too wide", { 2, 2, 70000, 2 }, 0, QRect(150, 120, 600, 400), std::nullopt },
        { "a real frame", { 2, 3, 20, 4 }, 4242, QRect(148, 100, 605, 424), 4242 },
    };
    for (const Case &c : cases) {
        // A fresh window and list are made for each case, so properties set in one case cannot
        // leak into the next.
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

namespace {

// Returns XCB_ATOM_NONE when no reply comes back, for example on a broken connection; std::free of
// a null reply does nothing.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

// A window manager's list still names a window that has gone by the time the list is read (a program just closed):
// that window is left out, the others are listed, and every error the server answered with is freed (the test
// build's leak check fails the test otherwise).
TEST(XcbWindowListTest, AWindowGoneBeforeItIsAskedAboutIsLeftOut)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // A window manager of our own making: its check window, and a stacking list on the root.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    // The root window of the display's first screen, where window-manager properties live.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t supportingCheck = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t stacking = internAtom(c, "_NET_CLIENT_LIST_STACKING");
    const xcb_window_t check = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, check, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    // Setting _NET_SUPPORTING_WM_CHECK on both the root and the check window, each naming the
    // check window, is how EWMH announces a running window manager.
    for (const xcb_window_t on : { check, root }) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, on, supportingCheck, XCB_ATOM_WINDOW, 32, 1, &check);
    }
    const xcb_window_t gone = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, gone, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    // The id is destroyed at once, so it is stale by the time the list asks the server about it.
    xcb_destroy_window(c, gone);

    TestSettingsWindow window(QRect(150, 120, 600, 400));
    ASSERT_TRUE(window.isValid());
    // The stale id appears twice, before and after the live window, so both positions in the list
    // are exercised.
    const xcb_window_t listed[] = { gone, window.id(), gone };
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, stacking, XCB_ATOM_WINDOW, 32, 3, listed);
    // The input-focus round trip returns only after the server has handled every earlier request,
    // so the properties are in place before the list reads them.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    XcbWindowList list;
    // The lookup runs once with no class filter and once filtered by the test window's class.
    for (const QStringList &classes : { QStringList(), QStringList { TestSettingsWindow::windowClass } }) {
        SCOPED_TRACE(classes.join(u',').toStdString());
        std::optional<QList<WindowListEntry>> entries;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            entries = list.windows(classes);
            return entries && std::any_of(entries->begin(), entries->end(), [&](const WindowListEntry &entry) {
                return entry.windowId == window.id() && entry.isOnScreen;
            });
        }));
        EXPECT_TRUE(std::none_of(
            entries->begin(), entries->end(), [&](const WindowListEntry &entry) { return entry.windowId == gone; }));
    }

    // The next test's screen has no window manager again.
    for (const xcb_atom_t property : { supportingCheck, stacking }) {
        xcb_delete_property(c, root, property);
    }
    xcb_destroy_window(c, check);
    // This second round trip makes sure the deletions and the destroy reach the server before the
    // connection closes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}
