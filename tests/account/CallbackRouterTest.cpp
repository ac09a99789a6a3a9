// Links opened at the callback address reach only the flow that waits for them, against the loopback auth service.
// Any web page can open such a link, so the table plays the waiting flows (a Google sign-in in the browser, a
// password reset e-mail) against links with an error only, with someone else's code, with the real code, arriving
// late, and arriving twice.

#include "AuthTestFixture.h"
#include "account/GoogleAuthenticationFlow.h"
#include "account/PKCE.h"

#include <QUrlQuery>
#include <QUuid>

#include <map>
#include <vector>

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

    // The link the service sends back to a flow's address (its mark included), as the service adds the code.
    static QUrl callbackTo(const QString &redirectTo, const QString &code)
    {
        QUrl url(redirectTo);
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("code"), code);
        url.setQuery(query);
        return url;
    }

    static QString foreignCode() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // A client over a keyring of its own, with no flow of an earlier case still waiting.
    std::shared_ptr<HostedAuthClient> freshClient()
    {
        auto client = makeClient(std::make_shared<FakeSecretStore>());
        for (const Purpose purpose : { Purpose::browserSignIn, Purpose::signUp, Purpose::passwordRecovery }) {
            client->discardCodeVerifier(purpose);
        }
        return client;
    }
};

// The text a web page put into a link: it must never reach the form.
const QString kPageText = QStringLiteral("Your Pemo account is locked. Call 555-0100 now");

enum class Link {
    errorOnly,
    foreignCode, // issued for another verifier's challenge
    googleCode,
    resetCode, // without the reset's mark, as the service sent it before flows were marked
    markedResetCode,
    markedSignUpCode,
    signUpCode, // without the sign-up's mark
    googleCodeAfterCancel,
    markedGoogleCodeAfterCancel,
    googleCodeAfterTimeLimit,
    resetCodeAfterGoogleCancel,
    resetCodeAnHourLater,
    googleCodeTwice,
    resetCodeTwice,
    foreignCodeTwice,
    garbageBurst, // codes of every length and alphabet, then well-formed strangers, from a page that loops
};

