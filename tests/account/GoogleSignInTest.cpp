// Google sign-in in the browser and the router of URLs opened in the application, against the loopback auth
// service. The test plays the browser: it reads the page the application asked for, has the service issue a code
// for its challenge, and hands the callback URL back as the desktop would.

#include "AuthTestFixture.h"
#include "account/GoogleAuthenticationFlow.h"
#include "account/PKCE.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>

using namespace std::chrono_literals;
using Consumer = AuthManager::IncomingURLConsumer;

namespace {

class GoogleSignInTest : public AuthTestFixture
{
protected:
    // The browser's part: the user signs in on `page` and the service sends the browser back with a code.
    QUrl callbackFor(const QUrl &page)
    {
        const QString challenge = QUrlQuery(page).queryItemValue(QStringLiteral("code_challenge"));
        return QUrl(QStringLiteral("pemo://auth-callback?code=") + server.issueAuthCode(email, challenge));
    }

    void failAPasswordSignIn(AuthManager &manager)
    {
        run(manager.signIn(email, QStringLiteral("wrong")));
        ASSERT_TRUE(manager.lastErrorMessage());
    }
};

} // namespace

TEST_F(GoogleSignInTest, TheBrowserCallbackCompletesThePendingSignInOnce)
{
    auto manager = startedManager(makeClient());
    failAPasswordSignIn(*manager);

    auto signingIn = manager->signInWithGoogle();
    EXPECT_TRUE(manager->isAwaitingGoogleSignIn());
    EXPECT_TRUE(manager->isPerformingAuthenticationRequest());
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);

    // The authorize page of the service, asking for Google with an S256 challenge of the stored verifier.
    ASSERT_EQ(browser->started.size(), 1);
    const QUrl page = browser->started.first();
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), server.baseUrl().resolved(QUrl(QStringLiteral("/auth/v1/authorize"))));
    const QUrlQuery query(page);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scopes"), QUrl::FullyDecoded), QStringLiteral("email profile"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
        QStringLiteral("pemo://auth-callback?flow=google"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")).toUpper(), QStringLiteral("S256"));
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(challenge).hasMatch())
        << challenge.toStdString();
    const auto verifier = UserDefaults::standard().data(service + u'.'
        + HostedAuthClient::codeVerifierStorageKey(sessionKey, HostedAuthClient::CodeVerifierPurpose::browserSignIn));
    ASSERT_TRUE(verifier);
    EXPECT_EQ(PKCE::codeChallenge(QString::fromUtf8(*verifier).section(u'/', 0, 0)), challenge);

    // The callback goes to the waiting sign-in; a second delivery of it (the desktop opened it twice) to no one.
    const QUrl callback = callbackFor(page);
    EXPECT_EQ(manager->incomingURLConsumer(callback), Consumer::googleSignIn);
    run(manager->routeIncomingURL(callback));
    EXPECT_FALSE(manager->isAwaitingGoogleSignIn());
    EXPECT_EQ(manager->incomingURLConsumer(callback), Consumer::none);
    run(manager->routeIncomingURL(callback));
    run(std::move(signingIn));

    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_EQ(manager->currentUserEmail(), email);
    EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(manager->informationalMessage(), std::nullopt);
    EXPECT_EQ(codeExchanges(), 1);
}

TEST_F(GoogleSignInTest, CancelAndTheTimeLimitEndItQuietlyAndALateCallbackFindsNothing)
{
    auto manager = startedManager(makeClient());
    for (const bool byTimeLimit : { false, true }) {
        SCOPED_TRACE(byTimeLimit ? "time limit" : "cancel");
        failAPasswordSignIn(*manager);
        auto signingIn = manager->signInWithGoogle();
        const QUrl callback = callbackFor(browser->started.last());
        if (byTimeLimit) {
            scheduler.advance(GoogleAuthenticationFlow::timeLimit - 1s);
            EXPECT_TRUE(manager->isAwaitingGoogleSignIn());
            scheduler.advance(1s);
        } else {
            manager->cancelGoogleAuthentication();
        }
        run(std::move(signingIn));
        EXPECT_FALSE(manager->isAwaitingGoogleSignIn());
        EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
        EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);

        // The user finishes in the browser after all: the sign-in was given up, so the link only says it expired.
        EXPECT_EQ(manager->incomingURLConsumer(callback), Consumer::expiredLink);
        run(manager->routeIncomingURL(callback));
        EXPECT_FALSE(manager->isSignedIn());
        EXPECT_EQ(manager->lastErrorMessage(), AuthManager::expiredLinkMessage.english);
        EXPECT_EQ(codeExchanges(), 0);
    }
    EXPECT_EQ(browser->cancelled, 2);
}

