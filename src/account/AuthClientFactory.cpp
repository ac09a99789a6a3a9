#include "account/AuthClientFactory.h"

#include "core/Log.h"
#include "core/NetworkAccess.h"
#include "core/Scheduler.h"
#include "platform/linux/KeychainSecretStore.h"
#include "services/AppBundleConfiguration.h"

std::shared_ptr<HostedAuthClient> AuthClientFactory::makeAuthClient(
    std::shared_ptr<SecretStore> keychainStorage, Scheduler &scheduler, QNetworkAccessManager &network)
{
    const auto urlText = AppBundleConfiguration::infoPlistString(QStringLiteral("SupabaseURL"));
    if (!urlText) {
        return nullptr;
    }
    const QUrl url(*urlText, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return nullptr;
    }
    const QString scheme = url.scheme().toLower();
    if (!NetworkAccess::isAllowedServiceUrl(url)
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        Log::warning(QStringLiteral("⚠️ AuthManager: \"SupabaseURL\" must be an https address; accounts are off"));
        return nullptr;
    }
    const auto anonKey = AppBundleConfiguration::infoPlistString(QStringLiteral("SupabaseAnonKey"));
    if (!anonKey) {
        return nullptr;
    }
    const QString service = QString::fromLatin1(keychainServiceIdentifier);
    auto storage = std::make_shared<PemoAuthLocalStorage>(std::move(keychainStorage), service);
    HostedAuthClient::Configuration configuration;
    configuration.projectUrl = url;
    configuration.anonKey = *anonKey;
    configuration.storageKey = QString::fromLatin1(sessionStorageKey);
    configuration.autoRefreshToken = true;
    return std::make_shared<HostedAuthClient>(std::move(configuration), std::move(storage), scheduler, network);
}

std::shared_ptr<HostedAuthClient> AuthClientFactory::makeSharedAuthClient()
{
    return makeAuthClient(std::make_shared<KeychainSecretStore>(QString::fromLatin1(keychainServiceIdentifier)),
        Scheduler::system(), NetworkAccess::shared());
}

std::shared_ptr<HostedAuthClient> AuthClientFactory::sharedAuthClient()
{
    // Deliberately never destroyed: it lives as long as the process, past the application object.
    static const auto *client = new std::shared_ptr<HostedAuthClient>(makeSharedAuthClient());
    return *client;
}
