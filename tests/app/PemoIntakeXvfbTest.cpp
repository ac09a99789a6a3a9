/*
 * Drives the installed pemo executable through its onboarding intake from outside. It types with
 * xdotool, clicks at the frames the live accessibility tree reports, and reads the application's
 * settings file to check that each answer lands in a JSON draft stored under the account's email.
 * The fixture's walk method runs one whole pass: it seeds the starting language, signs in, answers
 * every step, saves, and checks what the settings keep afterwards. The language-specific labels
 * come in through Walk, so one walk serves both the English and the Spanish test; the third test
 * instead reaches the intake through the sign-in form's language switch and a sign-up. Every wait
 * polls for at most waitMs.
 */
#include "account/AuthClientFactory.h"
#include "account/PKCE.h"
#include "app/MenuBarPanelManager.h"
#include "app/PemoMainWindowXvfbTest.h"
#include "core/UserDefaults.h"
#include "permissions/AppInstallLocationManager.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/X11CursorLocator.h"
#include "support/FakeFeedbackFormServer.h"
#include "support/ScreenPixels.h"
#include "support/SpokenTestAudio.h"
#include "support/xvfb/LiveAccessibility.h"
#include "voice/PocketSphinxDecoder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

namespace {

// The intake walked through by a new user, with the keyboard and the mouse, in the language chosen on its second
// step; after each answer the settings file holds it under the account's key.
class PemoIntakeXvfbTest : public PemoMainWindowXvfbTest
{
protected:
    // The text one walk needs in one language. titles must hold at least five entries, since walk
    // reads indexes 0 to 4.
    struct Walk {
        QString startLanguage; // the application's before the intake
        QString card; // the language card chosen
        QString chosenLanguage; // its raw value
        QStringList titles; // of steps 3 to 7, in the chosen language
        QString next;
        QString other;
        QString save;
        QString home;
        QString playful; // the personality's name
    };

    // The draft stored for `email`, as the application wrote it.
    QJsonObject storedDraft(const QString &email)
    {
        const std::optional<QByteArray> bytes
            = applicationDefaults().data(QStringLiteral("pemoOnboardingIntakeDraft.") + email);
        // A missing key or a non-object document both give an empty object, so the callers'
        // predicates fail and their waits keep polling instead of erroring.
        return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
    }

    bool waitForDraft(const QString &email, const std::function<bool(const QJsonObject &)> &holds)
    {
        // Gives false after waitMs with no match; callers wrap it in EXPECT, so an answer that
        // never arrives is reported while the walk continues.
        return QTest::qWaitFor([&] { return holds(storedDraft(email)); }, waitMs);
    }

