#pragma once

#include "core/HttpHeaders.h"
#include "services/WorkerRequestHeadersProvider.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PemoInferenceTurnManager;

// The signed-in user's access token, refreshed first when needed; none when signed out or not configured.
using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

// The composed provider every backend request of a turn uses: first the access token, then the turn headers of
// `turns` (read after the token, so they reflect the turn at that moment), then the device headers with the bearer
// token. Outside a turn only the device headers and the token are sent. Main thread.
WorkerRequestHeadersProvider defaultWorkerRequestHeadersProvider(
    AccessTokenProvider accessToken, PemoInferenceTurnManager &turns);
