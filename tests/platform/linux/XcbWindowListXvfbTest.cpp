#include "platform/linux/XcbWindowList.h"

#include "permissions/PemoPermissionAssistant.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PemoSystemSettingsWindowLocator.h"
#include "support/FakeSystemPermissions.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "support/XvfbDesktop.h"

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

namespace {

const QString kTestClass = QStringLiteral("pemo-test-settings");

// A plain X window owned by a separate connection, standing in for the settings application's window.
class TestSettingsWindow
{
public:
    TestSettingsWindow(QRect geometry)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = { 1 }; // override-redirect off, so a window manager would manage it
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, qint16(geometry.x()),
            qint16(geometry.y()), quint16(geometry.width()), quint16(geometry.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const char wmClass[] = "pemo-test-settings\0PemoTestSettings";
        xcb_icccm_set_wm_class(m_connection, m_window, sizeof(wmClass), wmClass);
        // Its process, as every toolkit publishes it: the locator follows only windows of a known process.
        setCardinals("_NET_WM_PID", { uint32_t(::getpid()) });
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~TestSettingsWindow()
    {
        if (m_window) {
            xcb_destroy_window(m_connection, m_window);
            xcb_flush(m_connection);
        }
        xcb_disconnect(m_connection);
    }
    bool isValid() const { return m_window != 0; }
    quint32 id() const { return m_window; }

    // Sets a 32-bit CARDINAL property, as any client may on its own window.
    void setCardinals(const char *property, std::initializer_list<uint32_t> values)
    {
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(property)), property), nullptr);
        ASSERT_NE(atom, nullptr);
        const std::vector<uint32_t> data(values);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom->atom, XCB_ATOM_CARDINAL, 32,
            uint32_t(data.size()), data.data());
        std::free(atom);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};

std::optional<WindowListEntry> findWindow(XcbWindowList &list, quint32 id)
{
    if (const auto entries = list.windows()) {
        for (const WindowListEntry &entry : *entries) {
            if (entry.windowId == id && entry.isOnScreen) {
                return entry;
            }
        }
    }
    return std::nullopt;
}

} // namespace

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
    EXPECT_TRUE(entry->hasClass(kTestClass));
    EXPECT_EQ(entry->className, QStringLiteral("PemoTestSettings"));
    EXPECT_TRUE(entry->isOrdinary);
    EXPECT_FALSE(entry->isDesktopElement);
    EXPECT_EQ(entry->bounds, geometry);

    PemoSystemSettingsWindowLocator locator(list, { kTestClass });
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

TEST(PemoPermissionAssistantXvfbTest, GuidancePanelShowsBesideTheWindowWithoutTakingFocus)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    TestEnvironment environment;
    LogCapture log;
    const QRect geometry(200, 150, 1000, 700);
    TestSettingsWindow window(geometry);
    ASSERT_TRUE(window.isValid());
    XcbWindowList list;
    ASSERT_TRUE(QTest::qWaitFor([&] { return findWindow(list, window.id()).has_value(); }));

    VirtualScheduler scheduler;
    FakeSystemPermissions permissions;
    PemoSystemSettingsWindowLocator locator(list, { kTestClass });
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
    const QPoint expected = assistant.overlayController()->targetOrigin(
        { QRectF(geometry), QRectF(QGuiApplication::primaryScreen()->availableGeometry()) });
    // Where the X server really has the panel.
    const auto placed = findWindow(list, quint32(panel->winId()));
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->bounds, QRect(expected, QSize(530, 109)));
    EXPECT_GT(placed->bounds->bottom(), geometry.top());
    EXPECT_LT(placed->bounds->bottom(), geometry.bottom());

    // Clicking the panel leaves the focus where it was.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(500, 20));
    QTest::qWait(50);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    ASSERT_TRUE(focus);
    EXPECT_NE(focus->focus, xcb_window_t(panel->winId()));
    xcb_icccm_wm_hints_t hints {};
    ASSERT_TRUE(xcb_icccm_get_wm_hints_reply(
        connection, xcb_icccm_get_wm_hints(connection, xcb_window_t(panel->winId())), &hints, nullptr));
    EXPECT_TRUE(hints.flags & XCB_ICCCM_WM_HINT_INPUT);
    EXPECT_EQ(hints.input, 0U);
    std::free(focus);
    xcb_disconnect(connection);

    assistant.dismiss();
}
