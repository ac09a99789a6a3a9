/*
 * Tests MenuBarPanelManager in two ways. First, its static panelFrame is checked against a table
 * of screens, mouse positions and tray icon rectangles. Then a fixture builds the manager over
 * fakes for the cursor, the pointer button watcher, the keyboard focus and the companion source,
 * and drives it through statusItemClicked, showPanel/hidePanel, the tray icon's activated signal,
 * the dismiss notification and the panel's own buttons. Outside-click timing moves only when the
 * tests advance the VirtualScheduler, so delays are exact. Keyboard hand-back is read from the
 * fake focus's givenBack list, which records every holder the manager returns the keys to, in
 * order.
 */
#include "app/MenuBarPanelManager.h"

#include "account/AuthManager.h"
#include "core/NotificationCenter.h"
#include "permissions/AppInstallLocationManager.h"
#include "support/FakeApplicationLauncher.h"
#include "support/FakeCompanionPanelSource.h"
#include "support/FakeCursorLocator.h"
#include "support/FakeDesktopEntryRegistrar.h"
#include "support/FakeKeyboardFocus.h"
#include "support/FakePointerButtonWatcher.h"
#include "support/FakeSingleInstance.h"
#include "support/FakeSystemPermissions.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Each case gives the mouse, the screens as (geometry, work area) pairs, an optional tray icon
// rectangle and a panel height of 400. The expected frames fit a 320-wide panel centred on the
// mouse, 4 below the work area's top and kept 8 from its sides. For example, mouse x 1000 gives
// 1000 − 160 = 840 and y 24 + 4 = 28, while mouse x 1919 would give 1759 but is pulled back to
// 1920 − 8 − 320 = 1592.
TEST(MenuBarPanelPlacementTest, PanelHangsUnderTheMouseInsideTheWorkArea)
{
    // Work areas in y-down coordinates: a top bar of 24 on the left screen, a taller one on the right.
    const ScreenArea left { QRect(0, 0, 1920, 1080), QRect(0, 24, 1920, 1056) };
    // The right screen starts above the left one at y −200, and its work area begins 30 lower at
    // −170, so panels there sit at −170 + 4 = −166.
    const ScreenArea right { QRect(1920, -200, 1280, 1024), QRect(1920, -170, 1280, 994) };
    // Narrower than the panel: the left limit of 8 and the right limit of 300 − 8 − 320 = −28
    // conflict, and the expected −28 shows the right one winning.
    const ScreenArea narrow { QRect(0, 0, 300, 600), QRect(0, 0, 300, 600) };
    // No reserved strip at all, so a tray at y 1 lies inside the work area and the panel has to
    // clear the icon itself (icon bottom 23 + 4 = 27).
    const ScreenArea full { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080) };
    // Only 420 tall, so a 400-high panel cannot hang below an icon ending at 23; the panel goes
    // beside the icon at 1898 − 4 − 320 = 1574, or at 22 + 4 = 26 to the right of an icon at the
    // left edge.
    const ScreenArea short_ { QRect(0, 0, 1920, 420), QRect(0, 0, 1920, 420) };
    struct Case {
        const char *name;
        QPoint mouse;
        QList<ScreenArea> screens;
        // The tray icon's geometry when known. With the mouse off every screen it picks the
        // screen: its centre 3111 − 160 = 2951 is clamped to 1920 + 1280 − 8 − 320 = 2872. With no
        // icon either, there is no frame.
        std::optional<QRect> statusItem;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        { "centred on the mouse", { 1000, 10 }, { left, right }, {}, QRect(840, 28, 320, 400) },
        { "far left keeps 8 inside", { 3, 500 }, { left, right }, {}, QRect(8, 28, 320, 400) },
        { "far right keeps 8 inside", { 1919, 5 }, { left, right }, {}, QRect(1592, 28, 320, 400) },
        { "second screen, its own work area", { 2500, 0 }, { left, right }, {}, QRect(2340, -166, 320, 400) },
        { "right edge of the first screen belongs to the second", { 1920, 300 }, { left, right }, {},
            QRect(1928, -166, 320, 400) },
        { "too narrow: the right limit wins", { 150, 10 }, { narrow }, {}, QRect(-28, 4, 320, 400) },
        { "mouse off every screen: the tray's screen", { 5000, 5000 }, { left, right }, QRect(3100, -200, 22, 22),
            QRect(2872, -166, 320, 400) },
        { "no screen at all", { 5000, 5000 }, { left, right }, {}, std::nullopt },
        // A tray at the very top whose strip is not reserved: the panel never covers its own icon.
        { "icon in an unreserved top tray: below it", { 1909, 12 }, { full }, QRect(1898, 1, 22, 22),
            QRect(1592, 27, 320, 400) },
        { "icon at the top, no room below: beside it", { 1909, 12 }, { short_ }, QRect(1898, 1, 22, 22),
            QRect(1574, 4, 320, 400) },
        { "icon at the top left, no room below: on its right", { 11, 12 }, { short_ }, QRect(0, 1, 22, 22),
            QRect(26, 4, 320, 400) },
        { "icon in a reserved bar above the work area", { 1909, 12 }, { left }, QRect(1898, 1, 22, 22),
            QRect(1592, 28, 320, 400) },
    };
    // SCOPED_TRACE puts the case's name on any failure inside the loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MenuBarPanelManager::panelFrame(c.mouse, c.screens, c.statusItem, 400), c.expected);
    }
}

