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
#include "support/VirtualScheduler.h"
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

// More than one colour: something is drawn there.
bool hasDrawing(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0)) {
                return true;
            }
        }
    }
    return false;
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
        manager = std::make_unique<MenuBarPanelManager>(companion, auth, cursor, clicks, scheduler, services);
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

    // Clicks at `point` and waits until the watcher has seen the press and the panel has done what it does a moment
    // after an outside click.
    void clickAndSettle(const QPoint &point)
    {
        presses.clear();
        XvfbDesktop::click(point);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !presses.isEmpty(); }, 5000)) << "the watcher saw the click";
        scheduler.advance(MenuBarPanelManager::outsideClickDelay);
    }

    // The panel on screen, from the X server's picture of the desktop.
    QImage pictureOf(const QRect &frame) const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .toImage();
    }

    TestEnvironment environment;
    FakeCompanionPanelSource companion;
    AuthManager auth { nullptr, Scheduler::system() };
    FakeSystemPermissions permissions;
    X11CursorLocator cursor;
    XInput2PointerButtonWatcher clicks;
    QSignalSpy presses { &clicks, &PointerButtonWatcher::buttonPressed };
    VirtualScheduler scheduler;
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

    // The status message: nothing to press. The watcher sees this click, and saw none before it.
    ASSERT_NO_FATAL_FAILURE(clickAndSettle(panel->geometry().topLeft() + QPoint(30, 100)));
    EXPECT_TRUE(panelVisible()) << "clicks inside the panel leave it open";
    EXPECT_EQ(presses.size(), 1) << "the click that opened the panel is not taken for one outside it";

    ASSERT_NO_FATAL_FAILURE(clickAndSettle(QPoint(300, 700)));
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(clicks.isRunning());
}

TEST_F(MenuBarPanelManagerXvfbTest, RightButtonOpensAndAMissingPermissionKeepsThePanelOpen)
{
    XvfbDesktop::click(icon.center(), 3);
    ASSERT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, 5000));

    // A permission is missing and the application is not active: the user is probably on the way to the
    // desktop's settings, and the panel stays with them.
    ASSERT_NO_FATAL_FAILURE(clickAndSettle(QPoint(300, 700)));
    EXPECT_TRUE(panelVisible());

    // The panel as it shows: drawn (more than one colour) and no longer changing.
    const QRect frame = manager->panel()->geometry();
    QImage shown;
    const auto drawnAndSettled = [&] {
        const QImage now = pictureOf(frame);
        const bool settled = now == shown && hasDrawing(now);
        shown = now;
        return settled;
    };
    ASSERT_TRUE(QTest::qWaitFor(drawnAndSettled, 5000)) << "the open panel is drawn";
    QSignalSpy hidden(manager.get(), &MenuBarPanelManager::panelHidden);
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(clicks.isRunning());
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    EXPECT_EQ(hidden.count(), 1) << "said once, when an open panel closes";
    ASSERT_NE(manager->panel()->backingStore(), nullptr);
    EXPECT_LE(manager->panel()->backingStore()->size().width(), 1) << "the closed panel keeps no drawing buffer";

    XvfbDesktop::click(icon.center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, 5000)) << "the same panel opens again";
    EXPECT_EQ(manager->panel()->geometry(), frame);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pictureOf(frame) == shown; }, 5000)) << "and is drawn as before";
    companion.grantEverything();
    ASSERT_NO_FATAL_FAILURE(clickAndSettle(QPoint(300, 700)));
    EXPECT_FALSE(panelVisible());
}
