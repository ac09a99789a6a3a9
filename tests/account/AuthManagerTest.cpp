#include "account/AuthManager.h"

#include "AuthTestFixture.h"
#include "account/PKCE.h"
#include "core/UserDefaults.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QUuid>

using namespace std::chrono_literals;

namespace {

const QString kNotConfigured = QStringLiteral("Supabase is not configured in this build yet.");

class AuthManagerTest : public AuthTestFixture
{
};

} // namespace

TEST_F(AuthManagerTest, WithoutConfigurationEverythingSettlesSignedOut)
{
    AuthManager manager(nullptr, scheduler);
    EXPECT_TRUE(manager.isLoadingInitialSession());
    manager.start();
    EXPECT_FALSE(manager.isLoadingInitialSession());
    EXPECT_FALSE(manager.isSignedIn());
    EXPECT_EQ(run(manager.accessToken()), std::nullopt);

    // The configuration check comes before any validation.
    const std::function<QCoro::Task<void>()> operations[] = {
        [&] { return manager.signIn(QString(), QString()); },
        [&] { return manager.signUp(email, password); },
        [&] { return manager.sendPasswordReset(QString()); },
        [&] { return manager.updatePassword(QString(), QString()); },
        [&] { return manager.handleIncomingURL(QUrl(QStringLiteral("https://example.com/other"))); },
    };
    for (const auto &operation : operations) {
        manager.start();
        run(operation());
        EXPECT_EQ(manager.lastErrorMessage(), kNotConfigured);
        EXPECT_FALSE(manager.isPerformingAuthenticationRequest());
    }

    AuthManager quiet(nullptr, scheduler);
    QSignalSpy errors(&quiet, &AuthManager::lastErrorMessageChanged);
    run(quiet.signOut());
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(quiet.lastErrorMessage(), std::nullopt);
}

TEST_F(AuthManagerTest, StartRestoresTheStoredSessionAndPendingRecovery)
{
    struct Case {
        const char *name;
        bool storedSession;
        bool pendingRecovery;
        bool awaitingReset;
        bool keyKept;
    };
    const Case cases[] = {
        { "session and pending recovery", true, true, true, true },
        { "session only", true, false, false, false },
        { "pending recovery without a session", false, true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keyring->items().clear();
        UserDefaults::standard().remove(AuthManager::pendingPasswordRecoveryKey);
        const QString token = c.storedSession ? signInElsewhere() : QString();
        if (c.pendingRecovery) {
            UserDefaults::standard().setBoolean(AuthManager::pendingPasswordRecoveryKey, true);
        }

        AuthManager manager(makeClient(), scheduler);
        EXPECT_TRUE(manager.isLoadingInitialSession());
        manager.start();
        settle(manager);
        EXPECT_EQ(manager.isSignedIn(), c.storedSession);
        EXPECT_EQ(manager.isAwaitingPasswordResetCompletion(), c.awaitingReset);
        EXPECT_EQ(UserDefaults::standard().contains(AuthManager::pendingPasswordRecoveryKey), c.keyKept);
        if (c.storedSession) {
            EXPECT_EQ(manager.currentUserEmail(), email);
            EXPECT_EQ(run(manager.accessToken()), token);
        }
    }
}

TEST_F(AuthManagerTest, AnExpiredStoredSessionIsRefreshedAtStart)
{
    const QString stale = signInElsewhere();
    scheduler.advance(2h);
    auto manager = startedManager(makeClient());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager->currentSession() && manager->currentSession()->accessToken != stale; }, 20000));
    EXPECT_EQ(server.refreshRequestCount(), 1);
}

