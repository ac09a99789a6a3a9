#include "account/AuthSession.h"

#include <QJsonValue>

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

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject &object, const QDateTime &now)
{
    AuthSession session;
    session.accessToken = object.value(QLatin1String("access_token")).toString();
    session.refreshToken = object.value(QLatin1String("refresh_token")).toString();
    session.tokenType = object.value(QLatin1String("token_type")).toString(QStringLiteral("bearer"));
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    const QJsonValue expiresAt = object.value(QLatin1String("expires_at"));
    const auto user = AuthUser::fromJson(object.value(QLatin1String("user")).toObject());
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || !user || !expiresIn.isDouble()) {
        return std::nullopt;
    }
    session.expiresIn = qint64(expiresIn.toDouble());
    session.expiresAt = expiresAt.isDouble() ? expiresAt.toDouble()
                                             : double(now.toMSecsSinceEpoch()) / 1000.0 + double(session.expiresIn);
    session.user = *user;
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
