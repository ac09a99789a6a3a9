/*
 * Fixes the caching, cookie and redirect policy first, then applies the caller's headers, then
 * awaits the optional provider. The provider's headers are applied last, so they override headers
 * of the same name.
 */
#include "services/BackendRequest.h"

#include "core/NetworkAccess.h"

QCoro::Task<std::optional<QNetworkRequest>> BackendRequest::prepare(Parameters parameters)
{
    // Read before any await: only an owner that was given and then destroyed during the provider's
    // await ends the preparation; no owner never does.
    const bool owned = !parameters.owner.isNull();
    QNetworkRequest request(parameters.url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    NetworkAccess::keepWithinOrigin(request);
    HttpHeaderValues::apply(parameters.headers, request);
    if (parameters.headersProvider) {
        const HttpHeaders provided = co_await parameters.headersProvider();
        if (owned && !parameters.owner) {
            co_return std::nullopt;
        }
        HttpHeaderValues::apply(provided, request);
    }
    if (parameters.token.isCancelled()) {
        co_return std::nullopt;
    }
    co_return request;
}