TEST_F(AuthManagerTest, AccessTokenIsReusedFrom30SecondsBeforeExpiryAndRefreshedBelow)
{
    auto manager = startedManager(makeClient());
    run(manager->signIn(email, password));
    ASSERT_TRUE(manager->isSignedIn());
    const QString first = manager->currentSession()->accessToken;

    scheduler.advance(3600s - 30s);
    EXPECT_EQ(run(manager->accessToken()), first);
    EXPECT_EQ(server.refreshRequestCount(), 0);

    scheduler.advance(100ms); // 29.9 s left
    const auto refreshed = run(manager->accessToken());
    EXPECT_EQ(server.refreshRequestCount(), 1);
    ASSERT_TRUE(refreshed);
    EXPECT_NE(*refreshed, first);
    EXPECT_EQ(manager->currentSession()->accessToken, *refreshed);
}

TEST_F(AuthManagerTest, FiveConcurrentCallersShareOneRefresh)
{
    auto manager = startedManager(makeClient());
    run(manager->signIn(email, password));
    scheduler.advance(3600s - 10s);

    server.setHoldingRefreshes(true);
    std::vector<std::optional<QString>> tokens;
    QObject context;
    for (int caller = 0; caller < 5; ++caller) {
        spawn(&context, [&]() -> QCoro::Task<> { tokens.push_back(co_await manager->accessToken()); });
    }
    // A second refresh would be held too, past the release of the first: its caller would never get a token.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldRefreshCount() == 1; }, 20000));
    server.releaseHeldRefreshes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.size() == 5; }, 20000));

    EXPECT_EQ(server.refreshRequestCount(), 1);
    for (const auto &token : tokens) {
        EXPECT_EQ(token, manager->currentSession()->accessToken);
    }
    EXPECT_TRUE(manager->isSignedIn());
}

TEST_F(AuthManagerTest, ARefusedRefreshSignsOutButANetworkFailureKeepsTheSession)
{
    // Offline: the expired token is still handed out and the account stays signed in.
    const QString stale = signInElsewhere();
    scheduler.advance(2h);
    auto offline = startedManager(makeClient(keyring, unreachableUrl()));
    EXPECT_TRUE(offline->isSignedIn());
    EXPECT_EQ(run(offline->accessToken()), stale);
    EXPECT_TRUE(offline->isSignedIn());
    EXPECT_TRUE(keyring->items().contains(sessionKey));

    // Online, the service has ended the session meanwhile.
    server.revokeSessionsOf(email);
    AuthManager manager(makeClient(), scheduler);
    QSignalSpy changes(&manager, &AuthManager::currentSessionChanged);
    manager.start();
    settle(manager);
    // The stored session is shown first; the refused refresh that follows signs the account out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isSignedIn(); }, 20000));
    EXPECT_EQ(run(manager.accessToken()), std::nullopt);
    EXPECT_FALSE(keyring->items().contains(sessionKey));
}

