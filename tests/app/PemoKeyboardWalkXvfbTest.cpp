// A new user who uses no mouse, and hears the window through a screen reader: keys alone, from the sign-in form
// through every step of the intake to Start, each Return continuing where Continue is on and none going back; on the
// way, every control of the sign-in form, home and settings is heard by its name, the open tab as selected and the
// chips in use as checked. In English and in Spanish.

#include "app/PemoMainWindowXvfbTest.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QTest>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

namespace {

class PemoKeyboardWalkXvfbTest : public PemoMainWindowXvfbTest
{
protected:
    struct Texts {
        QString language; // the application's, raw
        QString signIn;
        QStringList steps; // the intake's titles, in order
        QString start;
        QString settings;
        QString chosenLanguageChip;
    };

    static void key(const QString &name) { xdotool({ QStringLiteral("key"), name }); }
    static void type(const QString &text)
    {
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text });
    }

    // Every control a screen reader can reach is named; one tab is selected; a row of chips has one checked.
    static void expectNamedControls(qint64 pid, const char *screen)
    {
        const QStringList controls { QStringLiteral("push button"), QStringLiteral("radio button"),
            QStringLiteral("page tab"), QStringLiteral("toggle button"), QStringLiteral("check box"),
            QStringLiteral("text"), QStringLiteral("password text") };
        int tabs = 0;
        int selectedTabs = 0;
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (controls.contains(node.role)) {
                EXPECT_FALSE(node.name.trimmed().isEmpty())
                    << screen << ": a " << node.role.toStdString() << " without a name\n"
                    << LiveAccessibility::describe(pid).toStdString();
            }
            if (node.role == QLatin1String("page tab")) {
                ++tabs;
                selectedTabs += node.selected ? 1 : 0;
            }
        }
        if (tabs > 0) {
            EXPECT_EQ(selectedTabs, 1) << screen << "\n" << LiveAccessibility::describe(pid).toStdString();
        }
    }

    static std::optional<LiveAccessibility::Node> node(qint64 pid, const QString &name, const QString &role)
    {
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (node.name == name && node.role == role) {
                return node;
            }
        }
        return std::nullopt;
    }

    static bool focusedIs(qint64 pid, const QString &name)
    {
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (node.focused && node.name == name) {
                return true;
            }
        }
        return false;
    }

    // Waits for the step titled `title`, and for the one before it to have left.
    static bool arrived(qint64 pid, const QString &title, const QString &previous, int timeout = waitMs)
    {
        const bool ok = QTest::qWaitFor(
            [&] { return LiveAccessibility::shows(pid, title) && !LiveAccessibility::shows(pid, previous); }, timeout);
        QTest::qWait(400); // the new content has risen into place and taken the focus
        return ok;
    }

    void walk(const Texts &texts)
    {
        const QString email = QStringLiteral("keys.only@example.test");
        const QString password = QStringLiteral("correct horse battery");
        auth.addUser(email, password);
        UserDefaults defaults = applicationDefaults();
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), texts.language);
        // Screen content is the one grant a person gives in the window; given, home offers Start after the intake.
        defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
        defaults.sync();

        PemoProcess pemo(executable, environment);
        const qint64 pid = openMainWindow(pemo);
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, texts.signIn); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString() << "\n"
            << pemo.tail();
        expectNamedControls(pid, "sign-in");

        type(email);
        key(QStringLiteral("Return"));
        type(password);
        key(QStringLiteral("Return"));
        ASSERT_TRUE(arrived(pid, texts.steps.at(0), texts.signIn))
            << LiveAccessibility::describe(pid).toStdString() << "\n"
            << pemo.tail();
        type(QStringLiteral("Ada"));

        // Return on each step: where Continue is off (nothing chosen yet) it does nothing and never goes back;
        // Space chooses the choice the step arrived with; Return then goes on.
        for (qsizetype i = 1; i < texts.steps.size(); ++i) {
            const QString &from = texts.steps.at(i - 1);
            key(QStringLiteral("Return"));
            if (!arrived(pid, texts.steps.at(i), from, 2000)) {
                ASSERT_TRUE(LiveAccessibility::shows(pid, from))
                    << "Return left " << from.toStdString() << " for an earlier step\n"
                    << LiveAccessibility::describe(pid).toStdString();
                for (qsizetype earlier = 0; earlier + 1 < i; ++earlier) {
                    ASSERT_FALSE(LiveAccessibility::shows(pid, texts.steps.at(earlier)));
                }
                key(QStringLiteral("space"));
                QTest::qWait(300);
                key(QStringLiteral("Return"));
                if (!arrived(pid, texts.steps.at(i), from, 2000)) {
                    // The choice was "Other": its editor has the focus and wants the goal in words.
                    type(QStringLiteral("Ship it"));
                    key(QStringLiteral("Return"));
                }
                ASSERT_TRUE(arrived(pid, texts.steps.at(i), from))
                    << from.toStdString() << "\n"
                    << LiveAccessibility::describe(pid).toStdString() << "\n"
                    << pemo.tail();
            }
        }
        // Save: home, with the focus on Start.
        key(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return focusedIs(pid, texts.start); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString() << "\n"
            << pemo.tail();
        expectNamedControls(pid, "home, ready to start");
        key(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !LiveAccessibility::shows(pid, texts.start); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();
        EXPECT_FALSE(focusedIs(pid, texts.chosenLanguageChip)) << "Start's place went to a chip";
        expectNamedControls(pid, "home");
        const std::optional<LiveAccessibility::Node> chip
            = node(pid, texts.chosenLanguageChip, QStringLiteral("radio button"));
        ASSERT_TRUE(chip) << LiveAccessibility::describe(pid).toStdString();
        EXPECT_TRUE(chip->checked);

        // Settings, reached by Shift+Tab (the sidebar comes before home's body) and opened by Space.
        for (int i = 0; i < 30 && !focusedIs(pid, texts.settings); ++i) {
            key(QStringLiteral("shift+Tab"));
            QTest::qWait(100);
        }
        ASSERT_TRUE(focusedIs(pid, texts.settings)) << LiveAccessibility::describe(pid).toStdString();
        key(QStringLiteral("space"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<LiveAccessibility::Node> tab
                    = node(pid, texts.settings, QStringLiteral("page tab"));
                return tab && tab->selected;
            },
            waitMs))
            << LiveAccessibility::describe(pid).toStdString();
        expectNamedControls(pid, "settings");

        pemo.process().terminate();
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
        EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    }
};

} // namespace

