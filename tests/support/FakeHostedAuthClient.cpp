#include "support/FakeHostedAuthClient.h"

#include "account/AuthClientFactory.h"
#include "account/PemoAuthLocalStorage.h"
#include "support/FakeHostedAuthServer.h"

std::shared_ptr<HostedAuthClient> makeFakeHostedAuthClient(const FakeHostedAuthServer &server, Scheduler &scheduler,
                                                           QNetworkAccessManager &network,
                                                           std::shared_ptr<SecretStore> keyring)
{
    HostedAuthClient::Configuration configuration;
    configuration.projectUrl = server.baseUrl();
    configuration.anonKey = FakeHostedAuthServer::anonKey;
    configuration.storageKey = QString::fromLatin1(AuthClientFactory::sessionStorageKey);
    configuration.autoRefreshToken = false;
    auto storage = std::make_shared<PemoAuthLocalStorage>(
        std::move(keyring), QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier));
    return std::make_shared<HostedAuthClient>(configuration, storage, scheduler, network);
}
