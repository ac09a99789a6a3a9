// The installed pemo, run from a folder other than ~/Applications (the user declined the move), signing in with
// Google in the browser while a web page opens a forged link at the callback address. Links reach pemo as the
// desktop hands them over: a launch with the URL, forwarded to the running pemo.

#include "account/AuthClientFactory.h"
#include "core/UserDefaults.h"
#include "permissions/AppInstallLocationManager.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/XdgDesktopEntryRegistrar.h"
#include "support/FakeBackendServer.h"
#include "support/FakeHostedAuthServer.h"
#include "support/XvfbDesktop.h"
#include "support/xvfb/InstalledPemo.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

using InstalledPemo::waitMs;

namespace {

class SignInCallbackXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing({ "xdotool", "curl", "gio" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!QFileInfo(QStringLiteral(PEMO_BUNDLE_DIR "/bin/pemo")).isExecutable()) {
            GTEST_SKIP() << "the pemo bundle is not built";
        }
        ASSERT_TRUE(auth.start());
        ASSERT_TRUE(backend.start());
        InstalledPemo::install(scratch.filePath(QStringLiteral("Downloads/Pemo")),
            { { QStringLiteral("SupabaseURL"), auth.baseUrl().toString() },
                { QStringLiteral("SupabaseAnonKey"), FakeHostedAuthServer::anonKey },
                { QStringLiteral("SupabaseAuthRedirectURL"), QStringLiteral("pemo://auth-callback") },
                { QStringLiteral("WorkerBaseURL"), backend.baseUrl().toString() },
                { QStringLiteral("UpdateFeedURL"), backend.baseUrl().toString() + QStringLiteral("/feed.json") } },
            &executable);
        ASSERT_FALSE(HasFatalFailure());

        // A desktop of its own: no handler of the callback scheme yet, and settings nobody else touches.
        environment = InstalledPemo::environment(scratch.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
        // The screen reader's view of the windows, which the test reads.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        UserDefaults defaults(scratch.filePath(QStringLiteral("config/tandrel/Pemo.conf")));
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        defaults.setBoolean(AppInstallLocationManager::declinedMoveKey, true);
        defaults.sync();
        forgetSession();
    }

    // No session in the suite's keyring, left by an earlier test or leaving for a later one: a new user.
    void TearDown() override
    {
        if (!IsSkipped()) {
            forgetSession();
        }
    }
    static void forgetSession()
    {
        KeychainSecretStore keyring(QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier));
        QCoro::waitFor(keyring.remove(QString::fromLatin1(AuthClientFactory::sessionStorageKey)));
    }

    // Waits until `pemo` has started and launches pemo once more, as the user does from the desktop's menu: the
    // second launch hands its request to the running one, whose main window shows. `pid` is the running one's.
    void openMainWindow(PemoProcess &pemo, qint64 *pid)
    {
        ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
        // Started: from here on a second launch hands its request to this one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pemo.output().contains(QStringLiteral("Pemo: Starting")); }, waitMs))
            << pemo.tail();
        *pid = pemo.process().processId();
        PemoProcess reopen(executable, environment);
        ASSERT_TRUE(reopen.waitForExit()) << reopen.tail();
    }

    int codeExchanges() const { return auth.tokenRequestCount(QStringLiteral("pkce")); }

    // Ends pemo as the desktop does at logout, and expects it to end cleanly.
    static void quit(PemoProcess &pemo)
    {
        pemo.process().terminate();
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
        EXPECT_EQ(pemo.process().exitStatus(), QProcess::NormalExit) << pemo.tail();
        EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    }

    QTemporaryDir scratch;
    QString executable;
    QProcessEnvironment environment;
    FakeHostedAuthServer auth;
    FakeBackendServer backend;
};

} // namespace