// One 1920×1080 screen with a 24-high top bar and the mouse at (1000, 10), so a plain show lands
// at (840, 28), as in the first placement case.
class MenuBarPanelManagerTest : public ::testing::Test
{
protected:
    MenuBarPanelManagerTest()
    {
        cursor.screens = { { QRect(0, 0, 1920, 1080), QRect(0, 24, 1920, 1056) } };
        cursor.position = QPoint(1000, 10);
        CompanionPanelView::Services services;
        services.permissions = &permissions;
        // The lambda reads applicationActive at each call, so a test can change it after the
        // manager is built. The manager is declared last, so it is destroyed before the fakes it
        // holds references to.
        manager = std::make_unique<MenuBarPanelManager>(
            companion, auth, cursor, clicks, keyboard, scheduler, services, [this] { return applicationActive; });
    }

    // panel() stays null until the first show builds it.
    bool panelVisible() const { return manager->panel() && manager->panel()->isVisible(); }

    // A press elsewhere, and the wait after which it counts.
    void clickOutside(PointerButtonWatcher::Button button = PointerButtonWatcher::Button::left)
    {
        // (100, 900) lies outside the default frame (840..1160 across, 28..428 down), so the press
        // counts as elsewhere.
        cursor.position = QPoint(100, 900);
        clicks.press(button);
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeCompanionPanelSource companion;
    AuthManager auth { nullptr, scheduler };
    FakeSystemPermissions permissions;
    FakeCursorLocator cursor;
    FakePointerButtonWatcher clicks;
    FakeKeyboardFocus keyboard;
    bool applicationActive = false;
    std::unique_ptr<MenuBarPanelManager> manager;
};

TEST_F(MenuBarPanelManagerTest, PressingTheIconTogglesThePanelUnderTheMouse)
{
    LogCapture log;
    EXPECT_EQ(manager->panel(), nullptr) << "nothing is built before the first press";
    manager->statusItemClicked();
    ASSERT_TRUE(panelVisible());
    QWidget *panel = manager->panel();
    // The height comes from the panel's content, not from a fixed 400, so the expected geometry
    // takes it from the panel.
    const int height = manager->panel()->height();
    EXPECT_EQ(panel->geometry(), QRect(840, 28, 320, height));
    EXPECT_GT(height, 100);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating)) << "the toolkit activates nothing as it shows";
    // The outside-click watcher runs only while the panel is shown.
    EXPECT_TRUE(clicks.isRunning());

    manager->statusItemClicked();
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(clicks.isRunning()) << "no watcher while the panel is hidden";

    // A mouse at x 5 would centre the panel at −155; it is clamped to the work area's left edge
    // plus 8.
    cursor.position = QPoint(5, 300);
    manager->statusItemClicked();
    EXPECT_EQ(manager->panel(), panel) << "the same panel comes back";
    EXPECT_EQ(panel->pos(), QPoint(8, 28));

    EXPECT_TRUE(log.contains(QStringLiteral("🟦 Menu bar: created panel")));
    EXPECT_TRUE(log.contains(QStringLiteral("🟦 Menu bar: status item clicked")));
    EXPECT_TRUE(log.contains(QStringLiteral("🟦 Menu bar: showing panel")));
    EXPECT_TRUE(log.contains(QStringLiteral("🟦 Menu bar: hiding panel")));
    // visibleFrame is the work area written as {{x, y}, {width, height}}.
    EXPECT_TRUE(log.contains(QStringLiteral("🟦 Menu bar: positioned panel at x=8 y=28 width=320 height=%1 "
                                            "mouseLocation={5, 300} visibleFrame={{0, 24}, {1920, 1056}}")
                                 .arg(height)));
}

