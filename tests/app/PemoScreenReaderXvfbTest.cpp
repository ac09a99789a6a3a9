// What a screen reader hears of the running application over the desktop's accessibility bus: every control the
// keyboard reaches, and whatever holds the focus, has a name and a role that says what it is; the single choices are
// radio buttons with one checked, the sources check boxes. Through the whole questionnaire in Spanish, walked by keys;
// then, for a returning user, the feedback sheet, the terms and the tray panel.

#include "app/MenuBarPanelManager.h"
#include "app/PemoMainWindowXvfbTest.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QTest>

#include <algorithm>
#include <tuple>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

namespace {

class PemoScreenReaderXvfbTest : public PemoMainWindowXvfbTest
{
protected:
    static void key(const QString &name) { xdotool({ QStringLiteral("key"), name }); }
    static void type(const QString &text)
    {
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text });
    }

    // The roles a control may have; a nameless filler or panel is what the screen reader cannot tell.
    static bool isControlRole(const QString &role)
    {
        static const QStringList roles { QStringLiteral("push button"), QStringLiteral("radio button"),
            QStringLiteral("check box"), QStringLiteral("page tab"), QStringLiteral("text"),
            QStringLiteral("password text"), QStringLiteral("link"), QStringLiteral("panel"),
            QStringLiteral("scroll pane"), QStringLiteral("grouping") };
        return roles.contains(role);
    }

    // The object that holds the focus, as the screen reader announces it: a box that hands its focus on to the field
    // inside it, and a text's viewport, report the field's focus too, so a focused control comes first; else the
    // deepest focused object.
    static std::optional<LiveAccessibility::Node> focused(const QList<LiveAccessibility::Node> &nodes)
    {
        std::optional<LiveAccessibility::Node> control;
        std::optional<LiveAccessibility::Node> deepest;
        for (const LiveAccessibility::Node &node : nodes) {
            if (node.focused) {
                deepest = node;
                if (isControlRole(node.role) && node.role != QLatin1String("panel")) {
                    control = node;
                }
            }
        }
        return control ? control : deepest;
    }
    static std::optional<LiveAccessibility::Node> focused(qint64 pid)
    {
        return focused(LiveAccessibility::showingNodes(pid));
    }

    // Every control the keyboard reaches and the one that holds the focus are named and say what they are.
    static void expectHeard(const QList<LiveAccessibility::Node> &nodes, const QString &screen, qint64 pid)
    {
        const std::optional<LiveAccessibility::Node> holder = focused(nodes);
        for (const LiveAccessibility::Node &node : nodes) {
            const bool holds
                = holder && node.frame == holder->frame && node.name == holder->name && node.role == holder->role;
            if (!node.focusable && !holds) {
                continue;
            }
            const auto where = [&] {
                return QStringLiteral("%1: %2 \"%3\" at %4,%5 %6x%7")
                    .arg(screen, node.role, node.name)
                    .arg(node.frame.x())
                    .arg(node.frame.y())
                    .arg(node.frame.width())
                    .arg(node.frame.height())
                    .toStdString();
            };
            EXPECT_FALSE(node.name.trimmed().isEmpty()) << where() << " has no name\n"
                                                        << LiveAccessibility::describe(pid).toStdString();
            EXPECT_TRUE(isControlRole(node.role)) << where() << " does not say what it is";
        }
    }
    static void expectHeard(qint64 pid, const QString &screen)
    {
        expectHeard(LiveAccessibility::showingNodes(pid), screen, pid);
    }

    static int count(qint64 pid, const QString &role, bool checkedOnly = false)
    {
        int result = 0;
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            result += node.role == role && (!checkedOnly || node.checked) ? 1 : 0;
        }
        return result;
    }

    // The showing controls of `role` among `names`, and how many of them are checked.
    static std::pair<int, int> group(qint64 pid, const QStringList &names, const QString &role)
    {
        int members = 0;
        int checked = 0;
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (node.role == role && names.contains(node.name)) {
                ++members;
                checked += node.checked ? 1 : 0;
            }
        }
        return { members, checked };
    }

    // Waits for the step titled `title`, for the one before it to have left, and for the new content to have risen
    // into place and taken the focus: something in it focused, and every showing object where the read before found
    // it.
    static bool arrived(qint64 pid, const QString &title, const QString &previous, int timeout = waitMs)
    {
        const auto places = [](const QList<LiveAccessibility::Node> &nodes) {
            QList<std::tuple<QString, QString, QRect, bool>> result;
            for (const LiveAccessibility::Node &node : nodes) {
                result.append({ node.role, node.name, node.frame, node.focused });
            }
            return result;
        };
        QList<std::tuple<QString, QString, QRect, bool>> before;
        return QTest::qWaitFor(
            [&] {
                const QList<LiveAccessibility::Node> nodes = LiveAccessibility::showingNodes(pid);
                const auto now = places(nodes);
                const bool settled = now == before && focused(nodes).has_value();
                before = now;
                return settled
                    && std::any_of(nodes.cbegin(), nodes.cend(), [&](const auto &node) { return node.name == title; })
                    && std::none_of(
                        nodes.cbegin(), nodes.cend(), [&](const auto &node) { return node.name == previous; });
            },
            timeout);
    }
};

} // namespace

