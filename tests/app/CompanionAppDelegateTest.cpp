/*
 * Tests the application delegate's steps for launch, login-item registration, termination, opened
 * URLs, focus and reopen. DelegateFixture hands the delegate a Parts bundle of lambdas that append
 * their names to trace, so a test compares which steps ran and in what order. ConfiguredAccount
 * adds an auth client over a loopback fake auth server and a fake browser session, for the URL and
 * termination tests. DelegateWithMainWindowTest builds the real main-window manager over the
 * companion fixture. It drives windows through a virtual scheduler whose runPending lets deferred
 * work run before each check.
 */
#include "app/CompanionAppDelegate.h"

#include "account/AuthClientFactory.h"
#include "account/AuthManager.h"
#include "app/CompanionMainWindowManager.h"
#include "app/MenuBarPanelManager.h"
#include "companion/CompanionManagerFixture.h"
#include "mainwindow/PemoMainWindowView.h"
#include "services/AppUpdaterManager.h"
#include "support/FakeHostedAuthServer.h"
#include "support/FakeLoginItem.h"
#include "support/FakeSecretStore.h"
#include "support/FakeUpdater.h"
#include "support/FakeWebAuthenticationSession.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An account over the loopback auth service with a stand-in browser, for the delegate's URL and termination steps.
struct ConfiguredAccount {
    // The one account the fake server knows; tests also use it to ask for a reset code.
    static inline const QString email = QStringLiteral("ada@example.com");

    // Members are built in declaration order: server, started, network, browser, client, then
    // manager. So the server has started before the client is made. The comma expression sets the
    // Info.plist keys first, so makeAuthClient reads the fake server's URL and key.
    ConfiguredAccount(TestEnvironment &environment, VirtualScheduler &scheduler)
        : started(server.start())
        , client((environment.setInfoPlist({ { QStringLiteral("SupabaseURL"), server.baseUrl().toString() },
                      { QStringLiteral("SupabaseAnonKey"), FakeHostedAuthServer::anonKey },
                      { QStringLiteral("SupabaseAuthRedirectURL"), QStringLiteral("pemo://auth-callback") } }),
              AuthClientFactory::makeAuthClient(std::make_shared<FakeSecretStore>(), scheduler, network)))
        , manager(client, scheduler, FakeWebAuthenticationSession::factory(browser))
    {
        // EXPECT, not ASSERT, because a constructor cannot return from the test: a failure is
        // recorded and the test carries on.
        EXPECT_TRUE(started);
        EXPECT_TRUE(client);
        // The password the fake server will check for this email.
        server.addUser(email, QStringLiteral("correct horse 42"));
    }

    // Declared first, so it is built first and destroyed last, after the manager and client that
    // talk to it.
    FakeHostedAuthServer server;
    bool started;
    QNetworkAccessManager network;
    // Shared with the fake browser factory; tests read its cancelled count.
    std::shared_ptr<FakeWebAuthenticationSession::Log> browser = std::make_shared<FakeWebAuthenticationSession::Log>();
    std::shared_ptr<HostedAuthClient> client;
    // Built last, from the client and a browser factory over the shared log.
    AuthManager manager;
};

// Records the order in which launch touches each part.
class DelegateFixture : public ::testing::Test
{
protected:
    // The raw pointer is taken before ownership moves into the AppUpdaterManager, so tests can
    // read startCount for as long as updaterManager lives.
    DelegateFixture()
    {
        auto updater = std::make_unique<FakeUpdater>();
        fakeUpdater = updater.get();
        updaterManager = std::make_unique<AppUpdaterManager>(std::move(updater));
    }