enum class Shown { nothing, linkFailed, expired, googleDidNotFinish, tooManyLinks };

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
        // Started before the reset, if any: a sign-up waiting for its confirmation link.
        bool signUpWaiting = false;
        bool signedInBefore = false;
        // Google still waits, but its buttons are free again (an error on the form, or another flow's request ended).
        bool googleButtonsFree = false;
    };
    const Case cases[] = {
        // Google waits in the browser.
        { "google: error only", true, false, Link::errorOnly, Consumer::googleSignIn, Shown::googleDidNotFinish, 0,
            false, true, true, false, false, false, true },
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
        { "google: a burst of garbage", true, false, Link::garbageBurst, Consumer::none, Shown::tooManyLinks,
            AuthManager::maximumExchangesPerFlowPerMinute, false, true, true, false, false, false, true },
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
        { "reset: a burst of garbage", false, true, Link::garbageBurst, Consumer::none, Shown::tooManyLinks,
            AuthManager::maximumExchangesPerFlowPerMinute, false, false, false, true },
        // "Forgot password?", then Google: each keeps its own verifier.
        { "both: error only", true, true, Link::errorOnly, Consumer::googleSignIn, Shown::googleDidNotFinish, 0, false,
            true, true, true, false, false, true },
        { "both: foreign code", true, true, Link::foreignCode, Consumer::googleSignIn, Shown::linkFailed, 1, false,
            true, true, true, false, false, true },
        { "both: google's code", true, true, Link::googleCode, Consumer::googleSignIn, Shown::nothing, 1, true, false,
            false, false },
        { "both: the reset's link", true, true, Link::markedResetCode, Consumer::callbackHandler, Shown::nothing, 1,
            true, false, false, false },
        { "both: the reset's code without its mark goes to Google and is refused", true, true, Link::resetCode,
            Consumer::googleSignIn, Shown::linkFailed, 1, false, true, true, true, false, false, true },
        { "both: the reset's code after Google was cancelled", true, true, Link::resetCodeAfterGoogleCancel,
            Consumer::callbackHandler, Shown::nothing, 1, true, false, false, false },
        { "both: google's code after cancel", true, true, Link::googleCodeAfterCancel, Consumer::callbackHandler,
            Shown::linkFailed, 1, false, false, false, true },
        { "both: google's link after cancel", true, true, Link::markedGoogleCodeAfterCancel, Consumer::expiredLink,
            Shown::expired, 0, false, false, false, true },
        { "both: google's code twice", true, true, Link::googleCodeTwice, Consumer::googleSignIn, Shown::nothing, 1,
            true, false, false, false },
        // A sign-up waits for its confirmation, then "Forgot password?".
        { "sign-up, reset: the sign-up's link", false, true, Link::markedSignUpCode, Consumer::callbackHandler,
            Shown::nothing, 1, true, false, false, false, true },
        { "sign-up, reset: the sign-up's code without its mark goes to the reset", false, true, Link::signUpCode,
            Consumer::callbackHandler, Shown::linkFailed, 1, false, false, false, true, true },
        // Nothing waits.
        { "none: error only", false, false, Link::errorOnly, Consumer::expiredLink, Shown::expired, 0, false, false,
            false, false },
        { "none: a code twice", false, false, Link::foreignCodeTwice, Consumer::expiredLink, Shown::expired, 0, false,
            false, false, false },
        { "signed in, none: error only", false, false, Link::errorOnly, Consumer::none, Shown::nothing, 0, true, false,
            false, false, false, true },
        { "signed in, none: a code", false, false, Link::foreignCode, Consumer::none, Shown::nothing, 0, true, false,
            false, false, false, true },
    };
    int caseNumber = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto client = freshClient();
        auto manager = startedManager(client);
        if (c.signedInBefore) {
            run(manager->signIn(email, password));
            ASSERT_TRUE(manager->isSignedIn());
        }

        const QString newcomer = QStringLiteral("new%1@example.com").arg(++caseNumber);
        if (c.signUpWaiting) {
            server.setEmailConfirmationRequired(true);
            run(manager->signUp(newcomer, password));
            server.setEmailConfirmationRequired(false);
        }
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

        QList<QUrl> urls;
        int deliveries = 1;
        switch (c.link) {
        case Link::errorOnly:
            urls = { QUrl(QStringLiteral("pemo://auth-callback#error=server_error&error_description=")
                + QString(kPageText).replace(u' ', u'+')) };
            break;
        case Link::foreignCodeTwice:
            deliveries = 2;
            [[fallthrough]];
        case Link::foreignCode:
            urls = { linkWithCode(PKCE::codeChallenge(PKCE::generateCodeVerifier())) };
            break;
        case Link::googleCodeTwice:
            deliveries = 2;
            [[fallthrough]];
        case Link::googleCode:
            urls = { linkWithCode(googleChallenge) };
            break;
        case Link::resetCodeTwice:
            deliveries = 2;
            [[fallthrough]];
        case Link::resetCode:
            urls = { linkWithCode(resetChallenge) };
            break;
        case Link::markedResetCode:
            urls = { callbackTo(
                server.recoveryRequests().last().redirectTo, server.issueAuthCode(email, resetChallenge)) };
            break;
        case Link::markedSignUpCode:
        case Link::signUpCode: {
            const auto request = server.signUpRequests().last();
            const QString code = server.issueAuthCode(newcomer, request.codeChallenge);
            urls = { c.link == Link::signUpCode ? QUrl(QStringLiteral("pemo://auth-callback?code=") + code)
                                                : callbackTo(request.redirectTo, code) };
            break;
        }
        case Link::googleCodeAfterCancel:
            manager->cancelGoogleAuthentication();
            urls = { linkWithCode(googleChallenge) };
            break;
        case Link::markedGoogleCodeAfterCancel:
            manager->cancelGoogleAuthentication();
            urls = { callbackTo(
                QUrlQuery(browser->started.last()).queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
                server.issueAuthCode(email, googleChallenge)) };
            break;
        case Link::googleCodeAfterTimeLimit:
            scheduler.advance(GoogleAuthenticationFlow::timeLimit);
            urls = { linkWithCode(googleChallenge) };
            break;
        case Link::resetCodeAfterGoogleCancel:
            manager->cancelGoogleAuthentication();
            urls = { linkWithCode(resetChallenge) };
            break;
        case Link::resetCodeAnHourLater:
            scheduler.advance(HostedAuthClient::emailLinkVerifierLifetime);
            urls = { linkWithCode(resetChallenge) };
            break;
        case Link::garbageBurst:
            for (const QString &code : { QStringLiteral("x"), QString(5000, u'a'), QStringLiteral("../../etc/passwd"),
                     QStringLiteral("zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"), QUuid::createUuid().toString(),
                     QUuid::createUuid().toString(QUuid::Id128) }) {
                urls.append(QUrl(
                    QStringLiteral("pemo://auth-callback?code=") + QString::fromLatin1(QUrl::toPercentEncoding(code))));
            }
            for (int i = 0; i < 10; ++i) {
                urls.append(linkWithCode(PKCE::codeChallenge(PKCE::generateCodeVerifier())));
            }
            break;
        }
        EXPECT_EQ(manager->incomingURLConsumer(urls.first()), c.consumer);
        for (const QUrl &url : std::as_const(urls)) {
            for (int i = 0; i < deliveries; ++i) {
                run(manager->routeIncomingURL(url));
            }
        }
        if (deliveries == 2 && c.exchanges > 0) {
            EXPECT_EQ(manager->incomingURLConsumer(urls.first()), Consumer::none) << "a copy of a link acted on";
        }

        const std::optional<QString> shown = c.shown == Shown::nothing ? std::nullopt
            : c.shown == Shown::linkFailed   ? std::optional(AuthManager::linkFailedMessage.english)
            : c.shown == Shown::expired      ? std::optional(AuthManager::expiredLinkMessage.english)
            : c.shown == Shown::tooManyLinks ? std::optional(AuthManager::tooManyLinksMessage.english)
                                             : std::optional(AuthManager::googleDidNotFinishMessage.english);
        EXPECT_EQ(manager->lastErrorMessage(), shown);
        EXPECT_EQ(codeExchanges() - exchangesBefore, c.exchanges);
        EXPECT_EQ(manager->isAwaitingGoogleSignIn(), c.googleStillWaiting);
        if (c.googleStillWaiting) {
            EXPECT_EQ(manager->isPerformingAuthenticationRequest(), !c.googleButtonsFree);
        }
        EXPECT_EQ(client->hasPendingCodeVerifier(Purpose::browserSignIn), c.googleVerifierStored);
        EXPECT_EQ(client->hasPendingCodeVerifier(Purpose::passwordRecovery), c.resetVerifierStored);
        if (c.signUpWaiting) {
            EXPECT_EQ(client->hasPendingCodeVerifier(Purpose::signUp), !c.signedIn);
        }
        if (google) {
            if (manager->isAwaitingGoogleSignIn()) {
                manager->cancelGoogleAuthentication();
            }
            run(std::move(*google));
        }
        EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
        EXPECT_EQ(manager->isSignedIn(), c.signedIn);
        EXPECT_EQ(manager->currentUserEmail(),
            c.signedIn ? std::optional(c.link == Link::markedSignUpCode ? newcomer : email) : std::nullopt);
        const bool byResetLink = c.link == Link::resetCode || c.link == Link::resetCodeTwice
            || c.link == Link::resetCodeAfterGoogleCancel || c.link == Link::markedResetCode;
        EXPECT_EQ(manager->isAwaitingPasswordResetCompletion(), c.signedIn && byResetLink);
        EXPECT_EQ(manager->lastErrorMessage(), c.googleStillWaiting ? std::nullopt : shown)
            << "a sign-in that ends leaves the text as it was; a cancelled one leaves none";
    }
}