TEST_F(PemoScreenReaderXvfbTest, EveryStepOfTheQuestionnaireIsHeardInSpanish)
{
    const QString email = QStringLiteral("oyente@example.test");
    const QString password = QStringLiteral("correct horse battery");
    auth.addUser(email, password);
    UserDefaults defaults = applicationDefaults();
    defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    defaults.sync();

    PemoProcess pemo(executable, environment);
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    const QString signIn = QStringLiteral("Vamos a iniciar sesión.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, signIn); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    expectHeard(pid, QStringLiteral("inicio de sesión"));
    type(email);
    key(QStringLiteral("Return"));
    type(password);
    key(QStringLiteral("Return"));

    const QStringList steps { QStringLiteral("¿Cómo debería llamarte Pemo?"),
        QStringLiteral("¿En qué idioma debería empezar Pemo?"), QStringLiteral("¿Dónde escuchaste sobre Pemo?"),
        QStringLiteral("Cómo Pemo te va conociendo"), QStringLiteral("¿Con qué quieres que te ayude Pemo?"),
        QStringLiteral("¿De qué contexto debería aprender luego?"), QStringLiteral("¿Cómo debería sentirse Pemo?") };
    ASSERT_TRUE(arrived(pid, steps.at(0), signIn)) << LiveAccessibility::describe(pid).toStdString() << "\n"
                                                   << pemo.tail();
    // The name field is named by its question.
    const std::optional<LiveAccessibility::Node> field = focused(pid);
    ASSERT_TRUE(field) << LiveAccessibility::describe(pid).toStdString();
    EXPECT_EQ(field->role, QStringLiteral("text"));
    EXPECT_EQ(field->name, steps.at(0));
    expectHeard(pid, steps.at(0));
    type(QStringLiteral("Ada"));

    for (qsizetype i = 1; i < steps.size(); ++i) {
        const QString &from = steps.at(i - 1);
        key(QStringLiteral("Return"));
        if (!arrived(pid, steps.at(i), from, 2000)) {
            // Nothing chosen yet: Space chooses the choice the step arrived with, Return goes on; "Other" wants words.
            const auto chosen = [pid] {
                return count(pid, QStringLiteral("radio button"), true) + count(pid, QStringLiteral("check box"), true);
            };
            const int chosenBefore = chosen();
            key(QStringLiteral("space"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return chosen() > chosenBefore; }, waitMs))
                << from.toStdString() << "\n"
                << LiveAccessibility::describe(pid).toStdString();
            key(QStringLiteral("Return"));
            if (!arrived(pid, steps.at(i), from, 2000)) {
                type(QStringLiteral("Ship it"));
                key(QStringLiteral("Return"));
            }
            ASSERT_TRUE(arrived(pid, steps.at(i), from)) << from.toStdString() << "\n"
                                                         << LiveAccessibility::describe(pid).toStdString() << "\n"
                                                         << pemo.tail();
        }
        expectHeard(pid, steps.at(i));
        const QString step = steps.at(i);
        if (i == 1) {
            const auto [members, checked]
                = group(pid, { QStringLiteral("Español"), QStringLiteral("English") }, QStringLiteral("radio button"));
            EXPECT_EQ(members, 2) << LiveAccessibility::describe(pid).toStdString();
            EXPECT_EQ(checked, 1);
        } else if (i == 2) {
            EXPECT_GE(count(pid, QStringLiteral("radio button")), 4) << LiveAccessibility::describe(pid).toStdString();
            EXPECT_EQ(count(pid, QStringLiteral("check box")), 0);
        } else if (i == 3) {
            // Nothing to choose: the focus rests on the step, heard by its title.
            const std::optional<LiveAccessibility::Node> resting = focused(pid);
            ASSERT_TRUE(resting) << LiveAccessibility::describe(pid).toStdString();
            EXPECT_EQ(resting->name, step);
        } else if (i == 4) {
            EXPECT_GE(count(pid, QStringLiteral("radio button")), 2) << LiveAccessibility::describe(pid).toStdString();
            EXPECT_LE(count(pid, QStringLiteral("radio button"), true), 1);
            EXPECT_EQ(count(pid, QStringLiteral("check box")), 0);
        } else if (i == 5) {
            // Sources are many of many.
            EXPECT_GE(count(pid, QStringLiteral("check box")), 2) << LiveAccessibility::describe(pid).toStdString();
            EXPECT_EQ(count(pid, QStringLiteral("radio button")), 0);
        } else if (i == 6) {
            int presets = 0;
            int checked = 0;
            for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
                if (node.role == QLatin1String("radio button")) {
                    ++presets;
                    checked += node.checked ? 1 : 0;
                }
            }
            EXPECT_EQ(presets, 3) << LiveAccessibility::describe(pid).toStdString();
            EXPECT_EQ(checked, 1);
        }
    }

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}

