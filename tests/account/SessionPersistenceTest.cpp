// Where the session lives between launches and how it is kept fresh, when the keyring or the clock misbehave:
// keyring failures on write and removal, a keyring that does not answer, a clock that disagrees with the
// service's, a service that gives tokens a very short life, and start() called twice.

#include "AuthTestFixture.h"
#include "support/FileObstacles.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

class SessionPersistenceTest : public AuthTestFixture
{
protected:
    QString storedRefreshToken() { return storedSession().value(QLatin1String("refresh_token")).toString(); }
    int keyringWrites() const { return int(keyring->operations().filter(QStringLiteral("write ")).size()); }
};

} // namespace

TEST_F(SessionPersistenceTest, ASignOutTheKeyringRefusesIsShownAndNeverUndoneByARestart)
{
    auto manager = startedManager(makeClient());
    run(manager->signIn(email, password));
    ASSERT_TRUE(manager->isSignedIn());

    keyring->setMode(FakeSecretStore::Mode::Failing);
    run(manager->signOut());
    EXPECT_FALSE(manager->isSignedIn());
    ASSERT_TRUE(manager->lastErrorMessage());
    EXPECT_TRUE(manager->lastErrorMessage()->contains(QStringLiteral("keyring")))
        << manager->lastErrorMessage()->toStdString();
    EXPECT_TRUE(keyring->items().contains(sessionKey)) << "the keyring kept it";

    // The next launch finds the session in the keyring and leaves it alone, and deletes it now that it can.
    keyring->setMode(FakeSecretStore::Mode::Working);
    const int refreshes = server.refreshRequestCount();
    auto restarted = startedManager(makeClient());
    EXPECT_FALSE(restarted->isSignedIn());
    EXPECT_EQ(run(restarted->accessToken()), std::nullopt);
    EXPECT_EQ(server.refreshRequestCount(), refreshes);
    EXPECT_FALSE(keyring->items().contains(sessionKey));

    // A later sign-in is kept again.
    run(restarted->signIn(email, password));
    auto again = startedManager(makeClient());
    EXPECT_TRUE(again->isSignedIn());
}

TEST_F(SessionPersistenceTest, ARotatedSessionTheKeyringRefusesIsRetriedThenKeptInMemoryWithAWarning)
{
    for (const bool keyringRecovers : { true, false }) {
        SCOPED_TRACE(keyringRecovers ? "keyring recovers" : "keyring keeps refusing");
        keyring->items().clear();
        keyring->setMode(FakeSecretStore::Mode::Working);
        auto manager = startedManager(makeClient());
        run(manager->signIn(email, password));
        const QString used = manager->currentSession()->refreshToken;

        keyring->setMode(FakeSecretStore::Mode::Failing);
        const int writesBefore = keyringWrites();
        scheduler.advance(3600s - 10s);
        const auto token = run(manager->accessToken());
        ASSERT_TRUE(token);
        const QString newest = manager->currentSession()->refreshToken;
        ASSERT_NE(newest, used);
        EXPECT_EQ(storedRefreshToken(), used);

        if (keyringRecovers) {
            keyring->setMode(FakeSecretStore::Mode::Working);
        }
        scheduler.advance(2s + 10s + 30s);
        EXPECT_EQ(keyringWrites() - writesBefore, keyringRecovers ? 2 : HostedAuthClient::keyringWriteAttempts);
        EXPECT_EQ(manager->currentSession()->refreshToken, newest) << "the newest session stays in use";
        EXPECT_EQ(run(manager->accessToken()), token);

        // The next launch never presents the used refresh token, which would end the session on the service.
        keyring->setMode(FakeSecretStore::Mode::Working);
        const int refreshes = server.refreshRequestCount();
        auto restarted = startedManager(makeClient());
        EXPECT_EQ(server.refreshRequestCount(), refreshes);
        EXPECT_TRUE(server.isSessionActive(newest));
        if (keyringRecovers) {
            EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
            EXPECT_TRUE(restarted->isSignedIn());
        } else {
            ASSERT_TRUE(manager->lastErrorMessage());
            EXPECT_TRUE(manager->lastErrorMessage()->contains(QStringLiteral("sign in again")));
            EXPECT_FALSE(restarted->isSignedIn());
        }
    }
}