    // Clicks the largest showing object of that name (a card rather than a pill of the same title).
    void click(qint64 pid, const QString &name)
    {
        // Starts empty with area 0, so any named node of positive area replaces it. A 200x80 card
        // (16000) beats a 60x24 pill (1440) of the same name, and the largest seen over all polls
        // wins.
        QRect target;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
                    if (node.name == name
                        && node.frame.width() * node.frame.height() > target.width() * target.height()) {
                        target = node.frame;
                    }
                }
                // Keeps polling until a named node with a non-empty frame has been seen.
                return !target.isEmpty();
            },
            waitMs))
            << name.toStdString() << "\n"
            << LiveAccessibility::describe(pid).toStdString();
        // Runs only if the wait succeeded; a failed ASSERT returns from this helper alone, not
        // from its caller.
        clickAt(target.center());
    }

    // Waits for a step's title, and for the step before it to have left.
    void waitForStep(qint64 pid, const QString &title, const QString &previous = QString())
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // With `previous` given, the old title must also be gone, so a following click
                // cannot land on the outgoing step.
                return LiveAccessibility::shows(pid, title)
                    && (previous.isEmpty() || !LiveAccessibility::shows(pid, previous));
            },
            waitMs))
            << title.toStdString() << "\n"
            << LiveAccessibility::describe(pid).toStdString();
        // While the new content rises into place, it is already where it ends and takes clicks and keys: what rises
        // is a picture of it on an overlay that lets the mouse through.
    }

    // Waits until a text field of `pid` has the keyboard focus.
    static bool waitForFocusedField(qint64 pid)
    {
        return QTest::qWaitFor(
            [pid] {
                // Only a focused node of role "text" counts, so a focused button or card does not
                // satisfy the wait.
                const QList<LiveAccessibility::Node> nodes = LiveAccessibility::showingNodes(pid);
                return std::any_of(nodes.cbegin(), nodes.cend(),
                    [](const LiveAccessibility::Node &node) { return node.focused && node.role == u"text"; });
            },
            waitMs);
    }

    // Whether the showing object of `pid` named `name` is checked; none when none shows.
    static std::optional<bool> checked(qint64 pid, const QString &name)
    {
        for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
            if (node.name == name) {
                // The first match decides, so a duplicate name later in the list is never looked
                // at.
                return node.checked;
            }
        }
        return std::nullopt;
    }

    void walk(const Walk &walk)
    {
        const QString email = QStringLiteral("new.user@example.test");
        const QString password = QStringLiteral("correct horse battery");
        auth.addUser(email, password);
        UserDefaults defaults = applicationDefaults();
        // The start language picks the sign-in and name-step strings below: "english" gives the
        // English ones, and any other value the Spanish ones.
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), walk.startLanguage);
        defaults.sync();

        PemoProcess pemo(executable, environment);
        const qint64 pid = openMainWindow(pemo);
        // A zero pid is taken as failure to open the main window.
        ASSERT_NE(pid, 0);
        const bool english = walk.startLanguage == QLatin1String("english");
        const QString signIn
            = english ? QStringLiteral("Let's sign you in.") : QStringLiteral("Vamos a iniciar sesión.");
        ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, signIn); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString() << "\n"
            << pemo.tail();
        // Each key is typed 20 ms apart; Return after the email and again after the password
        // drives the form without clicking.
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), email });
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password });
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });

        // The name: the field has the focus, Return goes on.
        const QString nameTitle
            = english ? QStringLiteral("What should Pemo call you?") : QStringLiteral("¿Cómo debería llamarte Pemo?");
        waitForStep(pid, nameTitle);
        // waitForStep's ASSERT only leaves waitForStep, so this check is what stops the walk when
        // the step never showed.
        ASSERT_FALSE(HasFatalFailure()) << pemo.tail();
        ASSERT_TRUE(waitForFocusedField(pid)) << LiveAccessibility::describe(pid).toStdString();
        // Typed only after the focus check, so the keys land in the name field.
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Ada") });
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("preferredName")) == QStringLiteral("Ada");
        })) << pemo.tail();
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });

        // The language: the questionnaire switches to it at once.
        const QString languageTitle = english ? QStringLiteral("What language should Pemo start in?")
                                              : QStringLiteral("¿En qué idioma debería empezar Pemo?");
        // Passing nameTitle ensures the card click happens after the name step has left.
        waitForStep(pid, languageTitle, nameTitle);
        click(pid, walk.card);
        EXPECT_TRUE(waitForDraft(email, [&](const QJsonObject &draft) {
            return draft.value(QStringLiteral("preferredAssistantLanguageRawValue")) == walk.chosenLanguage;
        })) << pemo.tail();
        // walk.next is in the chosen language, so seeing it confirms the questionnaire has
        // switched before it is clicked.
        EXPECT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, walk.next); }, waitMs));
        click(pid, walk.next);

        waitForStep(pid, walk.titles.at(0));
        // The label is the same in both languages; the draft holds the raw value "tiktok".
        click(pid, QStringLiteral("TikTok"));
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("howDidYouHear")) == QStringLiteral("tiktok");
        })) << pemo.tail();
        click(pid, walk.next);

        waitForStep(pid, walk.titles.at(1), walk.titles.at(0));
        click(pid, walk.next);

        // The goal: "Other" puts the focus into the goal editor.
        waitForStep(pid, walk.titles.at(2), walk.titles.at(1));
        // The focus check that follows confirms "Other" moved the keyboard into the goal editor
        // before "Ship it" is typed.
        click(pid, walk.other);
        ASSERT_TRUE(waitForFocusedField(pid)) << LiveAccessibility::describe(pid).toStdString();
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Ship it") });
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("primaryGoal")) == QStringLiteral("Ship it");
        })) << pemo.tail();
        click(pid, walk.next);

        // The sources: toggled on in order, and off again.
        waitForStep(pid, walk.titles.at(3), walk.titles.at(2));
        // Source labels follow the chosen language, not the start language.
        const bool chosenEnglish = walk.chosenLanguage == QLatin1String("english");
        const QString calendar = chosenEnglish ? QStringLiteral("Calendar") : QStringLiteral("Calendario");
        const QString mail = chosenEnglish ? QStringLiteral("Email") : QStringLiteral("Correo");
        // Calendar, Email, Calendar: from both unchecked this is calendar on, email on, calendar
        // off, which leaves only "email" as expected below.
        for (const QString &source : { calendar, mail, calendar }) {
            const std::optional<bool> before = checked(pid, source);
            // A source that is not showing fails here rather than being clicked blindly.
            ASSERT_TRUE(before.has_value()) << source.toStdString();
            click(pid, source);
            // A nullopt never equals a bool, so a vanished node keeps the wait going until it
            // times out.
            ASSERT_TRUE(QTest::qWaitFor([&] { return checked(pid, source) == !*before; }, waitMs))
                << source.toStdString() << "\n"
                << LiveAccessibility::describe(pid).toStdString();
        }
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("selectedContextSources")).toArray()
                == QJsonArray { QStringLiteral("email") };
        })) << QJsonDocument(storedDraft(email)).toJson().toStdString();
        click(pid, walk.next);

        waitForStep(pid, walk.titles.at(4), walk.titles.at(3));
        click(pid, walk.playful);
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("selectedPersonalityPresetRawValue")) == QStringLiteral("playful");
        })) << pemo.tail();
        // One snapshot after the last step checks that earlier answers survived the later rewrites
        // of the draft.
        const QJsonObject answers = storedDraft(email);
        EXPECT_EQ(answers.value(QStringLiteral("preferredName")).toString(), QStringLiteral("Ada"));
        EXPECT_EQ(answers.value(QStringLiteral("howDidYouHear")).toString(), QStringLiteral("tiktok"));

        // Save: the intake is done for this installation, the account's draft is gone, the home tab shows.
        click(pid, walk.save);
        // walk.home is the home tab's label in the chosen language.
        EXPECT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, walk.home); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString() << "\n"
            << pemo.tail();
        // Polled, since the flag is written by the other process and may land after the home tab
        // shows.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return applicationDefaults().boolean(QStringLiteral("hasCompletedRedesignOnboarding")); },
            waitMs));
        // Read once, after the flag has been seen, with the account's draft expected to be removed
        // by saving.
        EXPECT_FALSE(applicationDefaults().contains(QStringLiteral("pemoOnboardingIntakeDraft.") + email));
        // The chosen language, not the start language, is what the settings keep.
        EXPECT_EQ(applicationDefaults().string(QStringLiteral("selectedAssistantLanguageOption")), walk.chosenLanguage);
        EXPECT_EQ(applicationDefaults().string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("playful"));

        // QProcess::terminate sends SIGTERM; a clean shutdown must exit with code 0.
        pemo.process().terminate();
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
        EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    }
};

} // namespace

