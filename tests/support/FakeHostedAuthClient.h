#pragma once

#include "account/HostedAuthClient.h"

#include <memory>

class FakeHostedAuthServer;
class QNetworkAccessManager;
class Scheduler;
class SecretStore;

// A hosted-auth client of the loopback service, keeping its session in `keyring` under the application's storage
// names, without automatic refresh (tests advance their own clock).
std::shared_ptr<HostedAuthClient> makeFakeHostedAuthClient(const FakeHostedAuthServer &server, Scheduler &scheduler,
                                                           QNetworkAccessManager &network,
                                                           std::shared_ptr<SecretStore> keyring);
