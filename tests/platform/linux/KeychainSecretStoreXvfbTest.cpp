// The session in the real Secret Service keyring (gnome-keyring under scripts/xvfb-suite): written by one
// process, restored by the next.

#include "account/HostedAuthClient.h"
#include "account/PemoAuthLocalStorage.h"
#include "platform/linux/KeychainSecretStore.h"
#include "support/FakeHostedAuthServer.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// These variables carry the step, the keyring service name and the token file path from the parent
// test to the child process it starts.
const char *const kStepVariable = "PEMO_KEYRING_TEST_STEP";
const char *const kServiceVariable = "PEMO_KEYRING_TEST_SERVICE";
const char *const kTokenFileVariable = "PEMO_KEYRING_TEST_TOKEN_FILE";
// Storage key shared by the writing process, the restoring process and the cleanup at the end.
const QString kSessionKey = QStringLiteral("tandrel.auth.token");

// Drives a QCoro task to completion on this thread and returns its value. waitFor returns only
// after keep has stored the result, so dereferencing the optional is valid here.
template<typename T> T run(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    const auto keep = [](QCoro::Task<T> awaited, std::optional<T> &out) -> QCoro::Task<> {
        out.emplace(co_await std::move(awaited));
    };
    QCoro::waitFor(keep(std::move(task), result));
    return std::move(*result);
}

// Builds a client whose session storage sits in the keyring under `service`; both processes pass
// the same service, which is how the second finds the first's session. Auto-refresh is off so
// nothing changes the token between the write and the read.
std::shared_ptr<HostedAuthClient> makeClient(
    const QString &service, const QUrl &url, Scheduler &scheduler, QNetworkAccessManager &network)
{
    HostedAuthClient::Configuration configuration;
    configuration.projectUrl = url;
    configuration.anonKey = FakeHostedAuthServer::anonKey;
    configuration.storageKey = kSessionKey;
    configuration.autoRefreshToken = false;
    auto keyring = std::make_shared<KeychainSecretStore>(service);
    return std::make_shared<HostedAuthClient>(
        configuration, std::make_shared<PemoAuthLocalStorage>(keyring, service, scheduler), scheduler, network);
}

} // namespace

// Runs only as the first process of the test below.
TEST(KeychainSecretStoreWriter, SignsInAndLeavesTheSessionInTheKeyring)
{
    // Runs only when the parent set the step to "write"; otherwise it skips.
    if (qEnvironmentVariable(kStepVariable) != QLatin1String("write")) {
        GTEST_SKIP() << "helper process of KeychainSecretStoreTest";
    }
    TestEnvironment environment;
    VirtualScheduler scheduler;
    QNetworkAccessManager network;
    FakeHostedAuthServer server;
    ASSERT_TRUE(server.start());
    // The fake server's clock follows the virtual scheduler, so token times agree with the
    // client's.
    server.setClock([&] { return scheduler.currentDateTime(); });
    server.addUser(QStringLiteral("ada@example.com"), QStringLiteral("correct horse 42"));
    auto client = makeClient(qEnvironmentVariable(kServiceVariable), server.baseUrl(), scheduler, network);
    const auto session = run(client->signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse 42")));
    ASSERT_TRUE(session.succeeded());
    // The keyring is written behind the sign-in; this process must not end before it is.
    ASSERT_FALSE(run(client->persisted()));
    QFile tokenFile(qEnvironmentVariable(kTokenFileVariable));
    ASSERT_TRUE(tokenFile.open(QIODevice::WriteOnly));
    // The access token goes to the file so the parent can compare it with the session it restores.
    tokenFile.write(session.value().accessToken.toUtf8());
}

TEST(KeychainSecretStoreTest, ASessionWrittenByOneProcessIsRestoredByTheNext)
{
    // In the child, where the step is set, this test skips instead of starting yet another
    // process.
    if (!qEnvironmentVariable(kStepVariable).isEmpty()) {
        GTEST_SKIP() << "inside the helper process";
    }
    // The process id in the service name keeps this run's entries apart from other runs'.
    const QString service = QStringLiteral("com.tandrel.pemo.auth.test-%1").arg(QCoreApplication::applicationPid());
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "no session bus, so no Secret Service answers (run under scripts/xvfb-suite)";
    }
    // A keyring that is locked or was never created waits for a prompt nobody answers here.
    KeychainSecretStore probe(service);
    std::optional<SecretStore::Result> answer;
    const auto keep
        = [](QCoro::Task<SecretStore::Result> awaited, std::optional<SecretStore::Result> &out) -> QCoro::Task<> {
        out = co_await std::move(awaited);
    };
    // The probe write runs as a coroutine; the wait below gives it 15 seconds before skipping.
    auto probing = keep(probe.write(QStringLiteral("probe"), "1"), answer);
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 15000)) {
        GTEST_SKIP() << "the Secret Service does not answer; is the keyring unlocked?";
    }
    const SecretStore::Result probed = *answer;
    // Only Unavailable skips; any other failed status fails the test.
    if (probed.status == SecretStore::Status::Unavailable) {
        GTEST_SKIP() << "no Secret Service answers on the session bus (" << probed.errorText.toStdString() << ")";
    }
    ASSERT_TRUE(probed.succeeded()) << probed.errorText.toStdString();
    // The probe entry is removed before the real check.
    run(probe.remove(QStringLiteral("probe")));

    QTemporaryDir directory;
    const QString tokenPath = directory.filePath(QStringLiteral("token"));
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kStepVariable), QStringLiteral("write"));
    environment.insert(QString::fromLatin1(kServiceVariable), service);
    environment.insert(QString::fromLatin1(kTokenFileVariable), tokenPath);
    writer.setProcessEnvironment(environment);
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    // Re-runs this same binary filtered to the writer test, with its output forwarded. A writer
    // that skipped also exits 0, but then leaves no token, which the checks below catch.
    writer.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=KeychainSecretStoreWriter.*") });
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0);
    QFile tokenFile(tokenPath);
    ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(tokenFile.readAll());
    ASSERT_FALSE(written.isEmpty());

    TestEnvironment testEnvironment;
    VirtualScheduler scheduler;
    QNetworkAccessManager network;
    // Port 1 on the loopback address, so the session can only come from the keyring.
    auto client = makeClient(service, QUrl(QStringLiteral("http://127.0.0.1:1")), scheduler, network);
    EXPECT_EQ(run(client->loadStoredSession()), HostedAuthClient::StoredSessionState::Loaded);
    ASSERT_TRUE(client->currentSession());
    EXPECT_EQ(client->currentSession()->accessToken, written);
    EXPECT_EQ(client->currentSession()->user.email, QStringLiteral("ada@example.com"));

    // Leave the keyring as it was.
    EXPECT_TRUE(run(KeychainSecretStore(service).remove(kSessionKey)).succeeded());
    // A read after the removal must report NotFound, confirming the entry is gone.
    const auto gone = run(KeychainSecretStore(service).read(kSessionKey));
    EXPECT_EQ(gone.status, SecretStore::Status::NotFound);
}