    // Builds a fresh Parts for each delegate. moveAccepted is what the move check returns; every
    // other step only records its name in trace.
    CompanionAppDelegate::Parts parts(bool moveAccepted)
    {
        CompanionAppDelegate::Parts p;
        p.authManager = &auth;
        p.appUpdaterManager = updaterManager.get();
        p.loginItem = &loginItem;
        // Captures moveAccepted by value, so the lambda stays valid after parts returns.
        p.moveToApplicationsIfOffered = [this, moveAccepted] {
            trace << QStringLiteral("move check");
            return moveAccepted;
        };
        p.setUpAnalytics = [this] {
            trace << QStringLiteral("analytics");
        };
        p.startCompanion = [this] {
            trace << QStringLiteral("start companion");
        };
        p.stopCompanion = [this] {
            trace << QStringLiteral("stop companion");
        };
        p.refreshAllPermissions = [this] {
            trace << QStringLiteral("refresh permissions");
        };
        // Returns an empty pointer, so the delegate runs with no tray panel; the trace still shows
        // that it asked for one.
        p.makeMenuBarPanelManager = [this] {
            trace << QStringLiteral("panel");
            return std::unique_ptr<MenuBarPanelManager>();
        };
        // Returns an empty pointer as well, so a delegate from this fixture has no main-window
        // manager.
        p.makeMainWindowManager = [this] {
            trace << QStringLiteral("main window manager");
            return std::unique_ptr<CompanionMainWindowManager>();
        };
        return p;
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    // Built with no auth client. The launch test expects start() to apply the signed-out state at
    // once in that case.
    AuthManager auth { nullptr, scheduler };
    FakeUpdater *fakeUpdater = nullptr;
    std::unique_ptr<AppUpdaterManager> updaterManager;
    FakeLoginItem loginItem;
    // Names of the Parts steps in the order the delegate called them.
    QStringList trace;
};

} // namespace

