/*
 * Checks the hosted auth client against the fixture's fake service, keyring, scheduler and
 * UserDefaults: password sign-in, sign-up, reset, update and sign-out, how refresh failures are
 * judged, token rotation and automatic refresh, keyring failure modes, where storage puts each
 * key, the PKCE browser flow, the factory's checks and a sign-in racing a refresh. Most tests
 * build clients with makeClient, whose default arguments share the fixture keyring, so a fresh
 * client plays a restarted process that finds what an earlier one stored. Elapsed time comes only
 * from scheduler.advance, so token expiry and refresh timing follow exact numbers.
 */
#include "AuthTestFixture.h"
#include "account/PKCE.h"
#include "core/UserDefaults.h"
#include "services/AppBundleConfiguration.h"
#include "support/LogCapture.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

using Event = std::pair<AuthChangeEvent, std::optional<QString>>; // event and the session's access token

// Records each authStateChanged emission as the event plus the access token of the session it
// carried. The connection's context is the client, so it ends with the client, but the lambda
// holds `events` by reference and the vector must outlive every emission.
std::vector<Event> *recordEvents(HostedAuthClient &client, std::vector<Event> &events)
{
    QObject::connect(&client, &HostedAuthClient::authStateChanged, &client,
        [&events](AuthChangeEvent event, const std::optional<AuthSession> &session) {
            // A missing session is recorded as nullopt, which is why sign-out events compare equal
            // to Event(signedOut, std::nullopt).
            events.emplace_back(event, session ? std::optional<QString>(session->accessToken) : std::nullopt);
        });
    return &events;
}

class HostedAuthClientTest : public AuthTestFixture
{
};

// Reads a recorded request body as a JSON object; a body that is not a JSON object gives an empty
// object, whose value() lookups then read as empty strings.
QJsonObject body(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

TEST_F(HostedAuthClientTest, PasswordSignInIsStoredInTheKeyringAndRestoredByAFreshClient)
{
    auto client = makeClient();
    std::vector<Event> events;
    recordEvents(*client, events);

    // A password sign-in against the fake service, which knows the fixture's email and password.
    const auto outcome = run(client->signIn(email, password));
    ASSERT_TRUE(outcome.succeeded()) << outcome.error().localizedDescription().english.toStdString();
    EXPECT_EQ(outcome.value().user.email, email);

    // The last recorded request to /auth/v1/token is the one this sign-in just made.
    const RecordedRequest request = server.requests(QStringLiteral("/auth/v1/token")).last();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("password"));
    EXPECT_EQ(request.header("apikey"), FakeHostedAuthServer::anonKey.toUtf8());
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QLatin1String("email")).toString(), email);
    EXPECT_EQ(body.value(QLatin1String("password")).toString(), password);

    // The session stored in the keyring must hold the same access token the call returned.
    EXPECT_EQ(storedSession().value(QLatin1String("access_token")).toString(), outcome.value().accessToken);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Event(AuthChangeEvent::signedIn, outcome.value().accessToken));

    // A second client with the default arguments reads the same keyring, so loadStoredSession
    // finds what the first client wrote without any network call.
    auto restored = makeClient();
    EXPECT_EQ(run(restored->loadStoredSession()), HostedAuthClient::StoredSessionState::Loaded);
    ASSERT_TRUE(restored->currentSession());
    EXPECT_EQ(restored->currentSession()->accessToken, outcome.value().accessToken);
    EXPECT_EQ(restored->currentSession()->refreshToken, outcome.value().refreshToken);
    EXPECT_EQ(restored->currentSession()->expiresAt, outcome.value().expiresAt);
    EXPECT_EQ(restored->currentSession()->user.email, email);
}