TEST_F(SessionPersistenceTest, ARefreshedTokenIsHandedOutWhileTheKeyringIsStillWriting)
{
    auto manager = startedManager(makeClient());
    run(manager->signIn(email, password));
    const QString first = manager->currentSession()->accessToken;
    scheduler.advance(3600s - 10s);

    keyring->setHolding(true);
    std::optional<std::optional<QString>> token;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> { token = co_await manager->accessToken(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return token.has_value(); }, 10000)) << "waited for the keyring";
    ASSERT_TRUE(*token);
    EXPECT_NE(**token, first);
    EXPECT_EQ(keyring->waitingCount(), 1);
    EXPECT_NE(storedSession().value(QLatin1String("access_token")).toString(), **token);

    // Quitting now waits for the write, within its bound.
    bool saved = false;
    spawn(&context, [&]() -> QCoro::Task<> {
        co_await manager->finishSavingSession(2s);
        saved = true;
    });
    scheduler.runPending();
    EXPECT_FALSE(saved);
    keyring->setHolding(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
    EXPECT_EQ(storedSession().value(QLatin1String("access_token")).toString(), **token);

    // A keyring that does not answer holds the quit up for the bound only.
    keyring->setHolding(true);
    scheduler.advance(3600s);
    ASSERT_TRUE(run(manager->accessToken()));
    saved = false;
    spawn(&context, [&]() -> QCoro::Task<> {
        co_await manager->finishSavingSession(2s);
        saved = true;
    });
    scheduler.advance(2s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
    keyring->setHolding(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->waitingCount() == 0; }, 10000)) << "the write's last steps";
    scheduler.runPending();
}

TEST_F(SessionPersistenceTest, AKeyringThatDoesNotAnswerFailsItsCallsAfterTheTimeLimit)
{
    signInElsewhere();
    keyring->setHolding(true); // as when the keyring waits for its password
    LogCapture log;
    AuthManager manager(makeClient(), scheduler);
    manager.start();
    std::optional<std::optional<QString>> token;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> { token = co_await manager.accessToken(); });
    scheduler.advance(PemoAuthLocalStorage::keyringTimeLimit - 1s);
    EXPECT_FALSE(token.has_value());
    EXPECT_TRUE(manager.isLoadingInitialSession());
    scheduler.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return token.has_value(); }, 10000));
    EXPECT_EQ(*token, std::nullopt) << "a backend request goes ahead without a token";
    EXPECT_TRUE(log.contains(QStringLiteral("did not answer within 15 seconds")));

    // Once the keyring answers, the next request reads the session.
    keyring->setHolding(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->waitingCount() == 0; }, 10000));
    scheduler.runPending();
    EXPECT_TRUE(run(manager.accessToken()).has_value());
    EXPECT_TRUE(manager.isSignedIn());
}

TEST_F(SessionPersistenceTest, ExpiryFollowsTheLocalClockWhateverTheServicesClockSays)
{
    for (const qint64 serviceClockOffset : { -3600, 0, 3600 }) {
        SCOPED_TRACE(serviceClockOffset);
        server.setClock([this, serviceClockOffset] { return scheduler.currentDateTime().addSecs(serviceClockOffset); });
        const int refreshesBefore = server.refreshRequestCount();
        auto manager = startedManager(makeClient(keyring, QUrl(), true));
        run(manager->signIn(email, password));
        const auto token = manager->currentSession()->accessToken;

        scheduler.advance(10min);
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(run(manager->accessToken()), token);
        }
        EXPECT_EQ(server.refreshRequestCount(), refreshesBefore);

        // Refreshed once ahead of the token's local expiry.
        scheduler.advance(3600s - 10min - 30s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.refreshRequestCount() == refreshesBefore + 1; }, 10000));
        // The refreshed session in place, a second refresh would have been asked for by now.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return manager->currentSession() && manager->currentSession()->accessToken != token; }, 10000));
        scheduler.runPending();
        EXPECT_EQ(server.refreshRequestCount(), refreshesBefore + 1);
        run(manager->signOut());
    }
}

TEST_F(SessionPersistenceTest, TokensOfAVeryShortLifeAreRefreshedAtMostOnceAMinute)
{
    server.setAccessTokenLifetime(5);
    auto manager = startedManager(makeClient(keyring, QUrl(), true));
    run(manager->signIn(email, password));
    // A caller asks for the token every second; the token it gets back waits for a refresh under way, so each second
    // ends with the refreshes it began answered.
    for (int second = 0; second < 300; ++second) {
        scheduler.advance(1s);
        run(manager->accessToken());
    }
    EXPECT_GE(server.refreshRequestCount(), 4);
    EXPECT_LE(server.refreshRequestCount(), 6);
    EXPECT_TRUE(manager->isSignedIn());
}

TEST_F(SessionPersistenceTest, ASecondStartReplacesTheFirstAndItsRestoreNeverUndoesALaterSignIn)
{
    signInElsewhere();
    keyring->setHolding(true);
    AuthManager manager(makeClient(), scheduler);
    QSignalSpy sessions(&manager, &AuthManager::currentSessionChanged);
    manager.start();
    manager.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->waitingCount() >= 1; }, 10000));

    // A sign-in finishes while both restores still wait for the keyring.
    run(manager.signIn(email, password));
    const QString signedIn = manager.currentSession()->accessToken;
    keyring->setHolding(false);
    settle(manager);
    EXPECT_EQ(manager.currentSession()->accessToken, signedIn);
    EXPECT_EQ(sessions.size(), 1);

    // Later events reach one listener: a sign-out is applied once.
    run(manager.signOut());
    EXPECT_FALSE(manager.isSignedIn());
    EXPECT_EQ(sessions.size(), 2);
}

