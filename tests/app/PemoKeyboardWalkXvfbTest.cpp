// A new user who uses no mouse, and hears the window through a screen reader: keys alone, from the sign-in form
// through every step of the intake to Start, each Return continuing where Continue is on and none going back; on the
// way, every control of the sign-in form, home and settings is heard by its name, the open tab as selected and the
// chips in use as checked; every text reads against what is drawn behind it. In English and in Spanish, and on a
// desktop whose Qt theme is qt6ct, dark, where the theme's configuration saved again while the window is open (on the
// sign-in form, and on the name step) leaves every screen readable.

#include "app/PemoMainWindowXvfbTest.h"
#include "support/Qt6ctDarkDesktop.h"
#include "support/TextContrast.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <functional>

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

    // Every text the screen reader says the main window shows, read off the screen against the colour most of its
    // frame shows. The design draws light text only on its deep accent, so light ink stands out 3:1 at least (white
    // on white or grey, a platform theme's text on the design's surfaces, does not), and a field's surface is
    // light. (Dark ink is left to the gallery's finer check: from outside, a text under a page's fade or scrolled
    // out of its page cannot be told from a faint one.)
    static void expectReadable(qint64 pid, const char *screen)
    {
        const std::optional<XWindow> window = topLevelWindow(QSize(960, 540));
        ASSERT_TRUE(window) << screen;
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        int read = 0;
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            const QRect area = node.frame.intersected(window->frame);
            const bool field = node.role == QLatin1String("text");
            const bool words = std::any_of(node.name.begin(), node.name.end(), [](QChar c) { return c.isLetter(); });
            if ((node.role != QLatin1String("label") && !field) || (!words && !field) || !node.enabled
                || area.isEmpty()) {
                continue;
            }
            ++read;
            const auto [background, ink] = TextContrast::backgroundAndInk(image, area);
            if (QColor(ink).lightness() > QColor(background).lightness()) {
                EXPECT_GE(TextContrast::ratio(background, ink), 3.0)
                    << screen << ": " << node.role.toStdString() << " \"" << node.name.toStdString() << "\" "
                    << QColor(ink).name().toStdString() << " on " << QColor(background).name().toStdString();
            }
            if (field) {
                EXPECT_GT(QColor(background).lightness(), 200) << screen << ": field \"" << node.name.toStdString()
                                                               << "\" on " << QColor(background).name().toStdString();
            }
        }
        EXPECT_GT(read, 0) << screen << "\n" << LiveAccessibility::describe(pid).toStdString();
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

    static inline const Texts english { QStringLiteral("english"), QStringLiteral("Let's sign you in."),
        { QStringLiteral("What should Pemo call you?"), QStringLiteral("What language should Pemo start in?"),
            QStringLiteral("Where did you hear about Pemo?"), QStringLiteral("How Pemo gets to know you"),
            QStringLiteral("What do you want Pemo to help with?"),
            QStringLiteral("What context should Pemo learn from later?"), QStringLiteral("How should Pemo feel?") },
        QStringLiteral("Start"), QStringLiteral("Settings"), QStringLiteral("English") };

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
        if (desktopChange) {
            desktopChange();
        }
        expectReadable(pid, "sign-in");

        type(email);
        key(QStringLiteral("Return"));
        type(password);
        key(QStringLiteral("Return"));
        ASSERT_TRUE(arrived(pid, texts.steps.at(0), texts.signIn))
            << LiveAccessibility::describe(pid).toStdString() << "\n"
            << pemo.tail();
        type(QStringLiteral("Ada"));
        QTest::qWait(300);
        if (desktopChange) {
            desktopChange();
        }
        expectReadable(pid, "name");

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
            expectReadable(pid, texts.steps.at(i).toUtf8().constData());
        }
        // Save: home, with the focus on Start.
        key(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return focusedIs(pid, texts.start); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString() << "\n"
            << pemo.tail();
        expectNamedControls(pid, "home, ready to start");
        expectReadable(pid, "home, ready to start");
        key(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !LiveAccessibility::shows(pid, texts.start); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString();
        EXPECT_FALSE(focusedIs(pid, texts.chosenLanguageChip)) << "Start's place went to a chip";
        expectNamedControls(pid, "home");
        expectReadable(pid, "home");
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
        expectReadable(pid, "settings");

        pemo.process().terminate();
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
        EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    }

    // What happens on the desktop while the sign-in form shows, and again while the name is being typed.
    std::function<void()> desktopChange;
};

// The same walk on a desktop whose Qt applications take palettes and style from qt6ct: its "darker" scheme and the
// Fusion style, chosen in the user's own configuration as qt6ct's settings window saves it.
class PemoKeyboardWalkOnQt6ctXvfbTest : public PemoKeyboardWalkXvfbTest
{
protected:
    void SetUp() override
    {
        PemoKeyboardWalkXvfbTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        configFolder
            = qEnvironmentVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config")) + QStringLiteral("/qt6ct");
        ASSERT_TRUE(Qt6ctDarkDesktop::writeConfiguration(configFolder)) << "qt6ct is not installed";
        environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    }

    void TearDown() override
    {
        if (!configFolder.isEmpty()) {
            QDir(configFolder).removeRecursively();
        }
        PemoKeyboardWalkXvfbTest::TearDown();
    }

    QString configFolder;
};

} // namespace

TEST_F(PemoKeyboardWalkXvfbTest, ANewUserFinishesTheSetupWithKeysAloneInEnglish)
{
    walk(english);
}

TEST_F(PemoKeyboardWalkOnQt6ctXvfbTest, EveryScreenStaysReadableOnADarkQt6ctDesktop)
{
    desktopChange = [this] {
        // The user saves qt6ct's settings while the window is open: the theme reads its configuration anew three
        // seconds after its folder changes and hands it to the application again.
        ASSERT_TRUE(Qt6ctDarkDesktop::writeConfiguration(configFolder));
        QTest::qWait(6000);
    };
    walk(english);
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
