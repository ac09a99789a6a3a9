#pragma once

#include "account/HostedAuthClient.h"

#include <QUrl>

#include <memory>

class FakeHostedAuthServer;
class QNetworkAccessManager;
class Scheduler;
class SecretStore;

// A hosted-auth client of the loopback service (or of `projectUrl` when given), keeping its session in `keyring`
// under the application's storage names; without automatic refresh unless asked for (tests advance their own clock).
std::shared_ptr<HostedAuthClient> makeFakeHostedAuthClient(const FakeHostedAuthServer &server, Scheduler &scheduler,
    QNetworkAccessManager &network, std::shared_ptr<SecretStore> keyring, const QUrl &projectUrl = {},
    bool autoRefreshToken = false);
