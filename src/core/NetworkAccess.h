#pragma once

#include <QUrl>

class QNetworkAccessManager;

namespace NetworkAccess {

// The one QNetworkAccessManager of the process (main thread), so connections are reused across clients.
QNetworkAccessManager &shared();

// Service addresses must be https (or wss); plain http and ws are accepted for loopback hosts only, which the
// tests' local fakes use.
bool isAllowedServiceUrl(const QUrl &url);

bool isLoopbackHost(const QString &host);

} // namespace NetworkAccess