TEST_F(HostedAuthClientTest, ServiceErrorsCarryTheServiceCode)
{
    auto client = makeClient();
    // A wrong password comes back as the service's own code and message, and it leaves neither a
    // session in memory nor an entry in the keyring.
    const auto wrong = run(client->signIn(email, QStringLiteral("nope")));
    ASSERT_FALSE(wrong.succeeded());
    EXPECT_EQ(wrong.error().code, QStringLiteral("invalid_credentials"));
    EXPECT_EQ(wrong.error().message, QStringLiteral("Invalid login credentials"));
    EXPECT_FALSE(client->currentSession());
    EXPECT_FALSE(keyring->items().contains(sessionKey));

    // 5000 characters of service text must come out as a description of at most 300 characters.
    const QString longText(5000, u'x');
    // Makes only the next request to /token fail with status 500, this error code and the long
    // message.
    server.failNext(QStringLiteral("/token"), 500, QStringLiteral("unexpected_failure"), longText);
    const auto failed = run(client->signIn(email, password));
    ASSERT_FALSE(failed.succeeded());
    EXPECT_LE(failed.error().localizedDescription().english.size(), 300);
}

TEST_F(HostedAuthClientTest, SignUpGivesASessionOrAUserAwaitingConfirmation)
{
    auto client = makeClient();
    const auto immediate = run(client->signUp(QStringLiteral("new@example.com"), QStringLiteral("secret-pass")));
    ASSERT_TRUE(immediate.succeeded());
    ASSERT_TRUE(immediate.value().session);
    // A sign-up that returns a session also makes it the client's current session.
    EXPECT_EQ(client->currentSession()->accessToken, immediate.value().session->accessToken);
    // Signed in at once: no confirmation link will come, so no verifier is left waiting for one.
    EXPECT_EQ(body(server.requests(QStringLiteral("/auth/v1/signup")).last())
                  .value(QLatin1String("code_challenge_method"))
                  .toString(),
        QStringLiteral("s256"));
    // The challenge was still sent, but the verifier was dropped once the session arrived at once.
    EXPECT_FALSE(client->hasPendingCodeVerifier());

    // The e-mail link of a sign-up that waits for its confirmation comes back with a code: a verifier waits for it.
    server.setEmailConfirmationRequired(true);
    // A separate keyring, so the session of the first client is not restored into this one.
    auto other = makeClient(std::make_shared<FakeSecretStore>());
    const auto pending = run(other->signUp(QStringLiteral("later@example.com"), QStringLiteral("secret-pass")));
    ASSERT_TRUE(pending.succeeded());
    EXPECT_FALSE(pending.value().session);
    EXPECT_EQ(pending.value().user.email, QStringLiteral("later@example.com"));
    EXPECT_FALSE(other->currentSession());
    // The verifier record sits in UserDefaults under the service name, a dot and the purpose's
    // key; the text before its first '/' is the verifier, and its challenge must equal the one the
    // sign-up sent.
    const auto record = UserDefaults::standard().data(
        service + u'.' + other->codeVerifierStorageKey(HostedAuthClient::CodeVerifierPurpose::signUp));
    ASSERT_TRUE(record);
    EXPECT_EQ(PKCE::codeChallenge(QString::fromUtf8(*record).section(u'/', 0, 0)),
        body(server.requests(QStringLiteral("/auth/v1/signup")).last())
            .value(QLatin1String("code_challenge"))
            .toString());
    // The sign-up verifier is now the newest one still waiting for its link.
    EXPECT_EQ(other->newestPendingCodeVerifier(), HostedAuthClient::CodeVerifierPurpose::signUp);

    // Signing up the same address again is refused with the service code user_already_exists.
    const auto taken = run(other->signUp(QStringLiteral("later@example.com"), QStringLiteral("secret-pass")));
    ASSERT_FALSE(taken.succeeded());
    EXPECT_EQ(taken.error().code, QStringLiteral("user_already_exists"));
}

