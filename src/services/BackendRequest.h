#pragma once

#include "core/CancelToken.h"
#include "core/HttpHeaders.h"
#include "services/WorkerRequestHeadersProvider.h"

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

// The one way a request to the backend is built. Every backend request carries the caller's credentials and data,
// so it is never cached, carries and keeps no cookies, and follows redirects only within its own origin, whatever
// else shares the network manager.
namespace BackendRequest {

struct Parameters {
    QUrl url;
    // The request's own headers (content type, accepted type); a provider header of the same name replaces one.
    HttpHeaders headers;
    // Asked once, just before sending; none sends the request's own headers only.
    WorkerRequestHeadersProvider headersProvider;
    CancelToken token;
    // The object that sends the request, when it may be destroyed while the headers are gathered.
    QPointer<QObject> owner;
};

// The request, ready to send; none when the token was cancelled, or the owner destroyed while the provider
// gathered the headers: the caller then reports its own cancellation. What the provider throws goes on to the
// caller.
QCoro::Task<std::optional<QNetworkRequest>> prepare(Parameters parameters);

} // namespace BackendRequest