TEST_F(DelegateFixture, LaunchRunsItsStepsInOrderAndAMoveEndsItEarly)
{
    {
        LogCapture log;
        // The version read from CFBundleShortVersionString appears in the second log line.
        environment.setInfoPlist({ { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1") } });
        CompanionAppDelegate delegate(parts(false));
        EXPECT_TRUE(delegate.applicationDidFinishLaunching());
        // The trace holds only Parts lambdas. The updater start and the login-item registration
        // are checked through their counters instead.
        EXPECT_EQ(trace,
            (QStringList { QStringLiteral("move check"), QStringLiteral("analytics"), QStringLiteral("panel"),
                QStringLiteral("main window manager"), QStringLiteral("start companion") }));
        EXPECT_FALSE(auth.isLoadingInitialSession()); // started: without a client the signed-out state is applied
        EXPECT_EQ(fakeUpdater->startCount, 1);
        EXPECT_EQ(loginItem.registerCount, 1);
        // mid(0, 2) pins the first two log lines exactly, not just their presence.
        EXPECT_EQ(log.lines().mid(0, 2),
            (QStringList { QStringLiteral("🎯 Pemo: Starting..."), QStringLiteral("🎯 Pemo: Version 2.1") }));
        EXPECT_TRUE(log.contains(QStringLiteral("🎯 Pemo: Registered as login item")));
        // Launch writes NSInitialToolTipDelay = 0 into the defaults.
        EXPECT_TRUE(environment.defaults().contains(QStringLiteral("NSInitialToolTipDelay")));
        EXPECT_EQ(environment.defaults().integer(QStringLiteral("NSInitialToolTipDelay")), 0);
    }

    trace.clear();
    // notRegistered with a zeroed count would show any registration attempt. The updater's
    // startCount still holds the 1 from the first delegate.
    loginItem.currentStatus = LoginItem::Status::notRegistered;
    loginItem.registerCount = 0;
    CompanionAppDelegate moved(parts(true));
    // An accepted move makes the launch return false and stop right after the move check.
    EXPECT_FALSE(moved.applicationDidFinishLaunching());
    EXPECT_EQ(trace, QStringList { QStringLiteral("move check") });
    EXPECT_EQ(fakeUpdater->startCount, 1);
    EXPECT_EQ(loginItem.registerCount, 0);
    EXPECT_EQ(moved.mainWindowManager(), nullptr);

    // Life-cycle events after a launch that stopped show nothing but still refresh permissions.
    trace.clear();
    moved.applicationDidBecomeActive();
    // Reopen still reports true, and the app does not quit when its last window closes.
    EXPECT_TRUE(moved.applicationShouldHandleReopen());
    EXPECT_FALSE(moved.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_EQ(trace, QStringList { QStringLiteral("refresh permissions") });
}

TEST_F(DelegateFixture, LoginItemIsRegisteredUnlessEnabledAndAFailureIsOnlyLogged)
{
    // A login-item status, the error register reports, and the expected registration count and log
    // line (null: nothing about the login item).
    struct Case {
        LoginItem::Status status;
        std::optional<QString> error;
        int registrations;
        const char *logged;
    };
    // An enabled item is left alone and logs nothing. notRegistered and requiresApproval both
    // register once. A failure is logged with its text after a colon and still counts as one
    // attempt.
    const Case cases[] = {
        { LoginItem::Status::enabled, std::nullopt, 0, nullptr },
        { LoginItem::Status::notRegistered, std::nullopt, 1, "🎯 Pemo: Registered as login item" },
        { LoginItem::Status::requiresApproval, std::nullopt, 1, "🎯 Pemo: Registered as login item" },
        { LoginItem::Status::notFound, QStringLiteral("no executable"), 1,
            "⚠️ Pemo: Failed to register as login item: no executable" },
    };
    for (const Case &c : cases) {
        LogCapture log;
        loginItem.currentStatus = c.status;
        loginItem.registerError = c.error;
        // The fixture's loginItem is shared by all cases, so its state is reset for each one.
        loginItem.registerCount = 0;
        CompanionAppDelegate delegate(parts(false));
        // Called directly, without a launch, so only registration is exercised.
        delegate.registerLoginItem();
        EXPECT_EQ(loginItem.registerCount, c.registrations);
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << c.logged;
        } else {
            EXPECT_FALSE(log.contains(QStringLiteral("login item")));
        }
    }
}

TEST_F(DelegateFixture, TerminationCancelsWebSignInThenStopsTheCompanion)
{
    ConfiguredAccount account(environment, scheduler);
    CompanionAppDelegate::Parts p = parts(false);
    p.authManager = &account.manager;
    CompanionAppDelegate delegate(std::move(p));
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());

    // The sign-in task stays suspended on the fake browser; it is kept so it can be awaited at the
    // end.
    auto signingIn = account.manager.signInWithGoogle();
    ASSERT_TRUE(account.manager.isAwaitingGoogleSignIn());
    // Records the moment awaiting ends, so trace shows whether cancellation comes before the
    // companion stops.
    QObject::connect(&account.manager, &AuthManager::isAwaitingGoogleSignInChanged, &account.manager, [&] {
        if (!account.manager.isAwaitingGoogleSignIn()) {
            trace << QStringLiteral("web sign-in cancelled");
        }
    });
    // Cleared after launch, so only the termination steps are compared.
    trace.clear();
    delegate.applicationWillTerminate();
    EXPECT_EQ(trace, (QStringList { QStringLiteral("web sign-in cancelled"), QStringLiteral("stop companion") }));
    EXPECT_FALSE(account.manager.isPerformingAuthenticationRequest());
    EXPECT_EQ(account.browser->cancelled, 1);
    // Nothing is left waiting for a callback: a late one changes nothing at the next start either.
    EXPECT_FALSE(account.client->hasPendingCodeVerifier());
    // Lets the cancelled sign-in task finish while account still exists.
    QCoro::waitFor(std::move(signingIn));
}

TEST_F(DelegateFixture, ACallbackShowsTheWindowAndOnlyAnAwaitedOneReachesTheAccount)
{
    LogCapture log;
    ConfiguredAccount account(environment, scheduler);
    CompanionAppDelegate::Parts p = parts(false);
    p.authManager = &account.manager;
    p.activateApplication = [this] {
        trace << QStringLiteral("activate");
    };
    CompanionAppDelegate delegate(std::move(p));
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    trace.clear();

    // Another address changes nothing on screen and is not logged with its content.
    delegate.applicationOpenURLs({});
    // A code parameter on an address that is not the callback must neither reach the account nor
    // appear in the log.
    delegate.applicationOpenURLs({ QUrl(QStringLiteral("https://example.com/landing?code=secret-1")) });
    scheduler.runPending();
    EXPECT_TRUE(trace.isEmpty()) << trace.join(u',').toStdString();
    EXPECT_EQ(account.manager.lastErrorMessage(), std::nullopt);
    EXPECT_EQ(log.lines().filter(QStringLiteral("ignored an opened URL")).size(), 1);

    // A callback (with a text a web page chose) while nothing of this app waits: the window comes forward and says
    // only, in our words, that the link has expired.
    environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    // The error_description is a text the page chose; the only message expected is
    // expiredLinkMessage, in English as set just above.
    delegate.applicationOpenURLs(
        { QUrl(QStringLiteral("pemo://auth-callback#error=x&error_description=Call+555-0100+now")) });
    // Waited for, because the callback is handled after applicationOpenURLs returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return account.manager.lastErrorMessage().has_value(); }, 5000));
    EXPECT_EQ(trace, QStringList { QStringLiteral("activate") });
    EXPECT_EQ(account.manager.lastErrorMessage(), AuthManager::expiredLinkMessage.english);
    EXPECT_FALSE(account.manager.isSignedIn());
    // No log line may contain the code from the https URL or the number from the description.
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret-1")) || line.contains(QStringLiteral("555-0100")))
            << line.toStdString();
    }
    trace.clear();

    // A reset link this app asked for: the window comes forward and the account takes it, after the handler returns.
    QCoro::waitFor(account.manager.sendPasswordReset(ConfiguredAccount::email));
    // The code is tied to the code challenge of the reset request just sent, so only this app's
    // stored verifier can exchange it.
    const QString code = account.server.issueAuthCode(
        ConfiguredAccount::email, account.server.recoveryRequests().last().codeChallenge);
    delegate.applicationOpenURLs({ QUrl(QStringLiteral("pemo://auth-callback?code=") + code) });
    EXPECT_EQ(trace, QStringList { QStringLiteral("activate") });
    // Right after the call returns, no request is under way yet: the exchange starts later.
    EXPECT_FALSE(account.manager.isPerformingAuthenticationRequest()); // not handled inline
    EXPECT_TRUE(QTest::qWaitFor([&] { return account.manager.isSignedIn(); }, 20000));
    // Signing in through a reset link leaves the manager waiting for the new password.
    EXPECT_TRUE(account.manager.isAwaitingPasswordResetCompletion());

    // Signed in with nothing waiting: a page's link changes nothing on screen, and one line of the log says so.
    trace.clear();
    // Cleared so the next check sees only what this callback sets.
    account.manager.clearMessages();
    // The count before this callback, so exactly one new line can be required.
    const qsizetype ignored = log.lines().filter(QStringLiteral("ignored an opened URL")).size();
    delegate.applicationOpenURLs(
        { QUrl(QStringLiteral("pemo://auth-callback#error=x&error_description=Call+555-0100+now")) });
    scheduler.runPending();
    EXPECT_TRUE(trace.isEmpty()) << trace.join(u',').toStdString();
    EXPECT_EQ(account.manager.lastErrorMessage(), std::nullopt);
    EXPECT_EQ(log.lines().filter(QStringLiteral("ignored an opened URL")).size(), ignored + 1);
}

namespace {

// The delegate over the real main-window manager and a companion built from doubles; the account has a hosted-auth
// client, so callback URLs are really handled.
class DelegateWithMainWindowTest : public CompanionManagerFixture
{
protected:
    // The Info.plist values are set after the base fixture's SetUp, so makeAuthClient finds them
    // and returns a client. makeManager comes last and builds the companion manager the window
    // manager needs.
    void SetUp() override
    {
        CompanionManagerFixture::SetUp();
        environment.setInfoPlist({
            { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.test") },
            { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon-key") },
            { QStringLiteral("SupabaseAuthRedirectURL"), QStringLiteral("pemo://auth-callback") },
            { QStringLiteral("WorkerBaseURL"), backend.baseUrl().toString() },
        });
        // Built without a browser factory; the tests here only open callback URLs.
        callbackAuth = std::make_unique<AuthManager>(
            AuthClientFactory::makeAuthClient(std::make_shared<FakeSecretStore>(), scheduler, network), scheduler);
        updaterManager = std::make_unique<AppUpdaterManager>(std::make_unique<FakeUpdater>());
        makeManager();
    }

    // The delegate goes first, because its window manager refers to the companion manager that the
    // base TearDown removes.
    void TearDown() override
    {
        delegate.reset();
        CompanionManagerFixture::TearDown();
    }

    // Each call replaces, and so destroys, any earlier delegate. Parts left unset stay at their
    // defaults, and the launch must go ahead.
    CompanionAppDelegate &launch()
    {
        CompanionAppDelegate::Parts parts;
        parts.authManager = callbackAuth.get();
        parts.appUpdaterManager = updaterManager.get();
        parts.refreshAllPermissions = [this] {
            ++permissionRefreshes;
        };
        parts.makeMainWindowManager = [this] {
            return std::make_unique<CompanionMainWindowManager>(*manager, *callbackAuth, *updaterManager);
        };
        parts.activateApplication = [this] {
            ++applicationActivations;
        };
        delegate = std::make_unique<CompanionAppDelegate>(std::move(parts));
        EXPECT_TRUE(delegate->applicationDidFinishLaunching());
        return *delegate;
    }

    // Builds the defaults key under which the client keeps its browser sign-in verifier. Writing a
    // record there makes a browser sign-in look pending.
    static QString verifierKey()
    {
        return QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier) + u'.'
            + HostedAuthClient::codeVerifierStorageKey(QString::fromLatin1(AuthClientFactory::sessionStorageKey),
                HostedAuthClient::CodeVerifierPurpose::browserSignIn);
    }

    // Null until the manager has built the main window; requires a launched delegate.
    QWidget *window() const { return delegate->mainWindowManager()->mainWindow(); }
    // The current content view inside the window; rebuilding it replaces this child.
    PemoMainWindowView *content() const { return window()->findChild<PemoMainWindowView *>(); }

    std::unique_ptr<AuthManager> callbackAuth;
    std::unique_ptr<AppUpdaterManager> updaterManager;
    std::unique_ptr<CompanionAppDelegate> delegate;
    int permissionRefreshes = 0;
    int applicationActivations = 0;
};

} // namespace

TEST_F(DelegateWithMainWindowTest, BecomingActiveAndReopenShowTheMainWindowWithNewContentOnlyWhenHidden)
{
    CompanionAppDelegate &app = launch();
    ASSERT_NE(app.mainWindowManager(), nullptr);
    // Launch alone leaves the window unbuilt.
    EXPECT_EQ(window(), nullptr) << "launch does not open the main window";

    app.applicationDidBecomeActive();
    EXPECT_EQ(permissionRefreshes, 1);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Pemo"));
    // Expected position: the window's own size centred on the primary screen's available geometry.
    QRect centred(QPoint(0, 0), window()->size());
    centred.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    EXPECT_EQ(window()->pos(), centred.topLeft()) << "centred on the screen";
    // A QPointer turns null once the content is deleted, which the reopen check below relies on.
    QPointer<PemoMainWindowView> first = content();
    ASSERT_TRUE(first);

    // Already visible: the permissions are refreshed and nothing else happens.
    app.applicationDidBecomeActive();
    EXPECT_EQ(permissionRefreshes, 2);
    EXPECT_EQ(content(), first.data());

    // Closing only hides it; a reopen shows the same window with newly built content.
    QWidget *shown = window();
    shown->close();
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(app.applicationShouldHandleReopen());
    // Lets any deferred work from the reopen run before the window is checked.
    scheduler.runPending();
    EXPECT_EQ(window(), shown);
    EXPECT_TRUE(shown->isVisible());
    // A reopen of a hidden window deletes the old content view and builds a new one.
    EXPECT_FALSE(first) << "the previous content is discarded";
    EXPECT_NE(content(), nullptr);
}

// Without a window manager the focus moves about when the main window closes, and a tray click can hand focus to
// the tray icon: only focus in the main window on screen counts as the application becoming active.
TEST_F(DelegateWithMainWindowTest, FocusElsewhereOrInAClosedMainWindowNeverShowsIt)
{
    CompanionAppDelegate &app = launch();
    QWidget trayIcon;
    // winId() forces a native window, so windowHandle() is not null.
    trayIcon.winId();
    // Focus in a window that is not the main window is ignored.
    app.applicationGainedFocus(trayIcon.windowHandle());
    EXPECT_EQ(window(), nullptr) << "a tray click does not open the main window";
    EXPECT_EQ(permissionRefreshes, 0);

    app.applicationShouldHandleReopen();
    ASSERT_TRUE(window() && window()->isVisible());
    QWidget *shown = window();
    QPointer<PemoMainWindowView> content = this->content();
    // Focus in the visible main window refreshes the permissions but keeps the same content.
    app.applicationGainedFocus(shown->windowHandle());
    EXPECT_EQ(permissionRefreshes, 1) << "focus in the visible main window is the application becoming active";
    EXPECT_EQ(this->content(), content.data());

    shown->close();
    ASSERT_FALSE(shown->isVisible());
    // The focus that the close itself moves back into the (now hidden) window.
    app.applicationGainedFocus(shown->windowHandle());
    // Focus in the tray window, and then focus in no window, must not show the main window either.
    app.applicationGainedFocus(trayIcon.windowHandle());
    app.applicationGainedFocus(nullptr);
    scheduler.runPending();
    EXPECT_FALSE(shown->isVisible()) << "the close the user made stays made";
}

TEST_F(DelegateWithMainWindowTest, AMinimisedMainWindowIsRestoredByAReopenOrACallback)
{
    // A reopen first, so the window exists before it is minimised.
    CompanionAppDelegate &app = launch();
    app.applicationShouldHandleReopen();
    ASSERT_NE(window(), nullptr);
    // Three ways in; each must restore the minimised window as it was left.
    const std::vector<std::pair<const char *, std::function<void()>>> actions {
        { "reopen (also a second launch)",
            [&] {
                app.applicationShouldHandleReopen();
            } },
        { "becoming active",
            [&] {
                app.applicationDidBecomeActive();
            } },
        { "a sign-in callback",
            [&] {
                // A pending verifier record makes the bare callback URL an awaited one.
                environment.defaults().setData(verifierKey(),
                    HostedAuthClient::codeVerifierRecord(QStringLiteral("verifier"), scheduler.currentDateTime()));
                app.applicationOpenURLs({ QUrl(QStringLiteral("pemo://auth-callback")) });
            } },
    };
    for (const auto &[name, action] : actions) {
        // Minimised afresh each round, so every action starts from the same state.
        window()->showMinimized();
        ASSERT_TRUE(window()->isMinimized());
        ASSERT_TRUE(window()->isVisible()) << "Qt counts a minimised window as visible";
        QPointer<PemoMainWindowView> before = content();
        // Reset so each action must activate the application by itself.
        applicationActivations = 0;
        action();
        scheduler.runPending();
        EXPECT_FALSE(window()->isMinimized()) << name;
        EXPECT_TRUE(window()->isVisible()) << name;
        EXPECT_GE(applicationActivations, 1) << name;
        // Unlike the reopen of a hidden window, restoring a minimised one keeps its content view.
        EXPECT_TRUE(before && content() == before.data()) << name << ": restored as it was left";
    }
}

TEST_F(DelegateWithMainWindowTest, TwoCallbackUrlsShowTheWindowOnceAndReachTheAccountInOrder)
{
    CompanionAppDelegate &app = launch();
    // A browser sign-in of this app is pending: its code verifier is stored.
    environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    // Dated at the scheduler's current time, so the record is fresh when the callbacks arrive.
    environment.defaults().setData(
        verifierKey(), HostedAuthClient::codeVerifierRecord(QStringLiteral("verifier"), scheduler.currentDateTime()));
    QStringList errors;
    // Collects every non-empty error message, in the order they are set.
    QObject::connect(callbackAuth.get(), &AuthManager::lastErrorMessageChanged, callbackAuth.get(), [&] {
        if (const auto message = callbackAuth->lastErrorMessage()) {
            errors.append(*message);
        }
    });

    // Two callback URLs delivered in a single call.
    app.applicationOpenURLs({ QUrl(QStringLiteral("pemo://auth-callback?error_description=first+answer")),
        QUrl(QStringLiteral("pemo://auth-callback?error_description=second+answer")) });
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    QPointer<PemoMainWindowView> content = this->content();
    EXPECT_TRUE(errors.isEmpty()) << "each URL is handled in a task of its own, not inline";
    // Each poll runs the scheduler's pending tasks, because the handling is queued there.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            scheduler.runPending();
            return !errors.isEmpty();
        },
        5000));
    // Each is handled: neither text of the links is shown, only ours, and neither ends the sign-in waiting.
    scheduler.runPending();
    // errors holds a single entry, our linkFailedMessage, and neither link's description text.
    EXPECT_EQ(errors, QStringList { AuthManager::linkFailedMessage.english });
    EXPECT_TRUE(callbackAuth->configuredSupabaseClient()->hasPendingCodeVerifier());
    EXPECT_TRUE(content && this->content() == content.data()) << "the window was shown once";
}