TEST_F(HostedAuthClientTest, PasswordResetUpdateAndSignOut)
{
    auto client = makeClient();
    std::vector<Event> events;
    recordEvents(*client, events);

    // resetPasswordForEmail yields an optional error, so false means it succeeded; the service saw
    // the email, the redirect and a non-empty challenge.
    EXPECT_FALSE(run(client->resetPasswordForEmail(email, QUrl(QStringLiteral("pemo://auth-callback")))));
    ASSERT_EQ(server.recoveryRequests().size(), 1);
    EXPECT_EQ(server.recoveryRequests()[0].email, email);
    EXPECT_EQ(server.recoveryRequests()[0].redirectTo, QStringLiteral("pemo://auth-callback"));
    EXPECT_FALSE(server.recoveryRequests()[0].codeChallenge.isEmpty());

    // Updating needs a session.
    const auto signedOut = run(client->updatePassword(QStringLiteral("brand new pass")));
    // Without a signed-in session the update fails with the SessionMissing kind.
    ASSERT_FALSE(signedOut.succeeded());
    EXPECT_EQ(signedOut.error().kind, AuthError::Kind::SessionMissing);

    const auto session = run(client->signIn(email, password));
    ASSERT_TRUE(session.succeeded());
    // Handing out the session leaves the client's own copy intact.
    EXPECT_EQ(run(client->session()).value().accessToken, session.value().accessToken);
    EXPECT_EQ(client->currentSession()->accessToken, session.value().accessToken);
    const auto updated = run(client->updatePassword(QStringLiteral("brand new pass")));
    ASSERT_TRUE(updated.succeeded());
    EXPECT_EQ(server.passwordOf(email), QStringLiteral("brand new pass"));
    // The update was sent to /auth/v1/user with the session's access token as a Bearer token.
    EXPECT_EQ(server.requests(QStringLiteral("/auth/v1/user")).last().header("Authorization"),
        "Bearer " + session.value().accessToken.toUtf8());

    // A sign-out with no error sends a local-scope logout, ends the session on the service and
    // clears both memory and keyring.
    EXPECT_FALSE(run(client->signOut()));
    const RecordedRequest logout = server.requests(QStringLiteral("/auth/v1/logout")).last();
    EXPECT_EQ(logout.query.queryItemValue(QStringLiteral("scope")), QStringLiteral("local"));
    EXPECT_FALSE(server.isSessionActive(session.value().refreshToken));
    EXPECT_FALSE(client->currentSession());
    EXPECT_FALSE(keyring->items().contains(sessionKey));

    // The reset and the refused update emitted nothing, so exactly three events remain: sign-in,
    // update and sign-out.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, AuthChangeEvent::signedIn);
    EXPECT_EQ(events[1].first, AuthChangeEvent::userUpdated);
    EXPECT_EQ(events[2], Event(AuthChangeEvent::signedOut, std::nullopt));

    // Without a session there is nothing to end and nothing is sent.
    EXPECT_FALSE(run(client->signOut()));
    // The logout count stays at 1, so the second sign-out sent nothing.
    EXPECT_EQ(server.requests(QStringLiteral("/auth/v1/logout")).size(), 1);
}

TEST_F(HostedAuthClientTest, SignOutEndsTheLocalSessionEvenWhenTheServiceCannotBeReached)
{
    auto online = makeClient();
    ASSERT_TRUE(run(online->signIn(email, password)).succeeded());

    // Same keyring, unreachable address: this client restores the session but cannot tell the
    // service.
    auto offline = makeClient(keyring, unreachableUrl());
    const auto failure = run(offline->signOut());
    // The Network error is reported, yet the local session and the keyring entry are gone all the
    // same.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, AuthError::Kind::Network);
    EXPECT_FALSE(offline->currentSession());
    EXPECT_FALSE(keyring->items().contains(sessionKey));

    // A session the service already forgot is signed out without an error.
    ASSERT_TRUE(run(online->signIn(email, password)).succeeded());
    // The service forgets the session first, and signing out of it still returns no error.
    server.revokeSessionsOf(email);
    EXPECT_FALSE(run(online->signOut()));
    EXPECT_FALSE(online->currentSession());
}