TEST_F(AuthManagerTest, EmailFlowsReportThroughTheirTexts)
{
    UserDefaults::standard().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    auto manager = startedManager(makeClient());

    struct Validation {
        const char *name;
        std::function<QCoro::Task<void>()> operation;
        QString message;
    };
    const Validation validations[] = {
        { "blank password", [&] { return manager->signIn(email, QStringLiteral("   ")); },
            QStringLiteral("Email and password are required.") },
        { "sign-up without e-mail", [&] { return manager->signUp(QStringLiteral(" \n"), password); },
            QStringLiteral("Email and password are required.") },
        { "reset without e-mail", [&] { return manager->sendPasswordReset(QString()); },
            QStringLiteral("Enter your email address first.") },
        { "blank confirmation", [&] { return manager->updatePassword(password, QStringLiteral("  ")); },
            QStringLiteral("Enter and confirm your new password.") },
        { "mismatch", [&] { return manager->updatePassword(QStringLiteral("abcdefg"), QStringLiteral("abcdefh")); },
            QStringLiteral("Passwords do not match.") },
    };
    const qsizetype requestsBefore = server.requests().size();
    for (const Validation &v : validations) {
        SCOPED_TRACE(v.name);
        run(v.operation());
        EXPECT_EQ(manager->lastErrorMessage(), v.message);
        EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
    }
    EXPECT_EQ(server.requests().size(), requestsBefore);

    // Sign-in: trimmed values reach the service; a refusal shows our text for the service's error.
    run(manager->signIn(QStringLiteral("  ") + email + QStringLiteral("\n"), QStringLiteral("wrong")));
    EXPECT_EQ(manager->lastErrorMessage(), QStringLiteral("Wrong email or password."));
    EXPECT_FALSE(manager->isSignedIn());
    QSignalSpy busy(manager.get(), &AuthManager::isPerformingAuthenticationRequestChanged);
    run(manager->signIn(QStringLiteral(" ") + email, QStringLiteral(" ") + password + QStringLiteral(" ")));
    EXPECT_EQ(busy.count(), 2);
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(manager->currentUserEmail(), email);

    // Password update after a recovery link.
    UserDefaults::standard().setBoolean(AuthManager::pendingPasswordRecoveryKey, true);
    run(manager->updatePassword(QStringLiteral(" new secret 9 "), QStringLiteral("new secret 9")));
    EXPECT_EQ(server.passwordOf(email), QStringLiteral("new secret 9"));
    EXPECT_EQ(manager->informationalMessage(), QStringLiteral("Password updated successfully."));
    EXPECT_FALSE(UserDefaults::standard().contains(AuthManager::pendingPasswordRecoveryKey));

    // A later validation failure leaves the success text in place.
    run(manager->sendPasswordReset(QStringLiteral("  ")));
    EXPECT_EQ(manager->informationalMessage(), QStringLiteral("Password updated successfully."));
    run(manager->sendPasswordReset(QStringLiteral(" ada@example.com ")));
    EXPECT_EQ(manager->informationalMessage(),
        QStringLiteral("If an account exists for this email, check your inbox for a reset link."));
    ASSERT_EQ(server.recoveryRequests().size(), 1);
    EXPECT_EQ(server.recoveryRequests().last().email, email);
    EXPECT_EQ(server.recoveryRequests().last().redirectTo, QStringLiteral("pemo://auth-callback?flow=reset"));

    run(manager->signOut());
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
    EXPECT_FALSE(keyring->items().contains(sessionKey));
}

TEST_F(AuthManagerTest, SignUpWithAndWithoutConfirmation)
{
    auto manager = startedManager(makeClient());
    run(manager->signUp(QStringLiteral("new@example.com"), QStringLiteral("secret-pass")));
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_EQ(manager->informationalMessage(), QStringLiteral("Account created."));

    server.setEmailConfirmationRequired(true);
    run(manager->signUp(QStringLiteral("later@example.com"), QStringLiteral("secret-pass")));
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(manager->informationalMessage(),
        QStringLiteral("Account created. Verify your email if confirmation is enabled, then sign in."));
}

TEST_F(AuthManagerTest, ResetWithoutARedirectAddressStillSendsTheMail)
{
    environment.setInfoPlist({
        { QStringLiteral("SupabaseURL"), server.baseUrl().toString() },
        { QStringLiteral("SupabaseAnonKey"), FakeHostedAuthServer::anonKey },
    });
    auto manager = startedManager(makeClient());
    run(manager->sendPasswordReset(email));
    ASSERT_EQ(server.recoveryRequests().size(), 1);
    EXPECT_TRUE(server.recoveryRequests()[0].redirectTo.isEmpty());
    EXPECT_FALSE(
        server.requests(QStringLiteral("/auth/v1/recover"))[0].query.hasQueryItem(QStringLiteral("redirect_to")));
}