TEST_F(CallbackRouterTest, ARefusalAtTheProviderIsToldAtOnceAndANewAttemptReplacesTheWaitingOne)
{
    auto manager = startedManager(makeClient());
    auto first = manager->signInWithGoogle();
    ASSERT_TRUE(manager->isPerformingAuthenticationRequest());
    const QUrl firstPage = browser->started.last();

    // The user pressed "Cancel" at the provider: the browser comes back with only an error.
    run(manager->routeIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?flow=google&error=access_denied"))));
    EXPECT_EQ(manager->lastErrorMessage(), AuthManager::googleDidNotFinishMessage.english);
    EXPECT_FALSE(manager->isPerformingAuthenticationRequest()) << "Continue with Google can be pressed again";
    EXPECT_TRUE(manager->isAwaitingGoogleSignIn()) << "Cancel stays";

    auto second = manager->signInWithGoogle();
    ASSERT_EQ(browser->started.size(), 2);
    run(std::move(first));
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
    EXPECT_TRUE(manager->isAwaitingGoogleSignIn());

    // The first attempt's code finds nothing of its own waiting; the second's signs in.
    const auto codeFor = [&](const QUrl &page) {
        return callbackTo(QUrlQuery(page).queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
            server.issueAuthCode(email, QUrlQuery(page).queryItemValue(QStringLiteral("code_challenge"))));
    };
    run(manager->routeIncomingURL(codeFor(firstPage)));
    EXPECT_FALSE(manager->isSignedIn());
    run(manager->routeIncomingURL(codeFor(browser->started.last())));
    run(std::move(second));
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_FALSE(manager->isAwaitingGoogleSignIn());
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

namespace {

enum class Flow { google, signUp, reset, password, instantSignUp };

// Starts flows as the user does, and gives the link the service sends back to each with a code for its account.
// A sign-up creates a new account each time; a password sign-in, and a sign-up the service needs no confirmation
// for, sign in at once and have no link.
class FlowStarter
{
public:
    static inline const QString googleAccount = QStringLiteral("google.user@example.com");

    FlowStarter(AuthManager &manager, FakeHostedAuthServer &server, FakeWebAuthenticationSession::Log &browser,
        QString email, QString password)
        : m_manager(manager)
        , m_server(server)
        , m_browser(browser)
        , m_email(std::move(email))
        , m_password(std::move(password))
    {
        if (!m_server.passwordOf(googleAccount)) {
            m_server.addUser(googleAccount, m_password);
        }
    }

    struct Started {
        QUrl link;
        QString account;
    };

    Started start(Flow flow)
    {
        switch (flow) {
        case Flow::google: {
            m_google.push_back(m_manager.signInWithGoogle());
            const QUrl page = m_browser.started.last();
            return { callbackTo(QUrlQuery(page).queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
                         m_server.issueAuthCode(
                             googleAccount, QUrlQuery(page).queryItemValue(QStringLiteral("code_challenge")))),
                googleAccount };
        }
        case Flow::signUp: {
            const QString newcomer = newAccount();
            m_server.setEmailConfirmationRequired(true);
            QCoro::waitFor(m_manager.signUp(newcomer, m_password));
            m_server.setEmailConfirmationRequired(false);
            const auto request = m_server.signUpRequests().last();
            return { callbackTo(request.redirectTo, m_server.issueAuthCode(newcomer, request.codeChallenge)),
                newcomer };
        }
        case Flow::reset: {
            QCoro::waitFor(m_manager.sendPasswordReset(m_email));
            const auto request = m_server.recoveryRequests().last();
            return { callbackTo(request.redirectTo, m_server.issueAuthCode(m_email, request.codeChallenge)), m_email };
        }
        case Flow::password:
            QCoro::waitFor(m_manager.signIn(m_email, m_password));
            return { QUrl(), m_email };
        case Flow::instantSignUp: {
            const QString newcomer = newAccount();
            QCoro::waitFor(m_manager.signUp(newcomer, m_password));
            return { QUrl(), newcomer };
        }
        }
        return {};
    }

    // Each of `flows`, in that order.
    std::map<Flow, Started> start(const std::vector<Flow> &flows)
    {
        std::map<Flow, Started> started;
        for (const Flow flow : flows) {
            started[flow] = start(flow);
        }
        return started;
    }

    // Lets a Google sign-in still waiting end (given up), and the tasks of every one started finish.
    void finish()
    {
        if (m_manager.isAwaitingGoogleSignIn()) {
            m_manager.cancelGoogleAuthentication();
        }
        for (QCoro::Task<void> &google : m_google) {
            QCoro::waitFor(std::move(google));
        }
        m_google.clear();
    }

private:
    // An address no account of the fake service has yet.
    static QString newAccount()
    {
        static int accounts = 0;
        return QStringLiteral("newcomer%1@example.com").arg(++accounts);
    }

    static QUrl callbackTo(const QString &redirectTo, const QString &code)
    {
        QUrl url(redirectTo);
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("code"), code);
        url.setQuery(query);
        return url;
    }

    AuthManager &m_manager;
    FakeHostedAuthServer &m_server;
    FakeWebAuthenticationSession::Log &m_browser;
    QString m_email;
    QString m_password;
    std::vector<QCoro::Task<void>> m_google;
};

} // namespace

// A page that floods the callback address with codes of the service's form uses up the waiting flow's allowance for
// the minute, and the user's own link that comes next is not sent: the form says so, in the assistant's language.
// The user then gets in by a new attempt, which has an allowance of its own (even when the page floods it as well,
// a minute later), or by the same link a minute later.
TEST_F(CallbackRouterTest, ALinkTheFloodKeptOutIsToldAndTheUsersNextAttemptGetsIn)
{
    enum class Then { newAttempt, newAttemptFloodedToo, sameLinkAMinuteLater };
    struct Row {
        const char *name;
        Flow flow;
        Then then;
        const char *language;
    };
    const Row rows[] = {
        { "google, then Continue with Google again", Flow::google, Then::newAttempt, "english" },
        { "google, in Spanish", Flow::google, Then::newAttempt, "latin_american_spanish" },
        { "google, the new attempt flooded too", Flow::google, Then::newAttemptFloodedToo, "english" },
        { "google, the same link a minute later", Flow::google, Then::sameLinkAMinuteLater, "english" },
        { "reset, then a new reset e-mail", Flow::reset, Then::newAttempt, "latin_american_spanish" },
        { "reset, the same link a minute later", Flow::reset, Then::sameLinkAMinuteLater, "english" },
        { "sign-up, then a new sign-up", Flow::signUp, Then::newAttempt, "english" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UserDefaults::standard().setString(
            QStringLiteral("selectedAssistantLanguageOption"), QString::fromLatin1(row.language));
        const QString told = QByteArray(row.language) == "english" ? AuthManager::tooManyLinksMessage.english
                                                                   : AuthManager::tooManyLinksMessage.spanish;
        auto client = freshClient();
        auto manager = startedManager(client);
        FlowStarter flows(*manager, server, *browser, email, password);
        const auto flood = [&] {
            for (int i = 0; i < 100; ++i) {
                run(manager->routeIncomingURL(linkWithCode(PKCE::codeChallenge(PKCE::generateCodeVerifier()))));
            }
        };

        const FlowStarter::Started own = flows.start(row.flow);
        const int exchangesBefore = codeExchanges();
        flood();
        EXPECT_EQ(codeExchanges() - exchangesBefore, AuthManager::maximumExchangesPerFlowPerMinute);
        scheduler.advance(std::chrono::seconds(20));
        EXPECT_EQ(manager->incomingURLConsumer(own.link), Consumer::overAllowance);
        run(manager->routeIncomingURL(own.link));
        EXPECT_FALSE(manager->isSignedIn());
        EXPECT_EQ(codeExchanges() - exchangesBefore, AuthManager::maximumExchangesPerFlowPerMinute);
        EXPECT_EQ(manager->lastErrorMessage(), told);
        if (row.flow == Flow::google) {
            EXPECT_TRUE(manager->isAwaitingGoogleSignIn()) << "the sign-in still waits";
            EXPECT_FALSE(manager->isPerformingAuthenticationRequest()) << "Continue with Google can be pressed again";
        }

        FlowStarter::Started next = own;
        switch (row.then) {
        case Then::newAttempt:
            next = flows.start(row.flow);
            EXPECT_NE(manager->lastErrorMessage(), told) << "a new attempt starts afresh";
            break;
        case Then::newAttemptFloodedToo:
            next = flows.start(row.flow);
            flood();
            run(manager->routeIncomingURL(next.link));
            EXPECT_FALSE(manager->isSignedIn());
            EXPECT_EQ(manager->lastErrorMessage(), told) << "told again";
            scheduler.advance(std::chrono::minutes(1));
            break;
        case Then::sameLinkAMinuteLater:
            scheduler.advance(std::chrono::seconds(40));
            break;
        }
        const int exchangesBeforeOwn = codeExchanges();
        run(manager->routeIncomingURL(next.link));
        flows.finish();
        EXPECT_EQ(codeExchanges() - exchangesBeforeOwn, 1);
        EXPECT_TRUE(manager->isSignedIn());
        EXPECT_EQ(manager->currentUserEmail(), next.account);
        EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
        EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
    }
}

// Once a flow signs the user in, every other flow still waiting ends: its verifier goes, the form no longer shows a
// sign-in waiting in the browser, and its link, arriving afterwards, finds nothing waiting and changes nothing.
TEST_F(CallbackRouterTest, OnceAFlowSignsInTheOthersEndAndTheirLateLinksChangeNothing)
{
    struct Row {
        const char *name;
        std::vector<Flow> started; // in this order
        Flow signsIn;
        Flow late;
    };
    const Row rows[] = {
        { "sign-up, then Google: the confirmation signs in", { Flow::signUp, Flow::google }, Flow::signUp,
            Flow::google },
        { "Google, then sign-up: Google signs in", { Flow::google, Flow::signUp }, Flow::google, Flow::signUp },
        { "reset, then Google: Google signs in", { Flow::reset, Flow::google }, Flow::google, Flow::reset },
        { "Google, then reset: the reset link signs in", { Flow::google, Flow::reset }, Flow::reset, Flow::google },
        { "sign-up, then reset: the reset link signs in", { Flow::signUp, Flow::reset }, Flow::reset, Flow::signUp },
        { "Google waits, the password signs in", { Flow::google, Flow::password }, Flow::password, Flow::google },
        { "a sign-up waits, the password signs in", { Flow::signUp, Flow::password }, Flow::password, Flow::signUp },
        { "Google waits, a sign-up signs in at once", { Flow::google, Flow::instantSignUp }, Flow::instantSignUp,
            Flow::google },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto client = freshClient();
        auto manager = startedManager(client);
        FlowStarter flows(*manager, server, *browser, email, password);
        std::map<Flow, FlowStarter::Started> started = flows.start(row.started);
        if (!started[row.signsIn].link.isEmpty()) {
            run(manager->routeIncomingURL(started[row.signsIn].link));
        }
        ASSERT_TRUE(manager->isSignedIn());
        const std::optional<QString> account = started[row.signsIn].account;
        EXPECT_EQ(manager->currentUserEmail(), account);
        EXPECT_FALSE(manager->isAwaitingGoogleSignIn());
        EXPECT_FALSE(client->hasPendingCodeVerifier()) << "no flow waits any more";

        const int exchangesBefore = codeExchanges();
        const QUrl late = started[row.late].link;
        EXPECT_EQ(manager->incomingURLConsumer(late), Consumer::none);
        run(manager->routeIncomingURL(late));
        flows.finish();
        EXPECT_EQ(codeExchanges(), exchangesBefore) << "its code is not sent";
        EXPECT_TRUE(manager->isSignedIn());
        EXPECT_EQ(manager->currentUserEmail(), account);
        EXPECT_EQ(manager->isAwaitingPasswordResetCompletion(), row.signsIn == Flow::reset);
        EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
        EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
    }
}

namespace {

// A request to the service, followed until its task has finished.
struct Tracked {
    bool isPasswordSignIn = false; // else a link's code exchange, or a request the service does not hold
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    QCoro::Task<void> task;
};

Tracked track(QCoro::Task<void> task, bool isPasswordSignIn = false)
{
    Tracked tracked;
    tracked.isPasswordSignIn = isPasswordSignIn;
    const auto following = [](QCoro::Task<void> followed, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await std::move(followed);
        *done = true;
    };
    tracked.task = following(std::move(task), tracked.done);
    return tracked;
}

// The same link with another code in it.
QUrl withCode(QUrl url, const QString &code)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("code"), code);
    url.setQuery(query);
    return url;
}

// What comes while the first request is under way.
enum class During {
    linkOf, // the link of another flow the user started
    copyOfTheLink, // the desktop hands the first link over twice
    anotherCodeOfItsFlow, // a second code for the first link's flow, for another account
    passwordSignIn, // Return in the password input
    instantSignUp, // Return in the create-account form, for an address the service signs in at once
    resetRequest, // "Forgot password?", whose link would sign in later
};

} // namespace