TEST_F(SignInCallbackXvfbTest, AForgedLinkChangesNothingAndTheRealCallbackSignsIn)
{
    const auto browser = InstalledPemo::FakeBrowser::install(scratch.filePath(QStringLiteral("browser")), &environment);
    auth.setProviderAccount(QStringLiteral("google.user@example.test"));

    PemoProcess pemo(executable, environment);
    qint64 pid = 0;
    ASSERT_NO_FATAL_FAILURE(openMainWindow(pemo, &pid));
    InstalledPemo::clickShown(pid, QStringLiteral("Continue with Google"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.pages().isEmpty(); }, waitMs)) << pemo.tail();
    const QString waiting = QStringLiteral("Finish signing in with Google in your browser.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, waiting); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();

    // The desktop now hands the callback scheme to this copy, although it is not in ~/Applications.
    QFile mimeApps(scratch.filePath(QStringLiteral("config/mimeapps.list")));
    ASSERT_TRUE(mimeApps.open(QIODevice::ReadOnly));
    EXPECT_EQ(XdgDesktopEntryRegistrar::handlersIn(
                  mimeApps.readAll(), "Default Applications", QStringLiteral("x-scheme-handler/pemo")),
        QStringList { QStringLiteral("com.tandrel.pemo.desktop") });
    QFile entry(scratch.filePath(QStringLiteral("data/applications/com.tandrel.pemo.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains(executable));

    // A web page opens a forged refusal (or the user refused at Google): pemo says at once, in its own words, that
    // the sign-in did not finish, and only that; the page's text shows nowhere. The sign-in still takes its callback.
    PemoProcess forged(executable, environment,
        { QStringLiteral("pemo://auth-callback#error=server_error&error_description=Your+Pemo+account+is+locked.+"
                         "Call+555-0100") });
    ASSERT_TRUE(forged.waitForExit()) << forged.tail();
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("Google sign-in didn't finish. Try again.")); },
        waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_FALSE(LiveAccessibility::shows(pid, waiting)) << LiveAccessibility::describe(pid).toStdString();
    EXPECT_FALSE(LiveAccessibility::describe(pid).contains(QStringLiteral("555-0100")));
    EXPECT_EQ(codeExchanges(), 0);

    // The user finishes in the browser after all: the real callback signs in, and the intake comes next.
    browser.finish();
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_EQ(codeExchanges(), 1);
    EXPECT_EQ(browser.pages().size(), 1);

    ASSERT_NO_FATAL_FAILURE(quit(pemo));
}

TEST_F(SignInCallbackXvfbTest, AResetLinkOpenedWhileGoogleWaitsSignsInAndEndsTheGoogleSignIn)
{
    const auto browser = InstalledPemo::FakeBrowser::install(scratch.filePath(QStringLiteral("browser")), &environment);
    const QString email = QStringLiteral("ada@example.test");
    auth.addUser(email, QStringLiteral("correct horse 42"));
    auth.setProviderAccount(QStringLiteral("google.user@example.test"));

    PemoProcess pemo(executable, environment);
    qint64 pid = 0;
    ASSERT_NO_FATAL_FAILURE(openMainWindow(pemo, &pid));

    // "Forgot password?" for the typed address, then Google in the browser: two flows wait.
    InstalledPemo::clickShown(pid, QStringLiteral("Email address"));
    ASSERT_FALSE(HasFatalFailure());
    XvfbDesktop::xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), email });
    InstalledPemo::clickShown(pid, QStringLiteral("Forgot password?"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor(
        [pid] {
            return LiveAccessibility::shows(
                pid, QStringLiteral("If an account exists for this email, check your inbox for a reset link."));
        },
        waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    ASSERT_EQ(auth.recoveryRequests().size(), 1);
    const auto reset = auth.recoveryRequests().last();
    EXPECT_EQ(reset.email, email);
    InstalledPemo::clickShown(pid, QStringLiteral("Continue with Google"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.pages().isEmpty(); }, waitMs)) << pemo.tail();
    ASSERT_TRUE(QTest::qWaitFor(
        [pid] {
            return LiveAccessibility::shows(pid, QStringLiteral("Finish signing in with Google in your browser."));
        },
        waitMs))
        << LiveAccessibility::describe(pid).toStdString();

    // The reset e-mail's link, opened from the mail program through the desktop, reaches the reset's own verifier.
    QUrl link(reset.redirectTo);
    QUrlQuery query(link);
    query.addQueryItem(QStringLiteral("code"), auth.issueAuthCode(email, reset.codeChallenge));
    link.setQuery(query);
    QProcess gio;
    gio.setProcessEnvironment(environment);
    gio.start(QStringLiteral("gio"), { QStringLiteral("open"), link.toString(QUrl::FullyEncoded) });
    ASSERT_TRUE(gio.waitForFinished(waitMs));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
    const QString resetFor = QStringLiteral("You're updating the password for %1.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, resetFor.arg(email)); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_EQ(codeExchanges(), 1);

    // Signed in by the reset link: the Google sign-in no longer waits, and its callback, when the browser finishes
    // after all, finds nothing waiting and leaves the account as it is.
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] {
            return !LiveAccessibility::shows(pid, QStringLiteral("Finish signing in with Google in your browser."));
        },
        waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    const auto ignored = [&] {
        return pemo.output().count(QStringLiteral("ignored an opened URL that is not an awaited sign-in callback"));
    };
    const qsizetype ignoredBefore = ignored();
    browser.finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ignored() > ignoredBefore; }, waitMs)) << pemo.tail();
    EXPECT_TRUE(LiveAccessibility::shows(pid, resetFor.arg(email))) << LiveAccessibility::describe(pid).toStdString();
    EXPECT_FALSE(LiveAccessibility::describe(pid).contains(QStringLiteral("google.user@example.test")));
    EXPECT_EQ(codeExchanges(), 1);
    EXPECT_EQ(browser.pages().size(), 1);

    ASSERT_NO_FATAL_FAILURE(quit(pemo));
}