TEST_F(SessionPersistenceTest, VerifiersReachTheSettingsFileAtOnceAndLeaveItWhenUsed)
{
    using Purpose = HostedAuthClient::CodeVerifierPurpose;
    auto client = makeClient();
    // Started and left: the verifier is stored without waiting for anything.
    auto preparing = client->signInWithOAuthURL(
        QStringLiteral("google"), QStringLiteral("email profile"), QUrl(QStringLiteral("pemo://auth-callback")));
    const auto record
        = UserDefaults::standard().data(service + u'.' + client->codeVerifierStorageKey(Purpose::browserSignIn));
    ASSERT_TRUE(record);
    const QString verifier = QString::fromUtf8(*record).section(u'/', 0, 0);
    EXPECT_TRUE(settingsOnDisk().contains(verifier)) << "a link opened after a crash finds it";
    const auto page = run(std::move(preparing));
    ASSERT_TRUE(page.succeeded());

    // A refused code leaves it waiting; the right one uses it up, on disk too.
    EXPECT_FALSE(run(client->exchangeCode(Purpose::browserSignIn, QStringLiteral("not-a-code"))).succeeded());
    EXPECT_TRUE(settingsOnDisk().contains(verifier));
    const QString code
        = server.issueAuthCode(email, QUrlQuery(page.value()).queryItemValue(QStringLiteral("code_challenge")));
    EXPECT_TRUE(run(client->exchangeCode(Purpose::browserSignIn, code)).succeeded());
    EXPECT_FALSE(settingsOnDisk().contains(verifier));
    EXPECT_FALSE(client->hasPendingCodeVerifier());
}

TEST_F(SessionPersistenceTest, ALockedKeyringIsAnnouncedWithinSecondsAndTheNoticeEndsWhenItAnswers)
{
    signInElsewhere();
    keyring->setHolding(true); // its unlock prompt waits for the user
    AuthManager manager(makeClient(), scheduler);
    QSignalSpy changes(&manager, &AuthManager::isWaitingForKeyringChanged);
    manager.start();
    scheduler.advance(PemoAuthLocalStorage::keyringWaitNoticeDelay - 1ms);
    EXPECT_FALSE(manager.isWaitingForKeyring()) << "a keyring that answers promptly is not announced";
    scheduler.advance(1ms);
    EXPECT_TRUE(manager.isWaitingForKeyring()) << "said within a few seconds, not after the retries";
    EXPECT_EQ(changes.count(), 1);

    // The call gives up at its time limit, but the prompt is still open: still waiting.
    scheduler.advance(PemoAuthLocalStorage::keyringTimeLimit);
    EXPECT_TRUE(manager.isWaitingForKeyring());

    keyring->setHolding(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->waitingCount() == 0; }, 10000));
    scheduler.runPending();
    EXPECT_TRUE(run(manager.accessToken()).has_value());
    EXPECT_FALSE(manager.isWaitingForKeyring());
    EXPECT_EQ(changes.count(), 2);
}

// The settings file cannot be written (the disk is full): a sign-out whose marker did not reach it says
// so, and a used verifier that stays on disk is logged; both are written once the file can be.
TEST_F(SessionPersistenceTest, SettingsThatCannotBeWrittenAreReportedBySignOutAndVerifierRemoval)
{
    auto manager = startedManager(makeClient());
    run(manager->signIn(email, password));
    ASSERT_TRUE(manager->isSignedIn());
    auto fullDisk = std::make_unique<FileSizeLimit>(16);

    run(manager->signOut());
    EXPECT_FALSE(manager->isSignedIn());
    ASSERT_TRUE(manager->lastErrorMessage());
    EXPECT_TRUE(manager->lastErrorMessage()->contains(QStringLiteral("settings file")))
        << manager->lastErrorMessage()->toStdString();
    UserDefaults::standard().setString(
        QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    EXPECT_EQ(manager->lastErrorMessage(), HostedAuthClient::signedOutUnsavedText.spanish) << "held while unwritten";

    auto client = makeClient();
    LogCapture log;
    auto preparing = client->signInWithOAuthURL(
        QStringLiteral("google"), QStringLiteral("email profile"), QUrl(QStringLiteral("pemo://auth-callback")));
    ASSERT_TRUE(client->hasPendingCodeVerifier(HostedAuthClient::CodeVerifierPurpose::browserSignIn));
    client->discardCodeVerifier(HostedAuthClient::CodeVerifierPurpose::browserSignIn);
    EXPECT_TRUE(log.contains(QStringLiteral("verifier is still in the settings file")));
    run(std::move(preparing));

    fullDisk.reset();
    EXPECT_TRUE(UserDefaults::standard().sync());
    EXPECT_FALSE(client->hasPendingCodeVerifier());
}
