// Links opened at the callback address reach only the flow that waits for them, against the loopback auth service.
// Any web page can open such a link, so the table plays the waiting flows (a Google sign-in in the browser, a
// password reset e-mail) against links with an error only, with someone else's code, with the real code, arriving
// late, and arriving twice.

#include "AuthTestFixture.h"
#include "account/GoogleAuthenticationFlow.h"
#include "account/PKCE.h"

#include <QUrlQuery>

using namespace std::chrono_literals;
using Consumer = AuthManager::IncomingURLConsumer;
using Purpose = HostedAuthClient::CodeVerifierPurpose;

namespace {

class CallbackRouterTest : public AuthTestFixture
{
protected:
    void SetUp() override
    {
        AuthTestFixture::SetUp();
        UserDefaults::standard().setString(
            QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    }

    QUrl linkWithCode(const QString &challenge)
    {
        return QUrl(QStringLiteral("pemo://auth-callback?code=") + server.issueAuthCode(email, challenge));
    }
};

// The text a web page put into a link: it must never reach the form.
const QString kPageText = QStringLiteral("Your Pemo account is locked. Call 555-0100 now");

enum class Link {
    errorOnly,
    foreignCode, // issued for another verifier's challenge
    googleCode,
    resetCode,
    googleCodeAfterCancel,
    googleCodeAfterTimeLimit,
    resetCodeAfterGoogleCancel,
    resetCodeAnHourLater,
    googleCodeTwice,
    resetCodeTwice,
    foreignCodeTwice,
};

enum class Shown { nothing, linkFailed, expired };

} // namespace

TEST_F(CallbackRouterTest, ALinkReachesOnlyTheFlowWaitingForItAndOnlyACodeTheServiceAcceptsEndsIt)
{
    struct Case {
        const char *name;
        bool googleWaiting;
        bool resetWaiting;
        Link link;
        Consumer consumer; // of the first delivery
        Shown shown;
        int exchanges;
        bool signedIn;
        bool googleStillWaiting; // the form still shows the sign-in waiting in the browser
        bool googleVerifierStored;
        bool resetVerifierStored;
    };
    const Case cases[] = {
        // Google waits in the browser.
        { "google: error only", true, false, Link::errorOnly, Consumer::none, Shown::nothing, 0, false, true, true,
            false },
        { "google: foreign code", true, false, Link::foreignCode, Consumer::googleSignIn, Shown::nothing, 1, false,
            true, true, false },
        { "google: real code", true, false, Link::googleCode, Consumer::googleSignIn, Shown::nothing, 1, true, false,
            false, false },
        { "google: after cancel", true, false, Link::googleCodeAfterCancel, Consumer::expiredLink, Shown::expired, 0,
            false, false, false, false },
        { "google: after the time limit", true, false, Link::googleCodeAfterTimeLimit, Consumer::expiredLink,
            Shown::expired, 0, false, false, false, false },
        { "google: real code twice", true, false, Link::googleCodeTwice, Consumer::googleSignIn, Shown::nothing, 1,
            true, false, false, false },
        { "google: foreign code twice", true, false, Link::foreignCodeTwice, Consumer::googleSignIn, Shown::nothing, 1,
            false, true, true, false },
        // A reset e-mail waits.
        { "reset: error only", false, true, Link::errorOnly, Consumer::callbackHandler, Shown::linkFailed, 0, false,
            false, false, true },
        { "reset: foreign code", false, true, Link::foreignCode, Consumer::callbackHandler, Shown::linkFailed, 1, false,
            false, false, true },
        { "reset: real code", false, true, Link::resetCode, Consumer::callbackHandler, Shown::nothing, 1, true, false,
            false, false },
        { "reset: an hour later", false, true, Link::resetCodeAnHourLater, Consumer::expiredLink, Shown::expired, 0,
            false, false, false, false },
        { "reset: real code twice", false, true, Link::resetCodeTwice, Consumer::callbackHandler, Shown::nothing, 1,
            true, false, false, false },
        { "reset: foreign code twice", false, true, Link::foreignCodeTwice, Consumer::callbackHandler,
            Shown::linkFailed, 1, false, false, false, true },
        // "Forgot password?", then Google: each keeps its own verifier.
        { "both: error only", true, true, Link::errorOnly, Consumer::none, Shown::nothing, 0, false, true, true, true },
        { "both: foreign code", true, true, Link::foreignCode, Consumer::googleSignIn, Shown::nothing, 1, false, true,
            true, true },
        { "both: google's code", true, true, Link::googleCode, Consumer::googleSignIn, Shown::nothing, 1, true, false,
            false, true },
        { "both: the reset's code after Google was cancelled", true, true, Link::resetCodeAfterGoogleCancel,
            Consumer::callbackHandler, Shown::nothing, 1, true, false, false, false },
        { "both: google's code after cancel", true, true, Link::googleCodeAfterCancel, Consumer::callbackHandler,
            Shown::linkFailed, 1, false, false, false, true },
        { "both: google's code twice", true, true, Link::googleCodeTwice, Consumer::googleSignIn, Shown::nothing, 1,
            true, false, false, true },
        // Nothing waits.
        { "none: error only", false, false, Link::errorOnly, Consumer::expiredLink, Shown::expired, 0, false, false,
            false, false },
        { "none: a code twice", false, false, Link::foreignCodeTwice, Consumer::expiredLink, Shown::expired, 0, false,
            false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto client = makeClient(std::make_shared<FakeSecretStore>());
        for (const Purpose purpose : { Purpose::browserSignIn, Purpose::signUp, Purpose::passwordRecovery }) {
            client->discardCodeVerifier(purpose);
        }
        auto manager = startedManager(client);

        QString resetChallenge;
        if (c.resetWaiting) {
            run(manager->sendPasswordReset(email));
            resetChallenge = server.recoveryRequests().last().codeChallenge;
        }
        std::optional<QCoro::Task<void>> google;
        QString googleChallenge;
        if (c.googleWaiting) {
            google.emplace(manager->signInWithGoogle());
            googleChallenge = QUrlQuery(browser->started.last()).queryItemValue(QStringLiteral("code_challenge"));
        }
        manager->clearMessages();
        const int exchangesBefore = codeExchanges();

        QUrl url;
        int deliveries = 1;
        switch (c.link) {
        case Link::errorOnly:
            url = QUrl(QStringLiteral("pemo://auth-callback#error=server_error&error_description=")
                + QString(kPageText).replace(u' ', u'+'));
            break;
        case Link::foreignCodeTwice:
            deliveries = 2;
            [[fallthrough]];
        case Link::foreignCode:
            url = linkWithCode(PKCE::codeChallenge(PKCE::generateCodeVerifier()));
            break;
        case Link::googleCodeTwice:
            deliveries = 2;
            [[fallthrough]];
        case Link::googleCode:
            url = linkWithCode(googleChallenge);
            break;
        case Link::resetCodeTwice:
            deliveries = 2;
            [[fallthrough]];
        case Link::resetCode:
            url = linkWithCode(resetChallenge);
            break;
        case Link::googleCodeAfterCancel:
            manager->cancelGoogleAuthentication();
            url = linkWithCode(googleChallenge);
            break;
        case Link::googleCodeAfterTimeLimit:
            scheduler.advance(GoogleAuthenticationFlow::timeLimit);
            url = linkWithCode(googleChallenge);
            break;
        case Link::resetCodeAfterGoogleCancel:
            manager->cancelGoogleAuthentication();
            url = linkWithCode(resetChallenge);
            break;
        case Link::resetCodeAnHourLater:
            scheduler.advance(HostedAuthClient::emailLinkVerifierLifetime);
            url = linkWithCode(resetChallenge);
            break;
        }
        EXPECT_EQ(manager->incomingURLConsumer(url), c.consumer);
        for (int i = 0; i < deliveries; ++i) {
            run(manager->routeIncomingURL(url));
        }
        if (deliveries == 2 && c.exchanges > 0) {
            EXPECT_EQ(manager->incomingURLConsumer(url), Consumer::none) << "a copy of a link acted on";
        }

        const std::optional<QString> shown = c.shown == Shown::nothing ? std::nullopt
            : c.shown == Shown::linkFailed ? std::optional(AuthManager::linkFailedMessage.english)
                                           : std::optional(AuthManager::expiredLinkMessage.english);
        EXPECT_EQ(manager->lastErrorMessage(), shown);
        EXPECT_EQ(codeExchanges() - exchangesBefore, c.exchanges);
        EXPECT_EQ(manager->isAwaitingGoogleSignIn(), c.googleStillWaiting);
        if (c.googleStillWaiting) {
            EXPECT_TRUE(manager->isPerformingAuthenticationRequest());
        }
        EXPECT_EQ(client->hasPendingCodeVerifier(Purpose::browserSignIn), c.googleVerifierStored);
        EXPECT_EQ(client->hasPendingCodeVerifier(Purpose::passwordRecovery), c.resetVerifierStored);
        if (google) {
            if (c.googleStillWaiting) {
                manager->cancelGoogleAuthentication();
            }
            run(std::move(*google));
        }
        EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
        EXPECT_EQ(manager->isSignedIn(), c.signedIn);
        const bool byResetLink
            = c.link == Link::resetCode || c.link == Link::resetCodeTwice || c.link == Link::resetCodeAfterGoogleCancel;
        EXPECT_EQ(manager->isAwaitingPasswordResetCompletion(), c.signedIn && byResetLink);
        EXPECT_EQ(manager->lastErrorMessage(), shown) << "a sign-in that ends leaves the text as it was";
    }
}

TEST_F(CallbackRouterTest, OurTextsFollowTheAssistantLanguage)
{
    auto manager = startedManager(makeClient());
    run(manager->routeIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=abc"))));
    EXPECT_EQ(manager->lastErrorMessage(), QStringLiteral("This link has expired. Request a new one."));
    UserDefaults::standard().setString(
        QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    EXPECT_EQ(manager->lastErrorMessage(), QStringLiteral("Este enlace caducó. Pide uno nuevo."));

    run(manager->sendPasswordReset(email));
    run(manager->routeIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?error=access_denied"))));
    EXPECT_EQ(manager->lastErrorMessage(), QStringLiteral("Este enlace no funcionó. Vuelve a intentarlo desde Pemo."));
}
