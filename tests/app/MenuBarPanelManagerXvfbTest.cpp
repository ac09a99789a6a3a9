// The tray icon and its panel on a real X server with a system tray (trayer): clicks are injected with xdotool
// (XTest) and seen by the XInput2 button watcher, exactly as the user's clicks would be.

#include "account/AuthManager.h"
#include "app/MenuBarPanelManager.h"
#include "core/NotificationCenter.h"
#include "platform/linux/X11CursorLocator.h"
#include "platform/linux/XInput2PointerButtonWatcher.h"
#include "support/FakeCompanionPanelSource.h"
#include "support/FakeSystemPermissions.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDesktop.h"

#include <QApplication>
#include <QBackingStore>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Where the tray put the icon. Qt reports an embedded icon's geometry relative to the tray's socket, so the
// test asks the X server about the icon's own window.
QRect trayIconOnScreen()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QSystemTrayIconSys")) {
            continue;
        }
        QProcess info;
        info.start(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(widget->winId()) });
        info.waitForFinished(5000);
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        const auto value = [&text](const QString &name) {
            const QRegularExpressionMatch match
                = QRegularExpression(name + QStringLiteral(":\\s+(-?\\d+)")).match(text);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return QRect(value(QStringLiteral("Absolute upper-left X")), value(QStringLiteral("Absolute upper-left Y")),
            value(QStringLiteral("Width")), value(QStringLiteral("Height")));
    }
    return {};
}

} // namespace

class MenuBarPanelManagerXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            GTEST_SKIP() << "needs a system tray (run under scripts/xvfb-suite)";
        }
        CompanionPanelView::Services services;
        services.permissions = &permissions;
        manager = std::make_unique<MenuBarPanelManager>(companion, auth, cursor, clicks, Scheduler::system(), services);
        manager->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                icon = trayIconOnScreen();
                return icon.x() > 0 && icon.width() > 0;
            },
            10000))
            << "the icon never reached the tray";
    }

    bool panelVisible() const { return manager->panel() && manager->panel()->isVisible(); }

    TestEnvironment environment;
    FakeCompanionPanelSource companion;
    AuthManager auth { nullptr, Scheduler::system() };
    FakeSystemPermissions permissions;
    X11CursorLocator cursor;
    XInput2PointerButtonWatcher clicks;
    std::unique_ptr<MenuBarPanelManager> manager;
    QRect icon;
};

TEST_F(MenuBarPanelManagerXvfbTest, IconOpensThePanelUnderTheMouseAndAClickElsewhereClosesIt)
{
    companion.grantEverything(); // so that any outside click would close the panel
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LT(icon.top(), 40) << "the tray sits at the top edge";
    EXPECT_GT(icon.left(), screen.width() - 200) << "at the right";

    XvfbDesktop::click(icon.center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, 5000));
    QWidget *panel = manager->panel();
    const auto expected = MenuBarPanelManager::panelFrame(icon.center(), cursor.screenAreas(), icon, panel->height());
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->geometry() == *expected; }, 2000))
        << "at " << panel->geometry().x() << "," << panel->geometry().y();
    EXPECT_EQ(expected->right(), screen.width() - 8 - 1) << "under a tray at the right edge, 8 inside";
    EXPECT_FALSE(panel->geometry().intersects(icon)) << "the tray reserves no strip: the panel hangs below its icon";
    EXPECT_FALSE(panel->isActiveWindow()) << "the panel never takes the focus";

    QTest::qWait(800);
    EXPECT_TRUE(panelVisible()) << "the click that opened the panel does not close it";

    XvfbDesktop::click(panel->geometry().topLeft() + QPoint(30, 100)); // the status message: nothing to press
    QTest::qWait(800);
    EXPECT_TRUE(panelVisible()) << "clicks inside the panel leave it open";

    XvfbDesktop::click(QPoint(300, 700));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000));
    EXPECT_FALSE(clicks.isRunning());
}

TEST_F(MenuBarPanelManagerXvfbTest, RightButtonOpensAndAMissingPermissionKeepsThePanelOpen)
{
    XvfbDesktop::click(icon.center(), 3);
    ASSERT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, 5000));

    // A permission is missing and the application is not active: the user is probably on the way to the
    // desktop's settings, and the panel stays with them.
    XvfbDesktop::click(QPoint(300, 700));
    QTest::qWait(800);
    EXPECT_TRUE(panelVisible());

    const QRect frame = manager->panel()->geometry();
    QSignalSpy hidden(manager.get(), &MenuBarPanelManager::panelHidden);
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(clicks.isRunning());
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    EXPECT_EQ(hidden.count(), 1) << "said once, when an open panel closes";
    ASSERT_NE(manager->panel()->backingStore(), nullptr);
    EXPECT_LE(manager->panel()->backingStore()->size().width(), 1) << "the closed panel keeps no drawing buffer";
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage desktop = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();

    XvfbDesktop::click(icon.center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, 5000)) << "the same panel opens again";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage() != desktop; },
        5000))
        << "and is drawn";
    companion.grantEverything();
    XvfbDesktop::click(QPoint(300, 700));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000));
}
