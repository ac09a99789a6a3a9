#pragma once

#include "account/AuthClientFactory.h"
#include "account/HostedAuthClient.h"
#include "account/PemoAuthLocalStorage.h"
#include "core/Async.h"
#include "support/FakeHostedAuthServer.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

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

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.setClock([this] { return scheduler.currentDateTime(); });
        server.addUser(email, password);
        environment.setInfoPlist({
            { QStringLiteral("SupabaseURL"), server.baseUrl().toString() },
            { QStringLiteral("SupabaseAnonKey"), FakeHostedAuthServer::anonKey },
            { QStringLiteral("SupabaseAuthRedirectURL"), QStringLiteral("pemo://auth-callback") },
        });
    }

    std::shared_ptr<HostedAuthClient> makeClient(std::shared_ptr<SecretStore> store = nullptr, QUrl url = QUrl())
    {
        HostedAuthClient::Configuration configuration;
        configuration.projectUrl = url.isEmpty() ? server.baseUrl() : url;
        configuration.anonKey = FakeHostedAuthServer::anonKey;
        configuration.storageKey = sessionKey;
        configuration.autoRefreshToken = false;
        auto storage = std::make_shared<PemoAuthLocalStorage>(store ? store : keyring, service);
        return std::make_shared<HostedAuthClient>(configuration, storage, scheduler, network);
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
};

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
