#include "companion/WorkerRequestHeadersProvider.h"

#include "companion/PemoInferenceTurnManager.h"
#include "services/AppBundleConfiguration.h"

namespace {

// A plain function rather than a coroutine lambda: its parameters live in the coroutine frame, so nothing
// dangles when the std::function that started it goes away.
QCoro::Task<HttpHeaders> composeWorkerRequestHeaders(AccessTokenProvider accessToken, PemoInferenceTurnManager *turns)
{
    std::optional<QString> token;
    if (accessToken) {
        token = co_await accessToken();
    }
    const HttpHeaders turnHeaders = turns->turnRequestHeaders();
    co_return AppBundleConfiguration::workerRequestHeaders(token, turnHeaders);
}

} // namespace

WorkerRequestHeadersProvider defaultWorkerRequestHeadersProvider(
    AccessTokenProvider accessToken, PemoInferenceTurnManager &turns)
{
    return [accessToken = std::move(accessToken), turns = &turns]() {
        return composeWorkerRequestHeaders(accessToken, turns);
    };
}