// A press elsewhere closes the panel only after a delay, checked to the millisecond: at 299 ms it
// is still shown and 1 ms later it is gone. A missing permission keeps it open unless the
// application itself is active.
TEST_F(MenuBarPanelManagerTest, OutsideClickClosesAfterTheDelayUnlessAPermissionIsMissing)
{
    struct Case {
        const char *name;
        bool permissionsReady;
        bool active;
        PointerButtonWatcher::Button button;
        bool closes;
    };
    const Case cases[] = {
        { .name = "all granted",
            .permissionsReady = true,
            .active = false,
            .button = PointerButtonWatcher::Button::left,
            .closes = true },
        { .name = "all granted, right button",
            .permissionsReady = true,
            .active = false,
            .button = PointerButtonWatcher::Button::right,
            .closes = true },
        { .name = "permission missing, elsewhere active",
            .permissionsReady = false,
            .active = false,
            .button = PointerButtonWatcher::Button::left,
            .closes = false },
        { .name = "permission missing, our window active",
            .permissionsReady = false,
            .active = true,
            .button = PointerButtonWatcher::Button::left,
            .closes = true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        companion.setAllRequiredPermissions(c.permissionsReady);
        applicationActive = c.active;
        manager->showPanel();
        clickOutside(c.button);
        scheduler.advance(299ms);
        EXPECT_TRUE(panelVisible());
        scheduler.advance(1ms);
        EXPECT_EQ(panelVisible(), !c.closes);
        EXPECT_EQ(clicks.isRunning(), !c.closes) << "the watcher goes with the panel";
        // Each case ends hidden, so the next case starts from a fresh showing.
        manager->hidePanel();
    }
}

TEST_F(MenuBarPanelManagerTest, ClicksInsideThePanelOrFromAnEarlierShowingChangeNothing)
{
    companion.setAllRequiredPermissions(true);
    manager->showPanel();
    // A press at the panel's centre is inside it and must never close it.
    cursor.position = manager->panel()->geometry().center();
    clicks.press();
    scheduler.advance(1s);
    EXPECT_TRUE(panelVisible());

    // A click that lands just as the panel is closed and opened again belongs to the old showing.
    clickOutside();
    // Closing and reopening right after the outside press starts a new showing; the close that
    // press would have scheduled must not apply to it.
    manager->statusItemClicked();
    manager->statusItemClicked();
    scheduler.advance(1s);
    EXPECT_TRUE(panelVisible());
}

TEST_F(MenuBarPanelManagerTest, ShowingTwiceLeavesOneWatcher)
{
    companion.setAllRequiredPermissions(true);
    int scheduled = 0;
    manager->showPanel();
    manager->showPanel();
    // Both shows start the watcher, yet the counter below, tied to the watcher's own signal, must
    // see the single press once.
    EXPECT_EQ(clicks.starts, 2);
    QObject::connect(&clicks, &PointerButtonWatcher::buttonPressed, manager.get(), [&scheduled] { ++scheduled; });
    clickOutside();
    scheduler.advance(300ms);
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(scheduled, 1);
}

TEST_F(MenuBarPanelManagerTest, WithoutAWatcherOnlyTheIconAndTheNotificationClose)
{
    // The watcher fails to start, so no press elsewhere can close the panel and only the icon or
    // the notification will.
    clicks.startSucceeds = false;
    companion.setAllRequiredPermissions(true);
    manager->showPanel();
    EXPECT_FALSE(manager->isWatchingOutsideClicks());
    clickOutside();
    scheduler.advance(1s);
    EXPECT_TRUE(panelVisible());
    manager->statusItemClicked();
    EXPECT_FALSE(panelVisible());
}

TEST_F(MenuBarPanelManagerTest, DismissNotificationHidesThePanelFromAnywhere)
{
    manager->start();
    ASSERT_NE(manager->statusItem(), nullptr);
    LogCapture log;
    // Posted before any panel exists, the dismiss still logs the hide and must not fail.
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    EXPECT_TRUE(log.contains(QStringLiteral("🟦 Menu bar: hiding panel"))) << "harmless before the first showing";

    // Context is the right button on the tray icon; it opens the panel just as Trigger does.
    Q_EMIT manager->statusItem()->activated(QSystemTrayIcon::Context);
    ASSERT_TRUE(panelVisible()) << "the right button opens the panel too";
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(clicks.isRunning());

    Q_EMIT manager->statusItem()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(panelVisible());
    // The panel's own close button goes the same way.
    manager->panelView()->findChild<QAbstractButton *>(QStringLiteral("closeButton"))->click();
    EXPECT_FALSE(panelVisible());
}

TEST_F(MenuBarPanelManagerTest, OpenPanelFollowsItsContentKeepingItsTopEdge)
{
    // A signed-in session with the configuration it needs, so the panel shows its signed-in
    // content before the permission section is added.
    environment.setInfoPlist({ { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.com") },
        { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } });
    auth.applySession(AuthSession { QStringLiteral("t"), QStringLiteral("bearer"), QStringLiteral("r"), 3600,
        4102444800, AuthUser { QStringLiteral("u"), std::nullopt, {} } });
    companion.grantEverything();
    manager->showPanel();
    const QRect before = manager->panel()->geometry();

    companion.setAllRequiredPermissions(false); // the permission section appears
    // Flushes posted events so the panel's resize to its new content has happened before its
    // geometry is read.
    QCoreApplication::sendPostedEvents();
    const QRect after = manager->panel()->geometry();
    // The panel grows downward: its top-left stays put while its height increases.
    EXPECT_EQ(after.topLeft(), before.topLeft());
    EXPECT_GT(after.height(), before.height());
}

TEST_F(MenuBarPanelManagerTest, MoveAppClosesThePanelBeforeTheMoveAlertOpens)
{
    FakeApplicationLauncher launcher;
    FakeDesktopEntryRegistrar desktopEntries;
    FakeSingleInstance singleInstance;
    AppInstallLocationManager installLocation(launcher, desktopEntries, permissions, singleInstance, scheduler, [] {});
    std::optional<bool> panelVisibleUnderAlert;
    // Records whether the panel is still shown at the moment the move alert would run, and answers
    // the alert with 1.
    installLocation.setAlertRunner([&](const AppInstallLocationManager::Alert &) {
        panelVisibleUnderAlert = panelVisible();
        return 1;
    });
    CompanionPanelView::Services services;
    services.permissions = &permissions;
    services.installLocation = &installLocation;
    // Rebuilt so its services include the install location manager; this constructor has no
    // active-application lambda.
    manager = std::make_unique<MenuBarPanelManager>(companion, auth, cursor, clicks, keyboard, scheduler, services);
    manager->start();
    environment.setInfoPlist({ { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.com") },
        { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } });
    AuthSession session;
    session.accessToken = QStringLiteral("token");
    session.expiresAt = 4102444800;
    session.user.id = QStringLiteral("user-1");
    auth.applySession(session);
    // With install-first set, the accessibility row's button leads to the move alert rather than
    // the permission.
    companion.setInstallFirst(true);

    manager->statusItemClicked();
    ASSERT_TRUE(panelVisible());
    auto *row = manager->panel()->findChild<QWidget *>(QStringLiteral("permissionRow_accessibility"));
    ASSERT_NE(row, nullptr);
    row->findChild<QAbstractButton *>(QStringLiteral("button"))->click();
    ASSERT_TRUE(panelVisibleUnderAlert.has_value()) << "\"Move app\" opens the move alert";
    EXPECT_FALSE(*panelVisibleUnderAlert) << "the always-on-top panel would cover the alert";
}

TEST(MenuBarStatusItemTest, GlyphIsTheProductArtwork)
{
    const QIcon icon = MenuBarPanelManager::makeStatusItemImage();
    ASSERT_FALSE(icon.isNull());
    // Checked at 18×18: the pixel at (9, 2) must be drawn and the one at (5, 8) must be
    // transparent.
    const QImage image = icon.pixmap(18, 18).toImage();
    EXPECT_GT(qAlpha(image.pixel(9, 2)), 0) << "the face";
    EXPECT_EQ(qAlpha(image.pixel(5, 8)), 0) << "an eye is a hole";
}

namespace {

// The desktop's keyboard as the toolkit sees it: the panel is the active window and its focus is inside it.
bool panelHasTheKeyboard(QWidget *panel)
{
    // Activation goes through the window system, so it is polled for up to 5 s rather than checked
    // at once.
    return QTest::qWaitFor([panel] { return QApplication::activeWindow() == panel; }, 5000);
}

void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Sends to whatever widget has focus now, so successive keys follow focus as Tab moves it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
}

} // namespace

// The shown panel has the keyboard, as a menu does, without the application becoming active: the panel itself has
// the focus at first, the first Tab reaches its first control (the ×) and Tab stays among its controls. Whatever
// closes it (Escape, the ×, the icon, the notification, a click elsewhere) gives the keyboard back to whoever had
// it: another program's window, one of ours, or the pointer. A window that went away meanwhile is not given it, and
// a click elsewhere that a window manager already answered leaves the keys where it sent them.
TEST_F(MenuBarPanelManagerTest, TheShownPanelHasTheKeyboardAndGivesItBackAsItCloses)
{
    manager->start();
    companion.setAllRequiredPermissions(true);
    QWidget ours;
    ours.show();
    // A holder pairs a window id with a second value; the pointer case is a default-constructed
    // holder with no window.
    const KeyboardFocus::Holder program { 0x00a00007, 2 };
    const KeyboardFocus::Holder ourWindow { quint32(ours.winId()), 2 };
    const KeyboardFocus::Holder pointer {};
    const KeyboardFocus::Holder elsewhere { 0x00c00011, 2 };
    enum class Close { escape, closeButton, icon, notification, outsideClick };
    struct Case {
        const char *name;
        KeyboardFocus::Holder before;
        Close close;
        bool beforeGone;
        std::optional<KeyboardFocus::Holder> windowManagerMovedTo;
        QList<KeyboardFocus::Holder> givenBack;
    };
    const Case cases[] = {
        { "another program's window, Escape", program, Close::escape, false, std::nullopt, { program } },
        { "one of our windows, the x", ourWindow, Close::closeButton, false, std::nullopt, { ourWindow } },
        { "the keys followed the pointer, the icon", pointer, Close::icon, false, std::nullopt, { pointer } },
        { "push-to-talk's notification", program, Close::notification, false, std::nullopt, { program } },
        { "a click elsewhere, no window manager", program, Close::outsideClick, false, std::nullopt, { program } },
        { "a click elsewhere, answered by a window manager", program, Close::outsideClick, false, elsewhere, {} },
        { "the window closed meanwhile", program, Close::escape, true, std::nullopt, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keyboard.current = c.before;
        keyboard.givenBack.clear();
        keyboard.gone.clear();
        cursor.position = QPoint(1000, 10);
        manager->statusItemClicked();
        ASSERT_TRUE(panelVisible());
        QWidget *panel = manager->panel();
        ASSERT_TRUE(panelHasTheKeyboard(panel));
        // The fake records that the panel's window took the keys from the holder that had them
        // before.
        EXPECT_TRUE(keyboard.isHeldBy(keyboard.current, *panel->windowHandle()));
        EXPECT_EQ(QApplication::focusWidget(), manager->panelView()) << "no control is chosen for the user";

        key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("closeButton"));
        // Twelve more Tabs, each checked, make sure focus never leaves the panel as it cycles.
        for (int i = 0; i < 12; ++i) {
            key(Qt::Key_Tab);
            ASSERT_TRUE(panel->isAncestorOf(QApplication::focusWidget())) << "Tab stays in the panel";
        }
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));

        // Marking the earlier holder's window gone before the close means the manager must skip
        // it, so givenBack stays empty.
        if (c.beforeGone) {
            keyboard.gone.insert(c.before.window);
        }
        switch (c.close) {
        case Close::escape:
            key(Qt::Key_Escape);
            break;
        case Close::closeButton:
            manager->panelView()->findChild<QAbstractButton *>(QStringLiteral("closeButton"))->click();
            break;
        case Close::icon:
            Q_EMIT manager->statusItem()->activated(QSystemTrayIcon::Trigger);
            break;
        case Close::notification:
            NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
            break;
        case Close::outsideClick:
            clickOutside();
            // The window manager moves the keys after the press but before the delay ends; the
            // manager then leaves them where they went and gives nothing back.
            if (c.windowManagerMovedTo) {
                keyboard.moveTo(*c.windowManagerMovedTo);
            }
            // Advancing by exactly the manager's own delay makes the scheduled close run.
            scheduler.advance(MenuBarPanelManager::outsideClickDelay);
            break;
        }
        EXPECT_FALSE(panelVisible());
        // givenBack is compared as a whole list, so an extra or repeated hand-back fails too.
        EXPECT_EQ(keyboard.givenBack, c.givenBack);
    }
}

