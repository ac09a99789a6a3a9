/*
 * Tests that drive Pemo's main window on the Xvfb desktop as a new user would, once through the
 * e-mail and password form and once through Google in a browser. Each test registers an account
 * with the fake auth service, calls prepareNewUser, starts Pemo and waits on the accessibility
 * tree for known texts. It then acts with xdotool keys or a click and checks what the auth service
 * recorded and what Pemo logged. Finally it terminates the process and expects a clean exit.
 */
#include "app/PemoMainWindowXvfbTest.h"

#include "account/AuthClientFactory.h"
#include "account/PKCE.h"
#include "app/MenuBarPanelManager.h"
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

#include <csignal>
#include <iostream>
#include <memory>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

TEST_F(PemoMainWindowXvfbTest, ANewUserSignsInFromTheMainWindowAndIsLedToTheIntake)
{
    const QString email = QStringLiteral("new.user@example.test");
    const QString password = QStringLiteral("correct horse battery");
    auth.addUser(email, password);
    prepareNewUser();

    PemoProcess pemo(executable, environment);
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(
        QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Let's sign you in.")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("Home")));

    // The e-mail input has the focus; Return moves on to the password, and Return there signs in.
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), email });
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password });
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    // The wait ends once the fake service has counted at least one password grant, so the sign-in
    // request has gone out before its body is read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return auth.tokenRequestCount(QStringLiteral("password")) >= 1; }, waitMs))
        << pemo.tail();
    // first() relies on the wait above having seen a request; the body is JSON, so its email field
    // can be compared with what was typed.
    const RecordedRequest grant = auth.requests(QStringLiteral("/auth/v1/token")).first();
    EXPECT_EQ(QJsonDocument::fromJson(grant.body).object().value(QStringLiteral("email")).toString(), email);

    // Signed in, the next step is the intake: it takes the whole window, sidebar included.
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_FALSE(LiveAccessibility::shows(pid, QStringLiteral("Home")));
    EXPECT_FALSE(LiveAccessibility::shows(pid, QStringLiteral("Let's sign you in.")));
    // Two Returns on the form could submit twice; a count of exactly one shows the second Return
    // only moved from e-mail to password.
    EXPECT_EQ(auth.tokenRequestCount(QStringLiteral("password")), 1) << "one Return, one sign-in";
    // The whole captured output is searched, not just the tail shown on failure.
    EXPECT_FALSE(pemo.output().contains(password)) << "the password never reaches the log";

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}

TEST_F(PemoMainWindowXvfbTest, ANewUserSignsInWithGoogleInTheBrowserAndIsLedToTheIntake)
{
    // missing gives back a reason naming the absent tools, and an empty string when both are
    // present, so the test is skipped rather than failed on a desktop without them.
    if (const std::string why = XvfbDesktop::missing({ "curl", "gio" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The user's browser; its callback reaches pemo through the desktop entry pemo registered, as a second launch.
    const auto browser = InstalledPemo::FakeBrowser::install(scratch.path() + QStringLiteral("/browser"), &environment);

    const QString email = QStringLiteral("google.user@example.test");
    auth.setProviderAccount(email);
    prepareNewUser();

    PemoProcess pemo(executable, environment);
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("Continue with Google")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    clickShown(pid, QStringLiteral("Continue with Google"));
    // A fatal assertion inside a helper only ends that helper, so this check stops the test when
    // clickShown failed.
    ASSERT_FALSE(HasFatalFailure());

    // The browser shows the service's authorize page for Google, with an S256 challenge.
    QStringList pages;
    // pages is captured by reference, so the list read on the last poll stays available for the
    // checks below, including that only one page was opened.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pages = browser.pages();
            return !pages.isEmpty();
        },
        waitMs))
        << pemo.tail();
    // The query is removed before the comparison so that the scheme, host and path must match the
    // service's authorize endpoint exactly.
    const QUrl page(pages.first());
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), auth.baseUrl().resolved(QUrl(QStringLiteral("/auth/v1/authorize"))));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(
        QUrlQuery(page).queryItemValue(QStringLiteral("code_challenge_method")).toLower(), QStringLiteral("s256"));

    // Meanwhile the window says where to go on, and offers Cancel (a browser tab's closing cannot be seen).
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] {
            return LiveAccessibility::shows(pid, QStringLiteral("Finish signing in with Google in your browser."));
        },
        waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("Cancel")));

    // The user signs in at Google; the callback comes back through a second launch and is exchanged once.
    browser.finish();
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_FALSE(LiveAccessibility::shows(pid, QStringLiteral("Let's sign you in.")));
    // The callback arrives through a second launch; one exchange means it was handed to the
    // running window and used once, not repeated.
    EXPECT_EQ(codeExchanges(), 1) << pemo.tail();
    EXPECT_EQ(pages.size(), 1);
    // No password grant confirms the session came only from the provider flow.
    EXPECT_EQ(auth.tokenRequestCount(QStringLiteral("password")), 0);
    // Neither the code nor the tokens it was exchanged for reach the log.
    const QString output = pemo.output();
    // Every code and token the fake service issued or received is checked against the log.
    for (const QString &secret : auth.secretsSeen()) {
        EXPECT_FALSE(output.contains(secret)) << "logged: " << secret.toStdString();
    }
    // The callback URL carries the code in its query; its prefix missing from the output shows the
    // URL was not logged at all.
    EXPECT_FALSE(output.contains(QStringLiteral("auth-callback?"))) << pemo.tail();

    // On Unix, terminate sends SIGTERM, so exit code 0 means Pemo shuts down cleanly on that
    // signal.
    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}
