// The tray icon and its panel on a real X server with a system tray (trayer): clicks are injected with xdotool
// (XTest) and seen by the XInput2 button watcher, exactly as the user's clicks would be.

#include "account/AuthManager.h"
#include "app/MenuBarPanelManager.h"
#include "core/NotificationCenter.h"
#include "platform/linux/X11CursorLocator.h"
#include "platform/linux/X11KeyboardFocus.h"
#include "platform/linux/XInput2PointerButtonWatcher.h"
#include "support/FakeCompanionPanelSource.h"
#include "support/FakeSystemPermissions.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "support/XvfbDesktop.h"

#include <QApplication>
#include <QBackingStore>
#include <QLineEdit>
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
        manager = std::make_unique<MenuBarPanelManager>(companion, auth, cursor, clicks, keyboard, scheduler, services);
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
    X11KeyboardFocus keyboard;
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
    EXPECT_TRUE(QTest::qWaitFor([panel] { return panel->isActiveWindow(); }, 5000)) << "the panel has the keyboard";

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

namespace {

// Another program's window that can hold the keyboard: an xmessage, found by its title.
class OtherProgramWindow
{
public:
    OtherProgramWindow()
    {
        m_process.start(QStringLiteral("xmessage"),
            { QStringLiteral("-geometry"), QStringLiteral("+900+600"), QStringLiteral("-title"), m_title,
                QStringLiteral("another program") });
        if (!m_process.waitForStarted(5000)) {
            return;
        }
        QProcess search;
        search.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QStringLiteral("^%1$").arg(m_title) });
        search.waitForFinished(10000);
        m_window = QString::fromUtf8(search.readAllStandardOutput()).split(u'\n').first().toUInt();
    }
    ~OtherProgramWindow()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    OtherProgramWindow(const OtherProgramWindow &) = delete;
    OtherProgramWindow &operator=(const OtherProgramWindow &) = delete;

    quint32 window() const { return m_window; }
    QPoint centre() const { return QPoint(900 + 40, 600 + 20); }
    void focus() const
    {
        XvfbDesktop::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window) });
    }

private:
    const QString m_title = QStringLiteral("pemo-test-keys");
    QProcess m_process;
    quint32 m_window = 0;
};

} // namespace

// The panel opened from the tray has the keyboard, on the bare desktop and under a window manager, whether one of our
// windows or another program's had it: Tab goes through the panel's controls and Escape closes it, giving the keys
// back. While a permission is missing (the panel then stays), a click on another window sends the keys there under a
// window manager and back where they were on the bare desktop, and a click into the panel takes them again, to give
// back to the window that had them at that click.
TEST_F(MenuBarPanelManagerXvfbTest, ThePanelHasTheKeyboardAndGivesItBack)
{
    if (const std::string why = XvfbDesktop::missing({ "xmessage", "openbox" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const auto holdsKeys = [this](quint32 window) {
        return QTest::qWaitFor(
            [&] {
                const std::optional<KeyboardFocus::Holder> holder = keyboard.holder();
                return holder && holder->window == window;
            },
            5000);
    };
    for (const bool managed : { false, true }) {
        SCOPED_TRACE(managed ? "under a window manager" : "on the bare desktop");
        std::unique_ptr<XvfbDesktop::WindowManager> windowManager;
        if (managed) {
            windowManager = std::make_unique<XvfbDesktop::WindowManager>();
            ASSERT_TRUE(windowManager->isRunning());
            ASSERT_TRUE(QTest::qWaitFor([this] { return (icon = trayIconOnScreen()).width() > 0; }, 5000));
        }
        QLineEdit field;
        field.setWindowTitle(QStringLiteral("ours"));
        field.setGeometry(200, 500, 300, 40);
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        OtherProgramWindow other;
        ASSERT_NE(other.window(), 0u) << "xmessage shows";

        for (const bool fromOurs : { true, false }) {
            SCOPED_TRACE(fromOurs ? "from one of our windows" : "from another program's");
            companion.grantEverything();
            const quint32 before = fromOurs ? quint32(field.winId()) : other.window();
            if (fromOurs) {
                ASSERT_TRUE(keyboard.giveTo(*field.windowHandle()));
            } else {
                other.focus();
            }
            ASSERT_TRUE(holdsKeys(before));

            XvfbDesktop::click(icon.center());
            ASSERT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, 5000));
            ASSERT_TRUE(holdsKeys(quint32(manager->panel()->winId()))) << "the panel takes the keyboard";
            EXPECT_TRUE(QTest::qWaitFor([&] { return manager->panel()->isActiveWindow(); }, 5000));
            XvfbDesktop::xdotool({ QStringLiteral("key"), QStringLiteral("Tab") });
            EXPECT_TRUE(QTest::qWaitFor(
                [] {
                    return QApplication::focusWidget()
                        && QApplication::focusWidget()->objectName() == QLatin1String("closeButton");
                },
                5000))
                << "Tab reaches the panel's first control";
            XvfbDesktop::xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
            ASSERT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000)) << "Escape closes it";
            EXPECT_TRUE(holdsKeys(before)) << "the keys are back where they were";
            if (fromOurs) {
                field.clear();
                XvfbDesktop::xdotool({ QStringLiteral("type"), QStringLiteral("ok") });
                EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QLatin1String("ok"); }, 5000));
            }
        }

        // A permission missing: a click on the other program's window leaves the panel open.
        companion.setAllRequiredPermissions(false);
        ASSERT_TRUE(keyboard.giveTo(*field.windowHandle()));
        ASSERT_TRUE(holdsKeys(quint32(field.winId())));
        XvfbDesktop::click(icon.center());
        ASSERT_TRUE(QTest::qWaitFor([this] { return panelVisible(); }, 5000));
        ASSERT_TRUE(holdsKeys(quint32(manager->panel()->winId())));
        ASSERT_NO_FATAL_FAILURE(clickAndSettle(other.centre()));
        EXPECT_TRUE(panelVisible());
        const quint32 went = managed ? other.window() : quint32(field.winId());
        EXPECT_TRUE(holdsKeys(went)) << "the keys go where the user clicked, or back where they were";
        ASSERT_NO_FATAL_FAILURE(clickAndSettle(manager->panel()->geometry().topLeft() + QPoint(30, 100)));
        EXPECT_TRUE(holdsKeys(quint32(manager->panel()->winId()))) << "a click into the panel takes them again";
        XvfbDesktop::xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
        ASSERT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, 5000));
        EXPECT_TRUE(holdsKeys(went));
    }
}