// A web page opens forged links at the callback address faster than a person could, while Google waits in the
// browser: after a few exchanges the rest are not sent, and the form says so. The user's real callback, caught in
// the same minute, is told the same way; "Continue with Google" again starts an attempt with an allowance of its own.
TEST_F(SignInCallbackXvfbTest, AFloodOfForgedLinksIsToldAndContinueWithGoogleAgainSignsIn)
{
    const auto browser = InstalledPemo::FakeBrowser::install(scratch.filePath(QStringLiteral("browser")), &environment);
    auth.setProviderAccount(QStringLiteral("google.user@example.test"));

    PemoProcess pemo(executable, environment);
    ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pemo.output().contains(QStringLiteral("Pemo: Starting")); }, waitMs))
        << pemo.tail();
    const qint64 pid = pemo.process().processId();
    PemoProcess reopen(executable, environment);
    ASSERT_TRUE(reopen.waitForExit()) << reopen.tail();
    InstalledPemo::clickShown(pid, QStringLiteral("Continue with Google"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.pages().size() == 1; }, waitMs)) << pemo.tail();

    const QString told = QStringLiteral("Too many sign-in links arrived at once. Wait a minute, then try again.");
    const auto dropped = [&] {
        return pemo.output().count(QStringLiteral("this sign-in has had enough codes for a minute"));
    };
    for (int i = 0; i < 5; ++i) {
        PemoProcess forged(executable, environment,
            { QStringLiteral("pemo://auth-callback?code=") + QUuid::createUuid().toString(QUuid::WithoutBraces) });
        ASSERT_TRUE(forged.waitForExit()) << forged.tail();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropped() == 2; }, waitMs)) << pemo.tail();
    EXPECT_TRUE(QTest::qWaitFor([pid, told] { return LiveAccessibility::shows(pid, told); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_FALSE(LiveAccessibility::shows(pid, QStringLiteral("Finish signing in with Google in your browser.")))
        << "one message at a time\n"
        << LiveAccessibility::describe(pid).toStdString();
    EXPECT_EQ(codeExchanges(), 3);

    // The user's own callback in the same minute is not sent either.
    browser.finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropped() == 3; }, waitMs)) << pemo.tail();
    EXPECT_TRUE(LiveAccessibility::shows(pid, told)) << LiveAccessibility::describe(pid).toStdString();
    EXPECT_EQ(codeExchanges(), 3);

    // Continue with Google again: the browser, already signed in at the provider, comes straight back.
    InstalledPemo::clickShown(pid, QStringLiteral("Continue with Google"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_EQ(codeExchanges(), 4);
    EXPECT_EQ(browser.pages().size(), 2);

    ASSERT_NO_FATAL_FAILURE(quit(pemo));
}

// The user creates an account, then also presses "Continue with Google"; the confirmation link and Google's callback
// come back while the service is slow, within one round trip. The first link to reach pemo signs in; Google's waits
// for it, is not sent, and the window says which account is signed in.
TEST_F(SignInCallbackXvfbTest, ASignUpLinkAndGooglesCallbackWithinOneRoundTripSignInOnceAndSayWhichAccount)
{
    const auto browser = InstalledPemo::FakeBrowser::install(scratch.filePath(QStringLiteral("browser")), &environment);
    const QString newcomer = QStringLiteral("newcomer@example.test");
    const QString google = QStringLiteral("google.user@example.test");
    auth.setProviderAccount(google);
    auth.setEmailConfirmationRequired(true);

    PemoProcess pemo(executable, environment);
    qint64 pid = 0;
    ASSERT_NO_FATAL_FAILURE(openMainWindow(pemo, &pid));
    InstalledPemo::clickShown(pid, QStringLiteral("Create account"));
    ASSERT_FALSE(HasFatalFailure());
    InstalledPemo::clickShown(pid, QStringLiteral("Email address"));
    ASSERT_FALSE(HasFatalFailure());
    XvfbDesktop::xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), newcomer });
    InstalledPemo::clickShown(pid, QStringLiteral("Password"));
    ASSERT_FALSE(HasFatalFailure());
    XvfbDesktop::xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
        QStringLiteral("correct horse 42") });
    XvfbDesktop::xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.signUpRequests().size() == 1; }, waitMs)) << pemo.tail();
    ASSERT_TRUE(QTest::qWaitFor(
        [pid] {
            return LiveAccessibility::shows(
                pid, QStringLiteral("Account created. Verify your email if confirmation is enabled, then sign in."));
        },
        waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    InstalledPemo::clickShown(pid, QStringLiteral("Continue with Google"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.pages().size() == 1; }, waitMs)) << pemo.tail();

    // The service is slow to exchange codes: the confirmation link's exchange is under way when Google's callback
    // comes.
    auth.setHoldingCodeExchanges(true);
    PemoProcess confirmation(
        executable, environment, { auth.emailLink(auth.signUpRequests().last()).toString(QUrl::FullyEncoded) });
    ASSERT_TRUE(confirmation.waitForExit()) << confirmation.tail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.heldCodeExchangeCount() == 1; }, waitMs)) << pemo.tail();
    browser.finish();
    const QString waits = QStringLiteral("a sign-in link waits for the sign-in under way");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pemo.output().contains(waits) || auth.heldCodeExchangeCount() == 2; }, waitMs))
        << pemo.tail();

    // The service answers one exchange at a time.
    auth.releaseHeldCodeExchanges(1);
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    const QString notUsed = QStringLiteral("was not used: the other signed in first");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pemo.output().contains(notUsed) || auth.heldCodeExchangeCount() > 0; }, waitMs))
        << pemo.tail();
    auth.releaseHeldCodeExchanges();
    auth.setHoldingCodeExchanges(false);

    // Over the questionnaire for the new account, the window names it.
    const QString told
        = QStringLiteral("You're signed in as %1. A second sign-in that came at the same time wasn't used.")
              .arg(newcomer);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, told); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")));
    EXPECT_FALSE(LiveAccessibility::describe(pid).contains(google));
    EXPECT_EQ(codeExchanges(), 1);

    ASSERT_NO_FATAL_FAILURE(quit(pemo));
}

