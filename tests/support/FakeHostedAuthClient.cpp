/*
 * Builds a real HostedAuthClient against the fake server's anon key, storing its session under the
 * application's own storage key and keychain service name, so the session travels the same storage
 * path as in the app.
 */
#include "support/FakeHostedAuthClient.h"

#include "account/AuthClientFactory.h"
#include "account/PemoAuthLocalStorage.h"
#include "support/FakeHostedAuthServer.h"

std::shared_ptr<HostedAuthClient> makeFakeHostedAuthClient(const FakeHostedAuthServer &server, Scheduler &scheduler,
    QNetworkAccessManager &network, std::shared_ptr<SecretStore> keyring, const QUrl &projectUrl, bool autoRefreshToken)
{
    HostedAuthClient::Configuration configuration;
    // An empty projectUrl falls back to the fake server's base URL.
    configuration.projectUrl = projectUrl.isEmpty() ? server.baseUrl() : projectUrl;
    configuration.anonKey = FakeHostedAuthServer::anonKey;
    configuration.storageKey = QString::fromLatin1(AuthClientFactory::sessionStorageKey);
    configuration.autoRefreshToken = autoRefreshToken;
    auto storage = std::make_shared<PemoAuthLocalStorage>(
        std::move(keyring), QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier), scheduler);
    return std::make_shared<HostedAuthClient>(configuration, storage, scheduler, network);
}