TEST_F(HostedAuthClientTest, RefreshFailuresEndTheSessionOnlyWhenTheServiceRefusesForGood)
{
    struct Case {
        const char *name;
        // Status 0 makes the client with an unreachable address, and no failure is queued on the
        // server.
        int status; // 0: unreachable
        const char *errorCode;
        bool keepsSession;
    };
    const Case cases[] = {
        { "already used", 400, "refresh_token_already_used", false },
        { "not found", 400, "refresh_token_not_found", false },
        { "session expired", 403, "session_expired", false },
        { "session not found", 403, "session_not_found", false },
        { "server error", 503, "unexpected_failure", true },
        { "offline", 0, "", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty keyring so the previous case's session cannot leak in.
        keyring->items().clear();
        auto signer = makeClient();
        const auto signedIn = run(signer->signIn(email, password));
        ASSERT_TRUE(signedIn.succeeded());
        // The session was issued for 3600 s, so after this advance the next client's session() has
        // to refresh.
        scheduler.advance(3600s); // the token has expired

        // A fresh client restores the expired session from the shared keyring.
        auto client = c.status == 0 ? makeClient(keyring, unreachableUrl()) : makeClient();
        std::vector<Event> events;
        recordEvents(*client, events);
        if (c.status != 0) {
            server.failNext(
                QStringLiteral("/token"), c.status, QString::fromLatin1(c.errorCode), QStringLiteral("refused"));
        }
        const auto outcome = run(client->session());
        ASSERT_FALSE(outcome.succeeded());
        // The 400 and 403 refusals count as definitive and end the session; a 503 or no connection
        // keep it and emit no event.
        EXPECT_EQ(outcome.error().isDefinitiveRefreshFailure(), !c.keepsSession);
        EXPECT_EQ(client->currentSession().has_value(), c.keepsSession);
        EXPECT_EQ(keyring->items().contains(sessionKey), c.keepsSession);
        if (c.keepsSession) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], Event(AuthChangeEvent::signedOut, std::nullopt));
        }
    }
}

TEST_F(HostedAuthClientTest, RefreshRotatesTheTokenAndAnOldCopyIsRefusedByReuseDetection)
{
    auto client = makeClient();
    const auto first = run(client->signIn(email, password));
    ASSERT_TRUE(first.succeeded());
    // The keyring bytes before any refresh, still holding the first refresh token.
    const QByteArray staleCopy = keyring->items().value(sessionKey);

    // 3571 s after sign-in leaves 29 s, which is inside the refresh margin, so session() refreshes
    // now.
    scheduler.advance(3600s - 29s); // 29 s left: inside the margin
    std::vector<Event> events;
    recordEvents(*client, events);
    const auto refreshed = run(client->session());
    ASSERT_TRUE(refreshed.succeeded());
    EXPECT_NE(refreshed.value().refreshToken, first.value().refreshToken);
    EXPECT_EQ(storedSession().value(QLatin1String("refresh_token")).toString(), refreshed.value().refreshToken);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Event(AuthChangeEvent::tokenRefreshed, refreshed.value().accessToken));
    // The second call gets the new token without refreshing again; the service saw exactly one
    // refresh.
    EXPECT_EQ(run(client->session()).value().accessToken, refreshed.value().accessToken); // no second refresh
    EXPECT_EQ(server.refreshRequestCount(), 1);

    // Another holder of the old refresh token (another computer, with settings of its own) loses, and so does the
    // whole session on the service.
    UserDefaults::standard().remove(fingerprintKey);
    auto otherKeyring = std::make_shared<FakeSecretStore>();
    // A second holder starts with the stale copy in its own keyring.
    otherKeyring->items().insert(sessionKey, staleCopy);
    auto other = makeClient(otherKeyring);
    const auto reused = run(other->session());
    ASSERT_FALSE(reused.succeeded());
    // Reusing a rotated refresh token is refused with refresh_token_already_used, and the service
    // then ends the session, so the token from the good refresh is dead too.
    EXPECT_EQ(reused.error().code, QStringLiteral("refresh_token_already_used"));
    EXPECT_FALSE(server.isSessionActive(refreshed.value().refreshToken));
}

