#pragma once

#include "account/HostedAuthClient.h"

#include <memory>

class QNetworkAccessManager;
class Scheduler;
class SecretStore;

// Builds the process's hosted-auth client from the bundle configuration ("SupabaseURL", "SupabaseAnonKey").
namespace AuthClientFactory {

// Keyring service of the session; also the prefix of the user-defaults keys of code verifiers. Every launch
// must use the same values, or the stored session is lost.
inline constexpr const char *keychainServiceIdentifier = "com.tandrel.pemo.auth.v1";
inline constexpr const char *sessionStorageKey = "tandrel.auth.token";

// None when the bundle configures no usable project (AppBundleConfiguration::supabaseProject(), the same test
// the panel and push-to-talk make).
std::shared_ptr<HostedAuthClient> makeAuthClient(
    std::shared_ptr<SecretStore> keychainStorage, Scheduler &scheduler, QNetworkAccessManager &network);

} // namespace AuthClientFactory
