// A returning user who moves between home and settings with the mouse while also using keys: a click on a sidebar
// tab leaves the keyboard focus on that tab, wherever it was (on the page, on the other tab, on the legal button), so
// Return and Space then change nothing the user did not choose (no tab switched back, no language switched, no sheet
// opened); a sheet closed by Escape hands the focus back to the control that opened it. In English and in Spanish, on
// the bare desktop and with a window manager, which hands the window its focus back itself.

#include "app/PemoMainWindowXvfbTest.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

namespace {

class PemoTabClickXvfbTest : public PemoMainWindowXvfbTest
{
protected:
    static void key(const QString &name) { xdotool({ QStringLiteral("key"), name }); }

    static std::optional<LiveAccessibility::Node> node(qint64 pid, const QString &name, const QString &role)
    {
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (node.name == name && node.role == role) {
                return node;
            }
        }
        return std::nullopt;
    }

    static std::optional<LiveAccessibility::Node> focused(qint64 pid)
    {
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (node.focused) {
                return node;
            }
        }
        return std::nullopt;
    }

    static bool focusedIs(qint64 pid, const QString &name)
    {
        const std::optional<LiveAccessibility::Node> node = focused(pid);
        return node && node.value().name.startsWith(name);
    }

    // Tab until the control whose name begins with `name` has the focus.
    static bool tabTo(qint64 pid, const QString &name)
    {
        for (int i = 0; i < 40 && !focusedIs(pid, name); ++i) {
            key(QStringLiteral("Tab"));
            (void)QTest::qWaitFor([&] { return focusedIs(pid, name); }, 300);
        }
        return focusedIs(pid, name);
    }

    void clickTab(qint64 pid, const QString &name)
    {
        std::optional<LiveAccessibility::Node> tab;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (tab = node(pid, name, QStringLiteral("page tab"))).has_value(); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();
        clickAt(tab->frame.center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<LiveAccessibility::Node> now = node(pid, name, QStringLiteral("page tab"));
                return now && now->selected;
            },
            waitMs))
            << LiveAccessibility::describe(pid).toStdString();
    }

    // Return and Space where the focus is, then Tab: once Tab has moved the focus on, the two keys before it were
    // handled too.
    void pressReturnAndSpace(qint64 pid)
    {
        const std::optional<LiveAccessibility::Node> before = focused(pid);
        ASSERT_TRUE(before);
        key(QStringLiteral("Return"));
        key(QStringLiteral("space"));
        key(QStringLiteral("Tab"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<LiveAccessibility::Node> now = focused(pid);
                return now && now->name != before->name;
            },
            waitMs))
            << LiveAccessibility::describe(pid).toStdString();
    }

    // What the window says in one language.
    struct Texts {
        QString language; // the application's, raw
        QString home;
        QString settings;
        QString start;
        QString feedback;
        QString feedbackTitle;
        QString legal;
        QString terms;
        QString chosenChip;
    };
    static inline const Texts english { QStringLiteral("english"), QStringLiteral("Home"), QStringLiteral("Settings"),
        QStringLiteral("Start"), QStringLiteral("Got feedback?"), QStringLiteral("Tell us"),
        QStringLiteral("Legal & info"), QStringLiteral("Pemo terms and use"), QStringLiteral("English") };
    static inline const Texts spanish { QStringLiteral("latin_american_spanish"), QStringLiteral("Inicio"),
        QStringLiteral("Ajustes"), QStringLiteral("Empezar"), QStringLiteral("¿Tienes feedback?"),
        QStringLiteral("Cuéntanos"), QStringLiteral("Legal e info"), QStringLiteral("Términos y uso de Pemo"),
        QStringLiteral("Español") };

    static bool tabSelected(qint64 pid, const QString &name)
    {
        const std::optional<LiveAccessibility::Node> tab = node(pid, name, QStringLiteral("page tab"));
        return tab && tab->selected;
    }

    // `onDesktop` runs once the main window shows (a window manager then takes it in hand).
    void walk(const Texts &texts, const std::function<void()> &onDesktop = {})
    {
        // Signed in, past the intake, before Start.
        const QString code = prepareReturningUserSigningIn();
        UserDefaults defaults = applicationDefaults();
        defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), false);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), texts.language);
        defaults.sync();

        PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
        const qint64 pid = openMainWindow(pemo);
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return node(pid, texts.start, QStringLiteral("push button")).has_value(); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString() << "\n"
            << pemo.tail();
        if (onDesktop) {
            onDesktop();
        }
        // The open tab, clicked: the window is the one the keys go to.
        clickTab(pid, texts.home);

        // Start, by keys: it gives way to the ready home.
        ASSERT_TRUE(tabTo(pid, texts.start)) << LiveAccessibility::describe(pid).toStdString();
        key(QStringLiteral("space"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !node(pid, texts.start, QStringLiteral("push button")); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();

        // A click on Settings: the focus is on the tab, and Return and Space leave the language alone.
        clickTab(pid, texts.settings);
        EXPECT_TRUE(focusedIs(pid, texts.settings)) << LiveAccessibility::describe(pid).toStdString();
        pressReturnAndSpace(pid);
        ASSERT_FALSE(HasFatalFailure());
        const std::optional<LiveAccessibility::Node> chosen
            = node(pid, texts.chosenChip, QStringLiteral("radio button"));
        ASSERT_TRUE(chosen) << LiveAccessibility::describe(pid).toStdString();
        EXPECT_TRUE(chosen->checked);
        EXPECT_EQ(applicationDefaults().string(QStringLiteral("selectedAssistantLanguageOption")), texts.language);

        // Then a click on Home, with the focus on the Settings tab: it moves to Home, and Return does not go back.
        clickTab(pid, texts.home);
        EXPECT_TRUE(focusedIs(pid, texts.home)) << LiveAccessibility::describe(pid).toStdString();
        pressReturnAndSpace(pid);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(tabSelected(pid, texts.home)) << LiveAccessibility::describe(pid).toStdString();

        // From home's feedback card, reached by keys, a click on Settings: Return opens no sheet.
        ASSERT_TRUE(tabTo(pid, texts.feedback)) << LiveAccessibility::describe(pid).toStdString();
        clickTab(pid, texts.settings);
        EXPECT_TRUE(focusedIs(pid, texts.settings)) << LiveAccessibility::describe(pid).toStdString();
        pressReturnAndSpace(pid);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(LiveAccessibility::shows(pid, texts.feedbackTitle))
            << LiveAccessibility::describe(pid).toStdString();

        // From a chip reached by keys (Tab comes into the row at the chosen one), the terms opened by a click and
        // closed by Escape: the focus is back on the button that opened them.
        ASSERT_TRUE(tabTo(pid, texts.chosenChip)) << LiveAccessibility::describe(pid).toStdString();
        clickShown(pid, texts.legal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, texts.terms); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !LiveAccessibility::shows(pid, texts.terms); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return focusedIs(pid, texts.legal); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();
        EXPECT_EQ(applicationDefaults().string(QStringLiteral("selectedAssistantLanguageOption")), texts.language);

        // Then a click on Home: the focus leaves the legal button for the tab, and Return and Space open no sheet.
        clickTab(pid, texts.home);
        EXPECT_TRUE(focusedIs(pid, texts.home)) << LiveAccessibility::describe(pid).toStdString();
        pressReturnAndSpace(pid);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(LiveAccessibility::shows(pid, texts.terms)) << LiveAccessibility::describe(pid).toStdString();
        EXPECT_TRUE(tabSelected(pid, texts.home)) << LiveAccessibility::describe(pid).toStdString();

        pemo.process().terminate();
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
        EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    }
};

} // namespace

TEST_F(PemoTabClickXvfbTest, AClickOnATabLeavesTheFocusThereOnTheBareDesktop)
{
    walk(english);
}

TEST_F(PemoTabClickXvfbTest, AClickOnATabLeavesTheFocusThereUnderAWindowManager)
{
    std::unique_ptr<XvfbDesktop::WindowManager> windowManager;
    walk(english, [&windowManager] {
        windowManager = std::make_unique<XvfbDesktop::WindowManager>();
        ASSERT_TRUE(windowManager->isRunning());
    });
}

TEST_F(PemoTabClickXvfbTest, AClickOnATabLeavesTheFocusThereInSpanishOnTheBareDesktop)
{
    walk(spanish);
}

TEST_F(PemoTabClickXvfbTest, AClickOnATabLeavesTheFocusThereInSpanishUnderAWindowManager)
{
    std::unique_ptr<XvfbDesktop::WindowManager> windowManager;
    walk(spanish, [&windowManager] {
        windowManager = std::make_unique<XvfbDesktop::WindowManager>();
        ASSERT_TRUE(windowManager->isRunning());
    });
}