TEST_F(HostedAuthClientTest, AutomaticRefreshRunsAheadOfExpiryAndRetriesAfterANetworkFailure)
{
    // Built with its third argument set and no keyring or address overrides.
    const auto client = makeClient(nullptr, QUrl(), true);
    LogCapture log;
    const auto first = run(client->signIn(email, password));
    ASSERT_TRUE(first.succeeded());

    // 3569 s in leaves 31 s: no refresh has started yet.
    scheduler.advance(3600s - 31s);
    EXPECT_EQ(server.refreshRequestCount(), 0);
    // The first automatic refresh will get a 502 from the service.
    server.failNext(QStringLiteral("/token"), 502, QStringLiteral("bad_gateway"), QStringLiteral("Bad gateway"));
    // One more second leaves 30 s, which starts the refresh; it fails, is logged, and the old
    // token stays current.
    scheduler.advance(1s);
    // qWaitFor spins the event loop for up to 20 s until the log line appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("session refresh failed")); }, 20000));
    EXPECT_EQ(server.refreshRequestCount(), 1);
    EXPECT_EQ(client->currentSession()->accessToken, first.value().accessToken);

    // Ten seconds later the retry runs and succeeds, bringing the refresh count to 2 and a new
    // access token.
    scheduler.advance(10s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->currentSession() && client->currentSession()->accessToken != first.value().accessToken; },
        5000));
    EXPECT_EQ(server.refreshRequestCount(), 2);
}

TEST_F(HostedAuthClientTest, AnUnreadableKeyringIsNeverTakenForNoSession)
{
    auto signer = makeClient();
    ASSERT_TRUE(run(signer->signIn(email, password)).succeeded());

    // From here every keyring read fails.
    keyring->setMode(FakeSecretStore::Mode::Failing);
    auto client = makeClient();
    LogCapture log;
    // A failed read is reported as ReadFailed rather than as no stored session.
    EXPECT_EQ(run(client->loadStoredSession()), HostedAuthClient::StoredSessionState::ReadFailed);
    const auto outcome = run(client->session());
    ASSERT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.error().kind, AuthError::Kind::StorageUnreadable);
    // No remove was issued, so the saved session survives the failure.
    EXPECT_FALSE(keyring->operations().contains(QStringLiteral("remove ") + sessionKey));
    EXPECT_TRUE(log.contains(QStringLiteral("could not read the saved session")));

    keyring->setMode(FakeSecretStore::Mode::Working);
    // Once the keyring works again the same client reads the session on its next call.
    const auto recovered = run(client->session());
    ASSERT_TRUE(recovered.succeeded());
    EXPECT_EQ(recovered.value().user.email, email);
}

TEST_F(HostedAuthClientTest, WithoutAKeyringTheSessionLivesInMemoryWithAWarning)
{
    // With no keyring at all, loading reports Loaded and the session is kept in memory only.
    keyring->setMode(FakeSecretStore::Mode::Unavailable);
    LogCapture log;
    auto client = makeClient();
    EXPECT_EQ(run(client->loadStoredSession()), HostedAuthClient::StoredSessionState::Loaded);
    ASSERT_TRUE(run(client->signIn(email, password)).succeeded());
    EXPECT_TRUE(keyring->items().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("kept in memory only")));
    // The warning is logged exactly once.
    EXPECT_EQ(log.lines().filter(QStringLiteral("kept in memory only")).size(), 1);

    // Nothing reached a file: a new process (a new storage) starts signed out.
    auto next = makeClient();
    EXPECT_EQ(run(next->loadStoredSession()), HostedAuthClient::StoredSessionState::Loaded);
    EXPECT_FALSE(next->currentSession());
    // Reads the whole settings file; if it cannot be opened, readAll yields an empty string and
    // the checks pass trivially.
    const QString settings = [&] {
        QFile file(UserDefaults::standard().filePath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }();
    // None of the tokens or secrets the fake service handed out may appear in the settings file.
    for (const QString &secret : server.secretsSeen()) {
        EXPECT_FALSE(settings.contains(secret));
    }
}

