// A keyboard user of the tray panel, on the installed application: signed in, the main window open with the keyboard
// on its Home tab. A click on the tray icon opens the panel, which takes the keyboard without raising the main
// window; Tab goes through the panel's controls and no further; Escape closes it and the keyboard is back on the Home
// tab; Tab and Space on the × close it the same way; Tab and Space on Quit end the application. On the bare desktop
// in English, and under a window manager in Spanish.

#include "app/MenuBarPanelManager.h"
#include "app/PemoMainWindowXvfbTest.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

namespace {

class PemoTrayPanelKeyboardXvfbTest : public PemoMainWindowXvfbTest
{
protected:
    static void key(const QString &name) { xdotool({ QStringLiteral("key"), name }); }

    static std::optional<XWindow> panelWindow() { return topLevelWindow(QSize(MenuBarPanelManager::panelWidth, 0)); }

    // The deepest showing object that holds the focus.
    static std::optional<LiveAccessibility::Node> focused(qint64 pid)
    {
        std::optional<LiveAccessibility::Node> deepest;
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (node.focused) {
                deepest = node;
            }
        }
        return deepest;
    }
    static std::optional<LiveAccessibility::Node> tab(qint64 pid, const QString &name)
    {
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (node.name == name && node.role == QLatin1String("page tab")) {
                return node;
            }
        }
        return std::nullopt;
    }
    static bool focusedIs(qint64 pid, const QString &name)
    {
        const std::optional<LiveAccessibility::Node> node = focused(pid);
        return node && node->name == name;
    }

    // Clicks the tray icon and waits until the panel is on screen with the keyboard in it.
    QRect openPanel(qint64 pid, PemoProcess &pemo)
    {
        std::optional<XWindow> icon;
        EXPECT_TRUE(QTest::qWaitFor([&icon] { return (icon = trayIcon()).has_value(); }, waitMs)) << pemo.tail();
        if (!icon) {
            return {};
        }
        clickAt(icon->frame.center());
        std::optional<XWindow> panel;
        EXPECT_TRUE(QTest::qWaitFor([&panel] { return (panel = panelWindow()).has_value(); }, waitMs)) << pemo.tail();
        if (!panel) {
            return {};
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<LiveAccessibility::Node> node = focused(pid);
                return node && panel->frame.contains(node->frame);
            },
            waitMs))
            << "the panel has the keyboard\n"
            << LiveAccessibility::describe(pid).toStdString();
        return panel->frame;
    }

    // Tab until the control named `name` has the focus, the focus never leaving the panel on the way.
    static bool tabTo(qint64 pid, const QRect &panel, const QString &name)
    {
        for (int i = 0; i < 30; ++i) {
            key(QStringLiteral("Tab"));
            if (QTest::qWaitFor([&] { return focusedIs(pid, name); }, 500)) {
                return true;
            }
            const std::optional<LiveAccessibility::Node> node = focused(pid);
            if (!node || !panel.contains(node->frame)) {
                ADD_FAILURE() << "Tab left the panel\n" << LiveAccessibility::describe(pid).toStdString();
                return false;
            }
        }
        return false;
    }

public:
    struct Texts {
        QString language;
        QString home;
        QString close;
        QString quit;
    };

protected:
    // How the user, on the keyboard alone, leaves the panel.
    enum class Leaving { escape, closeButton, quit };

    // One launch, one opening of the panel (each is slow under a loaded desktop). `onDesktop` runs once the main
    // window shows (a window manager then takes it in hand).
    void walk(const Texts &texts, Leaving leaving, const std::function<void()> &onDesktop = {})
    {
        const QString code = prepareReturningUserSigningIn();
        UserDefaults defaults = applicationDefaults();
        defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), texts.language);
        defaults.sync();

        PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
        const qint64 pid = openMainWindow(pemo);
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
        if (onDesktop) {
            onDesktop();
        }
        // The keyboard on the main window's Home tab, as a click there leaves it.
        std::optional<LiveAccessibility::Node> homeTab;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (homeTab = tab(pid, texts.home)).has_value(); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();
        clickAt(homeTab->frame.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return focusedIs(pid, texts.home); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();

        // Where the window stands once a window manager has framed it.
        homeTab = tab(pid, texts.home);
        ASSERT_TRUE(homeTab);

        // Opened, it has the keyboard: Tab goes through its controls and no further.
        const QRect panel = openPanel(pid, pemo);
        ASSERT_FALSE(HasFatalFailure());
        switch (leaving) {
        case Leaving::escape:
            ASSERT_TRUE(tabTo(pid, panel, texts.close)) << LiveAccessibility::describe(pid).toStdString();
            for (int i = 0; i < 8; ++i) {
                key(QStringLiteral("Tab"));
            }
            key(QStringLiteral("Escape"));
            break;
        case Leaving::closeButton:
            ASSERT_TRUE(tabTo(pid, panel, texts.close)) << LiveAccessibility::describe(pid).toStdString();
            key(QStringLiteral("space"));
            break;
        case Leaving::quit:
            ASSERT_TRUE(tabTo(pid, panel, texts.quit)) << LiveAccessibility::describe(pid).toStdString();
            key(QStringLiteral("space"));
            ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
            EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
            return;
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return !panelWindow().has_value(); }, waitMs)) << pemo.tail();
        EXPECT_TRUE(QTest::qWaitFor([&] { return focusedIs(pid, texts.home); }, waitMs))
            << "the keyboard is back where it was\n"
            << LiveAccessibility::describe(pid).toStdString();
        // A window manager's frame hides the window's own size; its Home tab shows where it is.
        const std::optional<LiveAccessibility::Node> homeAfter = tab(pid, texts.home);
        ASSERT_TRUE(homeAfter);
        EXPECT_EQ(homeAfter->frame, homeTab->frame) << "the main window stayed where it was";
    }
};

const PemoTrayPanelKeyboardXvfbTest::Texts english { QStringLiteral("english"), QStringLiteral("Home"),
    QStringLiteral("Close"), QStringLiteral("Quit Pemo") };
const PemoTrayPanelKeyboardXvfbTest::Texts spanish { QStringLiteral("latin_american_spanish"), QStringLiteral("Inicio"),
    QStringLiteral("Cerrar"), QStringLiteral("Cerrar Pemo") };

} // namespace

TEST_F(PemoTrayPanelKeyboardXvfbTest, EscapeClosesThePanelOnTheBareDesktop)
{
    walk(english, Leaving::escape);
}

TEST_F(PemoTrayPanelKeyboardXvfbTest, SpaceOnTheCloseButtonClosesThePanelUnderAWindowManager)
{
    std::unique_ptr<XvfbDesktop::WindowManager> windowManager;
    walk(spanish, Leaving::closeButton, [&windowManager] {
        windowManager = std::make_unique<XvfbDesktop::WindowManager>();
        ASSERT_TRUE(windowManager->isRunning());
    });
}

TEST_F(PemoTrayPanelKeyboardXvfbTest, EscapeClosesThePanelUnderAWindowManager)
{
    std::unique_ptr<XvfbDesktop::WindowManager> windowManager;
    walk(spanish, Leaving::escape, [&windowManager] {
        windowManager = std::make_unique<XvfbDesktop::WindowManager>();
        ASSERT_TRUE(windowManager->isRunning());
    });
}

TEST_F(PemoTrayPanelKeyboardXvfbTest, SpaceOnQuitEndsPemo)
{
    walk(english, Leaving::quit);
}