TEST_F(PemoKeyboardWalkXvfbTest, ANewUserFinishesTheSetupWithKeysAloneInEnglish)
{
    walk({ QStringLiteral("english"), QStringLiteral("Let's sign you in."),
        { QStringLiteral("What should Pemo call you?"), QStringLiteral("What language should Pemo start in?"),
            QStringLiteral("Where did you hear about Pemo?"), QStringLiteral("How Pemo gets to know you"),
            QStringLiteral("What do you want Pemo to help with?"),
            QStringLiteral("What context should Pemo learn from later?"), QStringLiteral("How should Pemo feel?") },
        QStringLiteral("Start"), QStringLiteral("Settings"), QStringLiteral("English") });
}

TEST_F(PemoKeyboardWalkXvfbTest, ANewUserFinishesTheSetupWithKeysAloneInSpanish)
{
    walk({ QStringLiteral("latin_american_spanish"), QStringLiteral("Vamos a iniciar sesión."),
        { QStringLiteral("¿Cómo debería llamarte Pemo?"), QStringLiteral("¿En qué idioma debería empezar Pemo?"),
            QStringLiteral("¿Dónde escuchaste sobre Pemo?"), QStringLiteral("Cómo Pemo te va conociendo"),
            QStringLiteral("¿Con qué quieres que te ayude Pemo?"),
            QStringLiteral("¿De qué contexto debería aprender luego?"),
            QStringLiteral("¿Cómo debería sentirse Pemo?") },
        QStringLiteral("Empezar"), QStringLiteral("Ajustes"), QStringLiteral("Español") });
}