TEST_F(HostedAuthClientTest, StorageRoutesVerifiersToUserDefaultsAndSerialisesKeyringCalls)
{
    PemoAuthLocalStorage storage(keyring, service, scheduler);
    struct Case {
        QString key;
        bool inUserDefaults;
    };
    // A key ending in -code-verifier goes to UserDefaults; a plain token key or one with
    // code-verifier in the middle goes to the keyring.
    const Case cases[] = {
        { QStringLiteral("tandrel.auth.token-code-verifier"), true },
        { QStringLiteral("tandrel.auth.token"), false },
        { QStringLiteral("a-code-verifier-b"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Keyring calls before the case; the UserDefaults case must not add any (checked at the
        // end of the loop).
        const int keyringCalls = int(keyring->operations().size());
        EXPECT_TRUE(run(storage.store(c.key, "value")).succeeded);
        EXPECT_EQ(UserDefaults::standard().data(service + u'.' + c.key).has_value(), c.inUserDefaults);
        EXPECT_EQ(keyring->items().contains(c.key), !c.inUserDefaults);
        EXPECT_EQ(run(storage.retrieve(c.key)).data, QByteArray("value"));
        EXPECT_TRUE(run(storage.remove(c.key)).succeeded);
        EXPECT_FALSE(run(storage.retrieve(c.key)).data);
        EXPECT_FALSE(UserDefaults::standard().contains(service + u'.' + c.key));
        EXPECT_EQ(int(keyring->operations().size()) == keyringCalls, c.inUserDefaults);
    }
    // A missing key is a successful read with no data, not an error.
    const auto missing = run(storage.retrieve(QStringLiteral("never-code-verifier")));
    EXPECT_TRUE(missing.succeeded);
    EXPECT_FALSE(missing.data);

    // A read issued while a write is still in the keyring waits for it and sees its value.
    const qsizetype before = keyring->operations().size();
    // The keyring now holds each operation until released.
    keyring->setHolding(true);
    std::optional<QByteArray> readBack;
    bool written = false;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> {
        co_await storage.store(sessionKey, "first");
        written = true;
    });
    spawn(&context, [&]() -> QCoro::Task<> {
        const auto retrieved = co_await storage.retrieve(sessionKey);
        readBack = retrieved.data;
    });
    // Waits until the write is held, then runs the scheduler's pending work; only the write
    // reached the keyring, so the read is queued behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->waitingCount() == 1; }, 20000));
    scheduler.runPending();
    EXPECT_EQ(keyring->operations().mid(before), QStringList { QStringLiteral("write ") + sessionKey });
    keyring->setHolding(false);
    // After release the read finishes and returns the value of the write it waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBack.has_value(); }, 20000));
    EXPECT_TRUE(written);
    EXPECT_EQ(*readBack, QByteArray("first"));
}

TEST_F(HostedAuthClientTest, ProviderSignInUsesAnS256ChallengeAndExchangesTheCode)
{
    // The example of the PKCE standard.
    EXPECT_EQ(PKCE::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QString verifier = PKCE::generateCodeVerifier();
    // A generated verifier has 86 characters from the URL-safe alphabet, and two generations
    // differ.
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(verifier).hasMatch());
    EXPECT_NE(verifier, PKCE::generateCodeVerifier());

    auto client = makeClient();
    // Builds the service's authorize URL for the google provider, storing a verifier whose
    // challenge it carries.
    const auto url = run(client->signInWithOAuthURL(
        QStringLiteral("google"), QStringLiteral("email profile"), QUrl(QStringLiteral("pemo://auth-callback"))));
    ASSERT_TRUE(url.succeeded());
    EXPECT_EQ(url.value().path(), QStringLiteral("/auth/v1/authorize"));
    const QUrlQuery query(url.value());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scopes"), QUrl::FullyDecoded), QStringLiteral("email profile"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
        QStringLiteral("pemo://auth-callback"));
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"));

    // A callback carrying an error instead of a code is refused without a request, and its text goes nowhere; the
    // sign-in keeps waiting.
    const qsizetype requests = server.requests().size();
    const auto refused
        = run(client->sessionFromURL(QUrl(QStringLiteral("pemo://"
                                                         "auth-callback#error=access_denied&error_code=otp_expired&"
                                                         "error_description=Email+link+is+invalid+or+has+expired"))));
    ASSERT_FALSE(refused.succeeded());
    // The service's error text must not reach the user-facing description.
    EXPECT_FALSE(refused.error().localizedDescription().english.contains(QStringLiteral("Email link")));
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(client->hasPendingCodeVerifier());

    // The fake service issues a code bound to the challenge from the URL.
    const QString code = server.issueAuthCode(email, challenge);
    const auto session = run(client->sessionFromURL(QUrl(QStringLiteral("pemo://auth-callback?code=") + code)));
    ASSERT_TRUE(session.succeeded()) << session.error().localizedDescription().english.toStdString();
    EXPECT_EQ(client->currentSession()->user.email, email);
    // After a successful exchange the browser sign-in verifier is removed from UserDefaults.
    EXPECT_FALSE(UserDefaults::standard().contains(
        service + u'.' + client->codeVerifierStorageKey(HostedAuthClient::CodeVerifierPurpose::browserSignIn)));

    // A second exchange has no verifier left.
    const auto again = run(client->exchangeCode(
        HostedAuthClient::CodeVerifierPurpose::browserSignIn, server.issueAuthCode(email, challenge)));
    // The verifier is gone, so a second exchange fails locally with InvalidRequest.
    ASSERT_FALSE(again.succeeded());
    EXPECT_EQ(again.error().kind, AuthError::Kind::InvalidRequest);
}

TEST_F(HostedAuthClientTest, FactoryNeedsAnHttpsProjectAndAKey)
{
    struct Case {
        const char *name;
        QVariantMap info;
        bool configured;
    };
    const QString key = QStringLiteral("SupabaseAnonKey");
    const QString url = QStringLiteral("SupabaseURL");
    // Accepted: https, and http only to a loopback address. Refused: a blank URL, a space in the
    // host with port 99999, plain http elsewhere, no scheme, and a missing or whitespace-only key.
    const Case cases[] = {
        { "https", { { url, QStringLiteral("https://project.example.co") }, { key, QStringLiteral("anon") } }, true },
        { "loopback http", { { url, QStringLiteral("http://127.0.0.1:5") }, { key, QStringLiteral("anon") } }, true },
        { "blank url", { { url, QStringLiteral("   ") }, { key, QStringLiteral("anon") } }, false },
        { "unparsable url", { { url, QStringLiteral("https://exa mple.co:99999") }, { key, QStringLiteral("anon") } },
            false },
        { "plain http", { { url, QStringLiteral("http://project.example.co") }, { key, QStringLiteral("anon") } },
            false },
        { "no scheme", { { url, QStringLiteral("project.example.co") }, { key, QStringLiteral("anon") } }, false },
        { "no key", { { url, QStringLiteral("https://project.example.co") } }, false },
        { "blank key", { { url, QStringLiteral("https://project.example.co") }, { key, QStringLiteral(" \n") } },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the whole Info.plist configuration the factory reads.
        environment.setInfoPlist(c.info);
        const auto client = AuthClientFactory::makeAuthClient(keyring, scheduler, network);
        EXPECT_EQ(client != nullptr, c.configured);
        // The panel and push-to-talk ask the same question and must get the same answer.
        EXPECT_EQ(AppBundleConfiguration::isSupabaseConfigured(), c.configured);
        if (client) {
            // A configured client refreshes automatically and stores its session under the
            // fixture's session key.
            EXPECT_TRUE(client->configuration().autoRefreshToken);
            EXPECT_EQ(client->configuration().storageKey, sessionKey);
        }
    }
}

TEST_F(HostedAuthClientTest, ASignInDuringARefreshWins)
{
    auto client = makeClient();
    ASSERT_TRUE(run(client->signIn(email, password)).succeeded());
    // The access token has expired, so session() will refresh.
    scheduler.advance(3600s);

    // The service holds refresh requests; the wait below makes sure one is held before signing in.
    server.setHoldingRefreshes(true);
    std::optional<AuthOutcome<AuthSession>> refreshed;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> { refreshed.emplace(co_await client->session()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldRefreshCount() == 1; }, 20000));
    // The password sign-in completes while the refresh is still held.
    const auto signedIn = run(client->signIn(email, password));
    ASSERT_TRUE(signedIn.succeeded());
    server.releaseHeldRefreshes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.has_value(); }, 20000));

    // The late refresh result does not win: session() returns the sign-in's session, and the
    // client and keyring keep it too.
    ASSERT_TRUE(refreshed->succeeded());
    EXPECT_EQ(refreshed->value().accessToken, signedIn.value().accessToken);
    EXPECT_EQ(client->currentSession()->accessToken, signedIn.value().accessToken);
    EXPECT_EQ(storedSession().value(QLatin1String("access_token")).toString(), signedIn.value().accessToken);
}
