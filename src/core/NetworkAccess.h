#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace NetworkAccess {

// The one QNetworkAccessManager of the process (main thread), so connections are reused across clients. Its
// requests follow redirects only within their own origin (see keepWithinOrigin), unless a request says otherwise.
QNetworkAccessManager &shared();

// A request that carries a credential or the user's data (a token, a key, a transcript, screenshots, events)
// follows a redirect only to its own origin (scheme, host and port): a redirect to another host would hand all
// of it to whatever address the redirect names. A redirect elsewhere ends the reply with an error instead
// (QNetworkReply::InsecureRedirectError, described by refusedRedirectText()); nothing is sent to that address.
void keepWithinOrigin(QNetworkRequest &request);

// Whether the reply ended on a redirect that keepWithinOrigin() refused.
bool wasRedirectRefused(const QNetworkReply &reply);
QString refusedRedirectText();

// Service addresses must be https (or wss); plain http and ws are accepted for loopback hosts only, which the
// tests' local fakes use.
bool isAllowedServiceUrl(const QUrl &url);

bool isLoopbackHost(const QString &host);

// For a reply read whole once it finished: aborts it as soon as its body (announced or received) passes `limit`
// bytes, so a hostile or broken server cannot fill the memory. The flag, read after the reply ended, says
// whether that happened.
std::shared_ptr<const bool> abortWhenLargerThan(QNetworkReply &reply, qint64 limit);

// Loads the TLS library and the system's TLS settings on a worker thread, once per process; later calls return the
// same future. Every WebSocket, even a plain ws:// one, loads them when it is created: tens of milliseconds, far more
// on a busy machine, that would stall the main thread if the first socket were made there before they were loaded.
QFuture<void> prepareTransportSecurity();

} // namespace NetworkAccess