// A sign-up's confirmation link and Google's callback can come back within one round trip of the service. Requests
// that can sign the user in go one at a time: what comes while one is under way waits for it; when that one signs
// in, what waited is not sent, and the form names the account signed in; when it fails, what waited goes on. The
// service answers one request at a time here, each applied before the next answer is given.
TEST_F(CallbackRouterTest, ASignInThatComesWhileAnotherIsUnderWayWaitsAndIsNotUsedOnceThatOneSignsIn)
{
    struct Row {
        const char *name;
        std::vector<Flow> started;
        Flow first; // whose request goes first: its link, or (Flow::password) a password sign-in
        bool firstSucceeds; // false: the link's code is one the service refuses, or the password is wrong
        During during;
        Flow signsIn; // whose account is signed in at the end
        int exchanges; // code exchanges the service saw
        bool told; // the form says which account is signed in
        const char *language = "english";
        std::optional<Flow> second = std::nullopt; // During::linkOf
    };
    const Row rows[] = {
        { "the sign-up's link, then Google's", { Flow::signUp, Flow::google }, Flow::signUp, true, During::linkOf,
            Flow::signUp, 1, true, "english", Flow::google },
        { "Google's link, then the sign-up's, in Spanish", { Flow::signUp, Flow::google }, Flow::google, true,
            During::linkOf, Flow::google, 1, true, "latin_american_spanish", Flow::signUp },
        { "Google's link refused, then the sign-up's goes on", { Flow::signUp, Flow::google }, Flow::google, false,
            During::linkOf, Flow::signUp, 2, false, "english", Flow::signUp },
        { "Google's link, then a reset link", { Flow::reset, Flow::google }, Flow::google, true, During::linkOf,
            Flow::google, 1, true, "english", Flow::reset },
        { "a reset link, then Google's", { Flow::reset, Flow::google }, Flow::reset, true, During::linkOf, Flow::reset,
            1, true, "english", Flow::google },
        { "Google's link twice", { Flow::google }, Flow::google, true, During::copyOfTheLink, Flow::google, 1, false },
        { "Google's link, then another code of Google's", { Flow::google }, Flow::google, true,
            During::anotherCodeOfItsFlow, Flow::google, 1, true },
        { "a reset link refused, then another code of the reset's goes on", { Flow::reset }, Flow::reset, false,
            During::anotherCodeOfItsFlow, Flow::reset, 2, false },
        { "the sign-up's link, then a password sign-in", { Flow::signUp }, Flow::signUp, true, During::passwordSignIn,
            Flow::signUp, 1, true },
        { "Google's link, then a sign-up", { Flow::google }, Flow::google, true, During::instantSignUp, Flow::google, 1,
            true },
        { "Google's link, then Forgot password?", { Flow::google }, Flow::google, true, During::resetRequest,
            Flow::google, 1, true },
        { "a password sign-in, then Google's link", { Flow::google }, Flow::password, true, During::linkOf,
            Flow::password, 0, true, "english", Flow::google },
        { "a wrong password, then Google's link goes on", { Flow::google }, Flow::password, false, During::linkOf,
            Flow::google, 1, false, "english", Flow::google },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UserDefaults::standard().setString(
            QStringLiteral("selectedAssistantLanguageOption"), QString::fromLatin1(row.language));
        auto client = freshClient();
        auto manager = startedManager(client);
        FlowStarter flows(*manager, server, *browser, email, password);
        std::map<Flow, FlowStarter::Started> started = flows.start(row.started);
        started[Flow::password] = { QUrl(), email };
        manager->clearMessages();
        const int exchangesBefore = codeExchanges();
        const int passwordSignInsBefore = server.tokenRequestCount(QStringLiteral("password"));
        const qsizetype signUpsBefore = server.signUpRequests().size();
        const qsizetype resetsBefore = server.recoveryRequests().size();

        server.setHoldingCodeExchanges(true);
        server.setHoldingSignIns(true);
        std::vector<Tracked> requests;
        const QUrl firstLink = started[row.first].link;
        if (row.first == Flow::password) {
            requests.push_back(
                track(manager->signIn(email, row.firstSucceeds ? password : QStringLiteral("wrong")), true));
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldSignInCount() == 1; }, 10000));
        } else {
            requests.push_back(
                track(manager->routeIncomingURL(row.firstSucceeds ? firstLink : withCode(firstLink, foreignCode()))));
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCodeExchangeCount() == 1; }, 10000));
        }
        std::optional<FlowStarter::Started> another; // the second code of the first link's flow
        switch (row.during) {
        case During::linkOf:
            requests.push_back(track(manager->routeIncomingURL(started[*row.second].link)));
            break;
        case During::copyOfTheLink:
            requests.push_back(track(manager->routeIncomingURL(firstLink)));
            break;
        case During::anotherCodeOfItsFlow: {
            const QString other = QStringLiteral("other@example.com");
            if (!server.passwordOf(other)) {
                server.addUser(other, password);
            }
            const QString challenge = row.first == Flow::google
                ? QUrlQuery(browser->started.last()).queryItemValue(QStringLiteral("code_challenge"))
                : server.recoveryRequests().last().codeChallenge;
            another = FlowStarter::Started { withCode(firstLink, server.issueAuthCode(other, challenge)), other };
            requests.push_back(track(manager->routeIncomingURL(another->link)));
            break;
        }
        case During::passwordSignIn:
            requests.push_back(track(manager->signIn(email, password), true));
            break;
        case During::instantSignUp:
            requests.push_back(track(manager->signUp(
                QStringLiteral("instant%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128)), password)));
            break;
        case During::resetRequest:
            requests.push_back(track(manager->sendPasswordReset(email)));
            break;
        }
        // The service answers what it holds one request at a time, in the order the requests came.
        for (const Tracked &request : requests) {
            const auto held = [&] {
                return request.isPasswordSignIn ? server.heldSignInCount() : server.heldCodeExchangeCount();
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return *request.done || held() > 0; }, 10000));
            if (!*request.done) {
                if (request.isPasswordSignIn) {
                    server.releaseHeldSignIns();
                    server.setHoldingSignIns(true);
                } else {
                    server.releaseHeldCodeExchanges(1);
                }
                ASSERT_TRUE(QTest::qWaitFor([&] { return *request.done; }, 10000));
            }
        }
        server.setHoldingCodeExchanges(false);
        server.setHoldingSignIns(false);
        EXPECT_FALSE(manager->isAwaitingGoogleSignIn());
        flows.finish();

        const QString account = another && !row.firstSucceeds ? another->account : started[row.signsIn].account;
        EXPECT_TRUE(manager->isSignedIn());
        EXPECT_EQ(manager->currentUserEmail(), account);
        EXPECT_EQ(codeExchanges() - exchangesBefore, row.exchanges);
        EXPECT_EQ(server.tokenRequestCount(QStringLiteral("password")) - passwordSignInsBefore,
            row.first == Flow::password ? 1 : 0);
        EXPECT_EQ(server.signUpRequests().size(), signUpsBefore) << "a sign-up that waited is not sent";
        EXPECT_EQ(server.recoveryRequests().size(), resetsBefore) << "a reset e-mail asked for meanwhile is not sent";
        EXPECT_FALSE(client->hasPendingCodeVerifier()) << "no flow waits any more";
        EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
        EXPECT_EQ(manager->isAwaitingPasswordResetCompletion(), row.signsIn == Flow::reset);
        const LocalizedText told = AuthManager::signedInMeanwhileMessage(account);
        EXPECT_EQ(manager->signedInMeanwhileNotice(),
            row.told ? std::optional(QByteArray(row.language) == "english" ? told.english : told.spanish)
                     : std::nullopt);
        EXPECT_EQ(manager->informationalMessage(), std::nullopt);
        EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
    }
}

