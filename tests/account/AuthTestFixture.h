#pragma once

#include "account/AuthClientFactory.h"
#include "account/AuthManager.h"
#include "account/HostedAuthClient.h"
#include "account/PemoAuthLocalStorage.h"
#include "core/Async.h"
#include "core/UserDefaults.h"
#include "support/FakeHostedAuthClient.h"
#include "support/FakeHostedAuthServer.h"
#include "support/FakeSecretStore.h"
#include "support/FakeWebAuthenticationSession.h"
#include "support/LoopbackHostedAuth.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

// A fake auth service on loopback sharing the test's virtual clock, an in-memory keyring and a bundle that points
// the client at the fake.
class AuthTestFixture : public ::testing::Test
{
protected:
    static inline const QString email = QStringLiteral("ada@example.com");
    static inline const QString password = QStringLiteral("correct horse 42");
    static inline const QString sessionKey = QString::fromLatin1(AuthClientFactory::sessionStorageKey);
    static inline const QString service = QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier);
    // The settings entry that names the session the keyring should hold.
    static inline const QString fingerprintKey = service + u'.' + sessionKey + QStringLiteral("-fingerprint");

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(serveLoopbackHostedAuth(server, scheduler, environment, email, password));
    }

    // Automatic refresh is off unless asked for, so that tests decide when refreshes happen.
    std::shared_ptr<HostedAuthClient> makeClient(
        std::shared_ptr<SecretStore> store = nullptr, QUrl url = QUrl(), bool autoRefreshToken = false)
    {
        return makeFakeHostedAuthClient(server, scheduler, network, store ? store : keyring, url, autoRefreshToken);
    }

    // A manager over `client` whose browser sign-ins open pages in `browser`, started and settled.
    std::unique_ptr<AuthManager> startedManager(std::shared_ptr<HostedAuthClient> client)
    {
        auto manager = std::make_unique<AuthManager>(
            std::move(client), scheduler, FakeWebAuthenticationSession::factory(browser));
        manager->start();
        settle(*manager);
        return manager;
    }

    // Lets the restore and the initial-session request of start() finish.
    void settle(AuthManager &manager)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.isLoadingInitialSession(); }, 20000));
        scheduler.runPending();
    }

    QString signInElsewhere()
    {
        auto other = makeClient();
        const auto outcome = run(other->signIn(email, password));
        EXPECT_TRUE(outcome.succeeded());
        return outcome.succeeded() ? outcome.value().accessToken : QString();
    }

    // Code exchanges the service has seen (each one a callback acted on).
    int codeExchanges() const { return server.tokenRequestCount(QStringLiteral("pkce")); }

    // The settings file as it is on disk, not as this process's settings object holds it.
    QString settingsOnDisk() const
    {
        QFile file(UserDefaults::standard().filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // An address where nothing listens, as when offline. Port 1 lies outside the range that listen(0) hands out,
    // so no other test's server can take it meanwhile.
    static QUrl unreachableUrl() { return QUrl(QStringLiteral("http://127.0.0.1:1")); }

    // Runs the event loop until the task has finished.
    template<typename T> static T run(QCoro::Task<T> &&task)
    {
        std::optional<T> result;
        const auto keep = [](QCoro::Task<T> awaited, std::optional<T> &out) -> QCoro::Task<> {
            out.emplace(co_await std::move(awaited));
        };
        QCoro::waitFor(keep(std::move(task), result));
        return std::move(*result);
    }

    static void run(QCoro::Task<void> &&task) { QCoro::waitFor(std::move(task)); }

    QJsonObject storedSession() const { return QJsonDocument::fromJson(keyring->items().value(sessionKey)).object(); }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    QNetworkAccessManager network;
    FakeHostedAuthServer server;
    std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakeWebAuthenticationSession::Log> browser = std::make_shared<FakeWebAuthenticationSession::Log>();
};