// While a permission is missing a click elsewhere leaves the panel open (the user is on the way to the settings),
// though the panel holding the keyboard does not count as the application being active; the keys go where the user
// went, and a click into the panel takes them again, to give back to that window when the panel closes.
TEST_F(MenuBarPanelManagerTest, AClickElsewhereHandsTheKeysOnAndAClickIntoThePanelTakesThemBack)
{
    CompanionPanelView::Services services;
    services.permissions = &permissions;
    // Rebuilt without the active-application lambda, so a click elsewhere with a permission
    // missing keeps the panel open.
    manager = std::make_unique<MenuBarPanelManager>(companion, auth, cursor, clicks, keyboard, scheduler, services);
    companion.setAllRequiredPermissions(false);
    const KeyboardFocus::Holder program { 0x00a00007, 2 };
    const KeyboardFocus::Holder settings { 0x00e00003, 1 };
    keyboard.current = program;
    manager->showPanel();
    QWidget *panel = manager->panel();
    ASSERT_TRUE(panelHasTheKeyboard(panel));

    clickOutside();
    scheduler.advance(MenuBarPanelManager::outsideClickDelay);
    ASSERT_TRUE(panelVisible()) << "the panel holding the keyboard is not the application being active";
    // The keys are given back to the program at the click itself, even though the panel stays
    // open.
    EXPECT_EQ(keyboard.givenBack, QList { program });
    EXPECT_EQ(keyboard.current, program);

    keyboard.moveTo(settings);
    // A click into the panel after the user moved to the settings window takes the keys from that
    // window.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(30, 100));
    EXPECT_TRUE(keyboard.isHeldBy(keyboard.current, *panel->windowHandle())) << "the click takes the keyboard";
    ASSERT_TRUE(panelHasTheKeyboard(panel));
    key(Qt::Key_Escape);
    EXPECT_FALSE(panelVisible());
    // The list accumulates: the program at the outside click, then the settings window when Escape
    // closes the panel.
    EXPECT_EQ(keyboard.givenBack, (QList { program, settings }));
}