TEST_F(AuthManagerTest, SignOutWhileOfflineStillSignsOutLocally)
{
    signInElsewhere();
    UserDefaults::standard().setBoolean(AuthManager::pendingPasswordRecoveryKey, true);
    auto manager = startedManager(makeClient(keyring, unreachableUrl()));
    ASSERT_TRUE(manager->isAwaitingPasswordResetCompletion());
    run(manager->signOut());
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_FALSE(manager->isAwaitingPasswordResetCompletion());
    EXPECT_FALSE(UserDefaults::standard().contains(AuthManager::pendingPasswordRecoveryKey));
    ASSERT_TRUE(manager->lastErrorMessage());
    EXPECT_TRUE(manager->lastErrorMessage()->contains(QStringLiteral("internet connection")));
    EXPECT_FALSE(keyring->items().contains(sessionKey));
}

TEST_F(AuthManagerTest, IncomingRecoveryLinksAreExchangedAndEnterRecovery)
{
    auto manager = startedManager(makeClient());
    run(manager->sendPasswordReset(email));

    // Other addresses are ignored without any change.
    run(manager->handleIncomingURL(QUrl(QStringLiteral("pemo://auth-callback/elsewhere?code=x"))));
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
    EXPECT_FALSE(manager->isPerformingAuthenticationRequest());

    // A code the service does not know: our text shows, recovery is not entered, and the reset still waits for its
    // own link; the same code is not sent again.
    const QString unknown = QStringLiteral("0b9a5f3e-7c1d-4e2a-9f60-1d2c3b4a5e6f");
    run(manager->handleIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=%1#type=recovery").arg(unknown))));
    EXPECT_EQ(manager->lastErrorMessage(), AuthManager::linkFailedMessage.english);
    EXPECT_FALSE(UserDefaults::standard().contains(AuthManager::pendingPasswordRecoveryKey));
    EXPECT_EQ(manager->incomingURLConsumer(QUrl(QStringLiteral("pemo://auth-callback?code=") + unknown)),
        AuthManager::IncomingURLConsumer::none);
    EXPECT_EQ(manager->incomingURLConsumer(
                  QUrl(QStringLiteral("pemo://auth-callback?code=5c4f2e1a-8b3d-4c6e-a7f9-0e1d2c3b4a59"))),
        AuthManager::IncomingURLConsumer::callbackHandler);

    // The service sends a reset link back with only a code; the client knows the code answers a reset.
    run(manager->sendPasswordReset(email));
    const QString code = server.issueAuthCode(email, server.recoveryRequests().last().codeChallenge);
    run(manager->handleIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=%1").arg(code))));
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_TRUE(manager->isAwaitingPasswordResetCompletion());
    EXPECT_TRUE(UserDefaults::standard().boolean(AuthManager::pendingPasswordRecoveryKey));

    // A token refresh meanwhile leaves the pending recovery alone.
    const QString beforeRefresh = manager->currentSession()->accessToken;
    scheduler.advance(3600s);
    EXPECT_NE(run(manager->accessToken()), beforeRefresh);
    EXPECT_TRUE(manager->isAwaitingPasswordResetCompletion());

    struct TypeCase {
        const char *url;
        std::optional<QString> type;
    };
    const TypeCase types[] = {
        { "pemo://auth-callback?type=recovery", QStringLiteral("recovery") },
        { "pemo://auth-callback#access_token=x&type=recovery", QStringLiteral("recovery") },
        { "pemo://auth-callback?type=signup#type=recovery", QStringLiteral("signup") },
        { "pemo://auth-callback?type=#type=recovery", QStringLiteral("recovery") },
        { "pemo://auth-callback#type=Recovery", QStringLiteral("Recovery") },
        { "pemo://auth-callback?code=1", std::nullopt },
    };
    for (const TypeCase &t : types) {
        EXPECT_EQ(AuthManager::authCallbackType(QUrl(QString::fromLatin1(t.url))), t.type) << t.url;
    }
}

TEST_F(AuthManagerTest, AVerifierEndsWithItsFlowAndStaleOnesAreRemovedAtStart)
{
    using Purpose = HostedAuthClient::CodeVerifierPurpose;
    UserDefaults::standard().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    const auto keyOf = [](Purpose purpose) {
        return service + u'.' + HostedAuthClient::codeVerifierStorageKey(sessionKey, purpose);
    };
    const QString legacyKey = service + u'.' + sessionKey + QStringLiteral("-code-verifier");
    const QDateTime now = scheduler.currentDateTime();
    struct Case {
        const char *name;
        QString key;
        QByteArray stored;
        bool kept;
    };
    const Case cases[] = {
        { "a reset e-mail of an hour ago", keyOf(Purpose::passwordRecovery),
            HostedAuthClient::codeVerifierRecord(PKCE::generateCodeVerifier(), now.addSecs(-3600)), false },
        { "a reset e-mail of 59 minutes ago", keyOf(Purpose::passwordRecovery),
            HostedAuthClient::codeVerifierRecord(PKCE::generateCodeVerifier(), now.addSecs(-59 * 60)), true },
        { "a sign-up's confirmation of two hours ago", keyOf(Purpose::signUp),
            HostedAuthClient::codeVerifierRecord(PKCE::generateCodeVerifier(), now.addSecs(-7200)), false },
        { "a browser sign-in of a run that crashed 11 minutes ago", keyOf(Purpose::browserSignIn),
            HostedAuthClient::codeVerifierRecord(PKCE::generateCodeVerifier(), now.addSecs(-11 * 60)), false },
        { "a verifier of an older version, of unknown age and purpose", legacyKey,
            PKCE::generateCodeVerifier().toUtf8() + "/PASSWORD_RECOVERY", false },
        { "a record that is not one", keyOf(Purpose::signUp), QByteArrayLiteral("verifier-without-a-time"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().setData(c.key, c.stored);
        auto client = makeClient(std::make_shared<FakeSecretStore>());
        run(client->signIn(email, password));
        auto manager = startedManager(client);
        EXPECT_EQ(UserDefaults::standard().contains(c.key), c.kept);
        EXPECT_EQ(client->hasPendingCodeVerifier(), c.kept);

        // A stale verifier's link, while signed in: no code is sent, and with nothing waiting nothing shows.
        const int exchanges = codeExchanges();
        run(manager->routeIncomingURL(
            QUrl(QStringLiteral("pemo://auth-callback?code=") + QUuid::createUuid().toString(QUuid::WithoutBraces))));
        EXPECT_EQ(codeExchanges() - exchanges, c.kept ? 1 : 0);
        EXPECT_EQ(
            manager->lastErrorMessage(), c.kept ? std::optional(AuthManager::linkFailedMessage.english) : std::nullopt);
        EXPECT_TRUE(manager->isSignedIn());
        UserDefaults::standard().remove(c.key);
    }

    // A sign-up that signs in at once leaves nothing waiting either.
    auto manager = startedManager(makeClient());
    run(manager->signUp(QStringLiteral("new@example.com"), QStringLiteral("secret-pass")));
    ASSERT_TRUE(manager->isSignedIn());
    EXPECT_FALSE(manager->configuredSupabaseClient()->hasPendingCodeVerifier());
}

TEST_F(AuthManagerTest, FlowsThatWaitForALinkStartOnlyWhenTheDesktopHandsLinksToPemo)
{
    UserDefaults::standard().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    for (const bool handled : { false, true }) {
        SCOPED_TRACE(handled ? "handled" : "not handled");
        int checks = 0;
        AuthManager manager(makeClient(std::make_shared<FakeSecretStore>()), scheduler,
            FakeWebAuthenticationSession::factory(browser), [&] {
                ++checks;
                return handled;
            });
        manager.start();
        settle(manager);
        browser->started.clear();
        const qsizetype resets = server.recoveryRequests().size();

        auto google = manager.signInWithGoogle();
        EXPECT_EQ(manager.isAwaitingGoogleSignIn(), handled);
        EXPECT_EQ(browser->started.size(), handled ? 1 : 0);
        EXPECT_EQ(manager.lastErrorMessage(),
            handled ? std::nullopt : std::optional(AuthManager::callbackHandlerUnavailableMessage.english));
        manager.cancelGoogleAuthentication();
        run(std::move(google));

        run(manager.sendPasswordReset(email));
        EXPECT_EQ(server.recoveryRequests().size() - resets, handled ? 1 : 0);
        EXPECT_EQ(manager.lastErrorMessage(),
            handled ? std::nullopt : std::optional(AuthManager::callbackHandlerUnavailableMessage.english));
        EXPECT_EQ(manager.configuredSupabaseClient()->hasPendingCodeVerifier(), handled);
        EXPECT_FALSE(manager.isPerformingAuthenticationRequest());
        EXPECT_EQ(checks, 2);

        // An e-mail sign-in waits for no link.
        run(manager.signIn(email, password));
        EXPECT_TRUE(manager.isSignedIn());
        EXPECT_EQ(checks, 2);
    }
}

TEST_F(AuthManagerTest, NoSecretReachesTheLog)
{
    LogCapture log;
    keyring->setMode(FakeSecretStore::Mode::Unavailable);
    auto manager = startedManager(makeClient());
    run(manager->signIn(email, password));
    scheduler.advance(3600s);
    ASSERT_TRUE(run(manager->accessToken()));
    server.failNext(QStringLiteral("/token"), 400, QStringLiteral("refresh_token_already_used"),
        QStringLiteral("Invalid Refresh Token: Already Used"));
    scheduler.advance(3600s);
    EXPECT_EQ(run(manager->accessToken()), std::nullopt);
    run(manager->signIn(email, QStringLiteral("wrong password")));
    run(manager->signIn(email, password));
    run(manager->signOut());

    EXPECT_GE(server.refreshRequestCount(), 2);
    EXPECT_FALSE(log.lines().isEmpty());
    QStringList secrets = server.secretsSeen();
    secrets << password << QStringLiteral("wrong password") << FakeHostedAuthServer::anonKey;
    for (const QString &line : log.lines()) {
        for (const QString &secret : secrets) {
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
}

TEST_F(AuthManagerTest, OnlyTheRedirectAddressesSchemeHostAndPathMakeACallback)
{
    struct Case {
        const char *redirect; // "SupabaseAuthRedirectURL"; none: not set
        const char *url;
        bool isCallback;
    };
    const Case cases[] = {
        { "pemo://auth-callback", "pemo://auth-callback", true },
        { "pemo://auth-callback", "pemo://auth-callback?code=1#type=recovery", true },
        { "pemo://auth-callback", "pemo://someone:secret@auth-callback:99?code=1", true },
        { "pemo://auth-callback", "pemo://auth-callback/", false },
        { "pemo://auth-callback", "pemo://auth-callback/elsewhere?code=1", false },
        { "pemo://auth-callback", "pemo://elsewhere?code=1", false },
        { "pemo://auth-callback", "pemo:auth-callback?code=1", false },
        { "pemo://auth-callback", "https://auth-callback?code=1", false },
        { "pemo://auth/callback", "pemo://auth/Callback", false },
        { "pemo://auth/callback", "pemo://auth/callback?code=1", true },
        { "  pemo://auth-callback  ", "pemo://auth-callback", true },
        { nullptr, "pemo://auth-callback", false },
        { "", "pemo://auth-callback", false },
    };
    for (const Case &c : cases) {
        QVariantMap info;
        if (c.redirect) {
            info.insert(QStringLiteral("SupabaseAuthRedirectURL"), QString::fromLatin1(c.redirect));
        }
        environment.setInfoPlist(info);
        EXPECT_EQ(AuthManager::isAuthRedirectURL(QUrl(QString::fromLatin1(c.url))), c.isCallback)
            << (c.redirect ? c.redirect : "(none)") << " / " << c.url;
    }
}
