#include "account/AuthSession.h"

#include <QCryptographicHash>
#include <QJsonValue>

#include <cmath>

std::optional<AuthUser> AuthUser::fromJson(const QJsonObject &object)
{
    const QString id = object.value(QLatin1String("id")).toString();
    if (id.isEmpty()) {
        return std::nullopt;
    }
    AuthUser user;
    user.id = id;
    const QJsonValue email = object.value(QLatin1String("email"));
    if (email.isString()) {
        user.email = email.toString();
    }
    user.json = object;
    return user;
}

namespace {

// A number from outside as a count of seconds: finite and within [0, maximum], or none.
std::optional<double> secondsIn(const QJsonValue &value, double maximum)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || seconds < 0 || seconds > maximum) {
        return std::nullopt;
    }
    return seconds;
}

// The fields both forms share; the expiry is left to the caller.
std::optional<AuthSession> sessionFields(const QJsonObject &object)
{
    AuthSession session;
    session.accessToken = object.value(QLatin1String("access_token")).toString();
    session.refreshToken = object.value(QLatin1String("refresh_token")).toString();
    session.tokenType = object.value(QLatin1String("token_type")).toString(QStringLiteral("bearer"));
    const auto user = AuthUser::fromJson(object.value(QLatin1String("user")).toObject());
    const auto expiresIn = secondsIn(object.value(QLatin1String("expires_in")), AuthSession::maximumExpiresInSeconds);
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || !user || !expiresIn) {
        return std::nullopt;
    }
    session.expiresIn = qint64(*expiresIn);
    session.user = *user;
    return session;
}

} // namespace

std::optional<AuthSession> AuthSession::fromServiceReply(const QJsonObject &object, const QDateTime &receivedAt)
{
    auto session = sessionFields(object);
    if (session) {
        session->expiresAt = double(receivedAt.toMSecsSinceEpoch()) / 1000.0 + double(session->expiresIn);
    }
    return session;
}

std::optional<AuthSession> AuthSession::fromStorage(const QJsonObject &object)
{
    auto session = sessionFields(object);
    // Seconds since 1970: anything up to the year 5000 is a time; beyond it, or not a number, the record is broken.
    const auto expiresAt = secondsIn(object.value(QLatin1String("expires_at")), 1e11);
    if (!session || !expiresAt) {
        return std::nullopt;
    }
    session->expiresAt = *expiresAt;
    return session;
}

QJsonObject AuthSession::toJson() const
{
    return QJsonObject {
        { QStringLiteral("access_token"), accessToken },
        { QStringLiteral("token_type"), tokenType },
        { QStringLiteral("expires_in"), double(expiresIn) },
        { QStringLiteral("expires_at"), expiresAt },
        { QStringLiteral("refresh_token"), refreshToken },
        { QStringLiteral("user"), user.json },
    };
}

QString AuthSession::fingerprint() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(refreshToken.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

double AuthSession::secondsUntilExpiry(const QDateTime &now) const
{
    return expiresAt - double(now.toMSecsSinceEpoch()) / 1000.0;
}

QString AuthError::localizedDescription() const
{
    switch (kind) {
    case Kind::Api:
        if (!message.isEmpty()) {
            return message;
        }
        return QStringLiteral("The authentication service could not complete the request (error %1).").arg(httpStatus);
    case Kind::Network:
        return QStringLiteral(
            "Could not reach the authentication service. Check your internet connection and try again.");
    case Kind::Timeout:
        return QStringLiteral("The authentication service did not answer in time. Try again.");
    case Kind::InvalidResponse:
        return QStringLiteral("The authentication service sent a response that could not be read.");
    case Kind::SessionMissing:
        return QStringLiteral("You are not signed in.");
    case Kind::StorageUnreadable:
        return QStringLiteral("The saved session could not be read from the keyring.");
    case Kind::InvalidRequest:
        return message.isEmpty() ? QStringLiteral("The sign-in link is not valid. Try again.") : message;
    case Kind::StorageFailed:
        return message.isEmpty() ? QStringLiteral("The keyring refused to store the sign-in.") : message;
    }
    return message;
}

bool AuthError::isDefinitiveRefreshFailure() const
{
    if (kind != Kind::Api) {
        return false;
    }
    static const char *const definitiveCodes[] = {
        "refresh_token_not_found",
        "refresh_token_already_used",
        "session_not_found",
        "session_expired",
    };
    for (const char *definitive : definitiveCodes) {
        if (code == QLatin1String(definitive)) {
            return true;
        }
    }
    // Older deployments answer with the OAuth "invalid_grant" and a text naming the refresh token.
    return code == QLatin1String("invalid_grant") && message.startsWith(QLatin1String("Invalid Refresh Token"));
}