TEST_F(PemoIntakeXvfbTest, ANewUserAnswersTheIntakeInEnglish)
{
    // Starts in Spanish and picks the English card, so the questionnaire switches language midway;
    // the values follow Walk's field order.
    walk({ QStringLiteral("latin_american_spanish"), QStringLiteral("English"), QStringLiteral("english"),
        { QStringLiteral("Where did you hear about Pemo?"), QStringLiteral("How Pemo gets to know you"),
            QStringLiteral("What do you want Pemo to help with?"),
            QStringLiteral("What context should Pemo learn from later?"), QStringLiteral("How should Pemo feel?") },
        QStringLiteral("Continue"), QStringLiteral("Other"), QStringLiteral("Save setup"), QStringLiteral("Home"),
        QStringLiteral("Playful") });
}

TEST_F(PemoIntakeXvfbTest, ANewUserAnswersTheIntakeInSpanish)
{
    // The reverse pass: starts in English and picks Español, with every later label in Spanish.
    walk({ QStringLiteral("english"), QStringLiteral("Español"), QStringLiteral("latin_american_spanish"),
        { QStringLiteral("¿Dónde escuchaste sobre Pemo?"), QStringLiteral("Cómo Pemo te va conociendo"),
            QStringLiteral("¿Con qué quieres que te ayude Pemo?"),
            QStringLiteral("¿De qué contexto debería aprender luego?"),
            QStringLiteral("¿Cómo debería sentirse Pemo?") },
        QStringLiteral("Continuar"), QStringLiteral("Otro"), QStringLiteral("Guardar configuración"),
        QStringLiteral("Inicio"), QStringLiteral("Juguetón") });
}