// "Continue with Google" pressed again while the first sign-in's code is being exchanged: the first signs in, and the
// second sign-in ends with it, so that its callback cannot switch the account afterwards.
TEST_F(CallbackRouterTest, ANewGoogleSignInStartedWhileTheFirstsCodeIsExchangedEndsWhenTheFirstSignsIn)
{
    auto client = freshClient();
    auto manager = startedManager(client);
    FlowStarter flows(*manager, server, *browser, email, password);
    const FlowStarter::Started first = flows.start(Flow::google);
    server.setHoldingCodeExchanges(true);
    Tracked exchange = track(manager->routeIncomingURL(first.link));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCodeExchangeCount() == 1; }, 10000));

    const FlowStarter::Started second = flows.start(Flow::google);
    EXPECT_TRUE(manager->isAwaitingGoogleSignIn());
    server.releaseHeldCodeExchanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *exchange.done; }, 10000));
    server.setHoldingCodeExchanges(false);
    EXPECT_EQ(manager->currentUserEmail(), first.account);
    EXPECT_FALSE(manager->isAwaitingGoogleSignIn()) << "the second sign-in ended";
    EXPECT_FALSE(client->hasPendingCodeVerifier());
    EXPECT_FALSE(manager->isPerformingAuthenticationRequest());

    const int exchangesBefore = codeExchanges();
    run(manager->routeIncomingURL(second.link));
    flows.finish();
    EXPECT_EQ(codeExchanges(), exchangesBefore) << "its code is not sent";
    EXPECT_EQ(manager->currentUserEmail(), first.account);
    EXPECT_FALSE(manager->isPerformingAuthenticationRequest());
}

// Pemo quits while a link waits for the sign-in under way: the link gives up with the manager and is never sent.
TEST_F(CallbackRouterTest, ALinkThatWaitsForTheSignInUnderWayGoesWithTheManager)
{
    auto client = freshClient();
    auto manager = startedManager(client);
    QUrl signUpLink;
    QUrl googleLink;
    {
        // The Google sign-in's task runs on by itself and ends once the manager has gone.
        FlowStarter flows(*manager, server, *browser, email, password);
        signUpLink = flows.start(Flow::signUp).link;
        googleLink = flows.start(Flow::google).link;
    }
    server.setHoldingCodeExchanges(true);
    Tracked signUp = track(manager->routeIncomingURL(signUpLink));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCodeExchangeCount() == 1; }, 10000));
    Tracked waiting = track(manager->routeIncomingURL(googleLink));

    manager->cancelGoogleAuthentication();
    manager.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *waiting.done; }, 10000)) << "the waiting link's task ends";
    server.releaseHeldCodeExchanges();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *signUp.done; }, 10000));
    server.setHoldingCodeExchanges(false);
    EXPECT_EQ(codeExchanges(), 1) << "the waiting link was not sent";
}
