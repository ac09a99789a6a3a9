#pragma once

#include "core/HttpHeaders.h"
#include "services/AppBundleConfiguration.h"

#include <qcoro/qcorotask.h>

#include <functional>

// Supplies the headers of a backend request when it is about to be sent (the access token may need a refresh, and
// a running turn adds its own headers), so it is asynchronous. Called once per request, just before sending.
using WorkerRequestHeadersProvider = std::function<QCoro::Task<HttpHeaders>()>;

// The device headers alone, for clients built before a composed provider is handed to them.
inline WorkerRequestHeadersProvider deviceWorkerRequestHeadersProvider()
{
    return []() -> QCoro::Task<HttpHeaders> {
        co_return AppBundleConfiguration::workerRequestHeaders(std::nullopt, {});
    };
}
