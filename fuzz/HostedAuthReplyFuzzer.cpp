// Answers of the hosted authentication service: any status and body must give a value or a refusal, never a
// crash; a session read from them carries a finite expiry that survives storing; and the same bytes as a
// browser callback URL give a code, an error or nothing.

#include "account/HostedAuthReply.h"

#include <QDateTime>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte picks the HTTP status, success or error alike.
    static const int statuses[] = { 200, 201, 204, 400, 401, 403, 404, 422, 429, 500, 502, 503 };
    const int status = statuses[data[0] % (sizeof(statuses) / sizeof(statuses[0]))];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const auto reply = HostedAuthReply::read(status, body);
    if (reply.succeeded()) {
        const QDateTime receivedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        if (const auto session = AuthSession::fromServiceReply(reply.value(), receivedAt)) {
            if (!std::isfinite(session->expiresAt) || session->expiresIn < 0) {
                __builtin_trap();
            }
            const auto stored = AuthSession::fromStorage(session->toJson());
            if (!stored || stored->expiresAt != session->expiresAt) {
                __builtin_trap();
            }
            (void)session->fingerprint();
        }
        (void)AuthSession::fromStorage(reply.value());
        (void)AuthUser::fromJson(reply.value());
    } else {
        (void)reply.error().localizedDescription();
        (void)reply.error().isDefinitiveRefreshFailure();
    }

    const auto callback = HostedAuthReply::callbackParameters(QUrl(QString::fromUtf8(body)));
    if (callback.carriesError && !callback.code.isEmpty()) {
        __builtin_trap(); // a link with an error never yields a code
    }
    return 0;
}