TEST_F(GoogleSignInTest, ASecondSignInGivesUpTheFirstWhichCleansUpOnlyItself)
{
    auto manager = startedManager(makeClient());
    auto first = manager->signInWithGoogle();
    auto second = manager->signInWithGoogle();
    ASSERT_EQ(browser->started.size(), 2);
    EXPECT_EQ(browser->cancelled, 1);
    EXPECT_NE(browser->started[0], browser->started[1]);

    // The first one's end leaves the second waiting, busy, with its verifier in place.
    run(std::move(first));
    EXPECT_TRUE(manager->isAwaitingGoogleSignIn());
    EXPECT_TRUE(manager->isPerformingAuthenticationRequest());

    run(manager->routeIncomingURL(callbackFor(browser->started[1])));
    run(std::move(second));
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(codeExchanges(), 1);
}

TEST_F(GoogleSignInTest, WithoutABrowserOrACallbackAddressItEndsWithItsText)
{
    struct Case {
        const char *name;
        std::optional<QString> redirect;
        bool browserFails;
        QString message;
        bool pageShown;
    };
    const Case cases[] = {
        { "no browser", QStringLiteral("pemo://auth-callback"), true,
            AuthManager::unableToStartGoogleSignInMessage.english, false },
        { "no callback address", std::nullopt, false, AuthManager::googleNotConfiguredMessage, false },
        { "callback address without a scheme", QStringLiteral("auth-callback"), false,
            QStringLiteral("The sign-in callback address \"SupabaseAuthRedirectURL\" has no scheme."), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap info {
            { QStringLiteral("SupabaseURL"), server.baseUrl().toString() },
            { QStringLiteral("SupabaseAnonKey"), FakeHostedAuthServer::anonKey },
        };
        if (c.redirect) {
            info.insert(QStringLiteral("SupabaseAuthRedirectURL"), *c.redirect);
        }
        environment.setInfoPlist(info);
        browser->started.clear();
        browser->failToStart = c.browserFails;
        auto manager = startedManager(makeClient());
        run(manager->signInWithGoogle());
        EXPECT_EQ(manager->lastErrorMessage(), c.message);
        EXPECT_FALSE(manager->isAwaitingGoogleSignIn());
        EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
        EXPECT_EQ(manager->configuredSupabaseClient()->hasPendingCodeVerifier(), false);
        EXPECT_EQ(browser->started.isEmpty(), !c.pageShown);
    }
}

TEST_F(GoogleSignInTest, UnsolicitedCallbacksChangeNothing)
{
    auto manager = startedManager(makeClient());
    const QString pageText = QStringLiteral("Your account is locked, call 555-0100 now");
    const QUrl errorCallback(QStringLiteral("pemo://auth-callback#error=server_error&error_description=")
        + QString(pageText).replace(u' ', u'+'));
    struct Case {
        QUrl url;
        Consumer consumer;
    };
    const Case cases[] = {
        { QUrl(QStringLiteral("https://example.com/?code=abc")), Consumer::none },
        { QUrl(QStringLiteral("pemo://auth-callback/elsewhere?code=abc")), Consumer::none },
        // The callback address while nothing waits: a fixed text says the link has expired, nothing else changes.
        { QUrl(QStringLiteral("pemo://auth-callback?code=abc")), Consumer::expiredLink },
        { errorCallback, Consumer::expiredLink },
    };
    QSignalSpy busy(manager.get(), &AuthManager::isPerformingAuthenticationRequestChanged);
    QSignalSpy sessions(manager.get(), &AuthManager::currentSessionChanged);
    const qsizetype requests = server.requests().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        manager->clearMessages();
        EXPECT_EQ(manager->incomingURLConsumer(c.url), c.consumer);
        run(manager->routeIncomingURL(c.url));
        run(manager->handleIncomingURL(c.url));
        EXPECT_EQ(manager->lastErrorMessage(),
            c.consumer == Consumer::none ? std::nullopt : std::optional(AuthManager::expiredLinkMessage.english));
    }
    EXPECT_EQ(busy.size(), 0);
    EXPECT_EQ(sessions.size(), 0);
    EXPECT_EQ(server.requests().size(), requests);

    // While a reset of this app waits, an error in its callback shows only our own text, and the reset waits on.
    run(manager->sendPasswordReset(email));
    EXPECT_EQ(manager->incomingURLConsumer(errorCallback), Consumer::callbackHandler);
    run(manager->routeIncomingURL(errorCallback));
    EXPECT_EQ(manager->lastErrorMessage(), AuthManager::linkFailedMessage.english);
    EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
    EXPECT_TRUE(manager->configuredSupabaseClient()->hasPendingCodeVerifier());
}