// A new user of an English Pemo chooses Español on the sign-in form and creates an account there: the questionnaire
// that follows is in Spanish, with Spanish as the language it starts from.
TEST_F(PemoIntakeXvfbTest, ASignUpInSpanishLeadsToASpanishQuestionnaire)
{
    // No auth.addUser here: the account is created through the sign-up form.
    const QString email = QStringLiteral("nueva@example.test");
    const QString password = QStringLiteral("caballo correcto 42");
    UserDefaults defaults = applicationDefaults();
    // The application starts in English so that the switch to Spanish has to come from the sign-in
    // form.
    defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    defaults.sync();

    PemoProcess pemo(executable, environment);
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, QStringLiteral("Let's sign you in.")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    // Chosen on the sign-in form itself, before any account exists.
    click(pid, QStringLiteral("Español"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LiveAccessibility::shows(pid, QStringLiteral("Vamos a iniciar sesión.")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    // The account-creation control, shown in Spanish after the switch.
    click(pid, QStringLiteral("Crear cuenta"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LiveAccessibility::shows(pid, QStringLiteral("Crea tu cuenta para empezar.")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), email });
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password });
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    // Waits for the fake auth server to record a sign-up, which proves the form was submitted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth.signUpRequests().isEmpty(); }, waitMs)) << pemo.tail();

    // The questionnaire speaks Spanish, and its answers start from Spanish.
    waitForStep(pid, QStringLiteral("¿Cómo debería llamarte Pemo?"));
    ASSERT_FALSE(HasFatalFailure()) << pemo.tail();
    // Seeing the Spanish title is not enough; the English title must be absent too.
    EXPECT_FALSE(LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")));
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Ana") });
    // The draft already holds the Spanish language before the language step, so the
    // questionnaire's answers start from the sign-up language.
    EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
        return draft.value(QStringLiteral("preferredName")) == QStringLiteral("Ana")
            && draft.value(QStringLiteral("preferredAssistantLanguageRawValue"))
            == QStringLiteral("latin_american_spanish");
    })) << QJsonDocument(storedDraft(email)).toJson().toStdString();
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    // Passes the name title as previous so the language step is checked only after the name step
    // has left.
    waitForStep(
        pid, QStringLiteral("¿En qué idioma debería empezar Pemo?"), QStringLiteral("¿Cómo debería llamarte Pemo?"));
    // Although the test seeded "english", the setting reads Spanish once the language step shows.
    EXPECT_EQ(applicationDefaults().string(QStringLiteral("selectedAssistantLanguageOption")),
        QStringLiteral("latin_american_spanish"));

    // Same shutdown check as in walk: SIGTERM, then a zero exit code.
    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}