TEST_F(PemoScreenReaderXvfbTest, TheSheetsAndTheTrayPanelAreHeard)
{
    const QString code = prepareReturningUserSigningIn();
    UserDefaults defaults = applicationDefaults();
    defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
    defaults.sync();
    PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, QStringLiteral("Got feedback?")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    expectHeard(pid, QStringLiteral("home"));

    // The feedback sheet: its categories are one choice of three, the one chosen checked.
    clickShown(pid, QStringLiteral("Got feedback?"));
    ASSERT_TRUE(QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Tell us")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    expectHeard(pid, QStringLiteral("feedback"));
    const QStringList categories { QStringLiteral("Bug"), QStringLiteral("Idea"), QStringLiteral("Question") };
    const auto [members, checked] = group(pid, categories, QStringLiteral("radio button"));
    EXPECT_EQ(members, 3) << LiveAccessibility::describe(pid).toStdString();
    EXPECT_EQ(checked, 1);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(QTest::qWaitFor([pid] { return !LiveAccessibility::shows(pid, QStringLiteral("Tell us")); }, waitMs));

    // The terms: the scrolling text the focus can rest on is named by the sheet's title.
    const QString terms = QStringLiteral("Pemo terms and use");
    clickShown(pid, QStringLiteral("Legal & info"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, terms); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    expectHeard(pid, QStringLiteral("terms"));
    const QList<LiveAccessibility::Node> nodes = LiveAccessibility::showingNodes(pid);
    EXPECT_TRUE(std::any_of(nodes.cbegin(), nodes.cend(), [&](const LiveAccessibility::Node &node) {
        return node.focusable && node.name == terms;
    })) << LiveAccessibility::describe(pid).toStdString();
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !LiveAccessibility::shows(pid, terms); }, waitMs));

    // The tray panel: its close button is named, its language and cursor options are radio buttons, one checked each.
    std::optional<XWindow> icon;
    ASSERT_TRUE(QTest::qWaitFor([&icon] { return (icon = trayIcon()).has_value(); }, waitMs)) << pemo.tail();
    clickAt(icon->frame.center());
    std::optional<XWindow> panel;
    ASSERT_TRUE(QTest::qWaitFor(
        [&panel] { return (panel = topLevelWindow(QSize(MenuBarPanelManager::panelWidth, 0))).has_value(); }, waitMs))
        << pemo.tail();
    const auto panelNodes = [&] {
        QList<LiveAccessibility::Node> inside;
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (panel->frame.contains(node.frame) && !node.frame.isEmpty()) {
                inside.append(node);
            }
        }
        return inside;
    };
    const auto count = [&](const QStringList &names) {
        std::pair<int, int> result;
        for (const LiveAccessibility::Node &node : panelNodes()) {
            if (node.role == QLatin1String("radio button") && names.contains(node.name)) {
                ++result.first;
                result.second += node.checked ? 1 : 0;
            }
        }
        return result;
    };
    const QStringList cursorModes { QStringLiteral("Visible"), QStringLiteral("Subtle"), QStringLiteral("Hidden") };
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(cursorModes).first == 3; }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_EQ(count(cursorModes).second, 1);
    const std::pair<int, int> languages = count({ QStringLiteral("Español"), QStringLiteral("English") });
    EXPECT_EQ(languages.first, 2) << LiveAccessibility::describe(pid).toStdString();
    EXPECT_EQ(languages.second, 1);
    expectHeard(panelNodes(), QStringLiteral("panel"), pid);
    bool close = false;
    for (const LiveAccessibility::Node &node : panelNodes()) {
        close = close || (node.role == QLatin1String("push button") && node.name == QLatin1String("Close"));
    }
    EXPECT_TRUE(close) << LiveAccessibility::describe(pid).toStdString();

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}