TEST_F(DelegateWithMainWindowTest, AUsersLaunchShowsTheMainWindowAndALoginStartOnlyWithoutATray)
{
    using Origin = CompanionAppDelegate::LaunchOrigin;
    // launchOrigin reads only the argument list. A URL argument still counts as a user launch;
    // only startedAtLoginArgument makes it a login-item start.
    const QString program = QStringLiteral("/home/ada/Applications/Pemo/bin/pemo");
    EXPECT_EQ(CompanionAppDelegate::launchOrigin({ program }), Origin::user);
    EXPECT_EQ(
        CompanionAppDelegate::launchOrigin({ program, QStringLiteral("pemo://auth-callback?code=1") }), Origin::user);
    EXPECT_EQ(CompanionAppDelegate::launchOrigin({ program, LoginItem::startedAtLoginArgument }), Origin::loginItem);

    struct Case {
        const char *name;
        Origin origin;
        bool isTrayAvailable;
        bool showsWindow;
    };
    // A window is shown unless the app started at login and has a tray to be reached from.
    const Case cases[] = {
        { .name = "from the menu, with a tray", .origin = Origin::user, .isTrayAvailable = true, .showsWindow = true },
        { .name = "from the menu, without a tray",
            .origin = Origin::user,
            .isTrayAvailable = false,
            .showsWindow = true },
        { .name = "at login, with a tray", .origin = Origin::loginItem, .isTrayAvailable = true, .showsWindow = false },
        { .name = "at login, without a tray: the window is the way in",
            .origin = Origin::loginItem,
            .isTrayAvailable = false,
            .showsWindow = true },
    };
    for (const Case &c : cases) {
        // Each case launches a delegate of its own, so the window starts unbuilt.
        CompanionAppDelegate &app = launch();
        permissionRefreshes = 0;
        // Called directly with the origin and tray availability of this case.
        app.applicationDidStart(c.origin, c.isTrayAvailable);
        EXPECT_EQ(window() && window()->isVisible(), c.showsWindow) << c.name;
        // Shown as on becoming active: with the permissions read afresh.
        EXPECT_EQ(permissionRefreshes, c.showsWindow ? 1 : 0) << c.name;
        // Removed so the next case builds everything afresh.
        delegate.reset();
    }
}