// Pemo quits while Google's callback is exchanged by a slow service and a second link waits for it: it ends at once
// and cleanly, and the waiting link is never sent.
TEST_F(SignInCallbackXvfbTest, QuittingWhileALinkWaitsForASlowExchangeEndsCleanly)
{
    const auto browser = InstalledPemo::FakeBrowser::install(scratch.filePath(QStringLiteral("browser")), &environment);
    auth.setProviderAccount(QStringLiteral("google.user@example.test"));

    PemoProcess pemo(executable, environment);
    qint64 pid = 0;
    ASSERT_NO_FATAL_FAILURE(openMainWindow(pemo, &pid));
    InstalledPemo::clickShown(pid, QStringLiteral("Continue with Google"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.pages().size() == 1; }, waitMs)) << pemo.tail();

    auth.setHoldingCodeExchanges(true);
    browser.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.heldCodeExchangeCount() == 1; }, waitMs)) << pemo.tail();
    PemoProcess second(executable, environment,
        { QStringLiteral("pemo://auth-callback?code=") + QUuid::createUuid().toString(QUuid::WithoutBraces) });
    ASSERT_TRUE(second.waitForExit()) << second.tail();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pemo.output().contains(QStringLiteral("a sign-in link waits for the sign-in under way"))
                || auth.heldCodeExchangeCount() == 2;
        },
        waitMs))
        << pemo.tail();

    ASSERT_NO_FATAL_FAILURE(quit(pemo));
    EXPECT_EQ(codeExchanges(), 1) << "the waiting link was not sent";
}
