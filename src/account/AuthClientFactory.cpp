/*
 * Builds the hosted-auth client, but only when the bundle names a usable project; otherwise it
 * returns null. The client is given keyring-backed session storage under fixed service and storage
 * keys, and automatic token refresh is turned on. A warning is logged only when a URL was
 * configured but the project was still refused.
 */
#include "account/AuthClientFactory.h"

#include "core/Log.h"
#include "core/Scheduler.h"
#include "services/AppBundleConfiguration.h"

std::shared_ptr<HostedAuthClient> AuthClientFactory::makeAuthClient(
    std::shared_ptr<SecretStore> keychainStorage, Scheduler &scheduler, QNetworkAccessManager &network)
{
    const auto project = AppBundleConfiguration::supabaseProject();
    if (!project) {
        // A URL that is set while the project is refused means the address or the key is wrong, so
        // this is worth a warning. With no URL at all, accounts are simply off and nothing is
        // logged.
        if (AppBundleConfiguration::infoPlistString(QStringLiteral("SupabaseURL"))) {
            Log::warning(QStringLiteral("⚠️ AuthManager: \"SupabaseURL\" must be an https address and "
                                        "\"SupabaseAnonKey\" must be set; accounts are off"));
        }
        return nullptr;
    }
    const QString service = QString::fromLatin1(keychainServiceIdentifier);
    // The storage takes the keyring and the scheduler before the client does. The client's session
    // reads and writes all go through it, under the service name.
    auto storage = std::make_shared<PemoAuthLocalStorage>(std::move(keychainStorage), service, scheduler);
    HostedAuthClient::Configuration configuration;
    configuration.projectUrl = project->url;
    configuration.anonKey = project->anonKey;
    configuration.storageKey = QString::fromLatin1(sessionStorageKey);
    configuration.autoRefreshToken = true;
    return std::make_shared<HostedAuthClient>(std::move(configuration), std::move(storage), scheduler, network);
}
