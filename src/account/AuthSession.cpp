/*
 * Reads sessions and users from the service's JSON replies and from the stored record, writes them
 * back, and turns service errors into bilingual texts. fromServiceReply and fromStorage share
 * sessionFields, which needs both tokens, a user with an id and a bounded expires_in. A reply's
 * expiry is counted from the moment it was received, while a stored record carries its own.
 * localizedDescription maps known error codes, including older OAuth answers, to fixed texts, and
 * isDefinitiveRefreshFailure picks out the refresh errors listed as definitive.
 */
#include "account/AuthSession.h"

#include <QCryptographicHash>
#include <QJsonValue>

#include <cmath>

std::optional<AuthUser> AuthUser::fromJson(const QJsonObject &object)
{
    // A user needs a non-empty id. The email is kept only when that field is a string, and the
    // whole object is kept in json so that toJson writes it back as received.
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
    // QJsonValue holds every JSON number as a double, so whole numbers pass here too; strings such
    // as "3600" do not.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double seconds = value.toDouble();
    // NaN and infinities fail isfinite. With maximum 100, the values -1 and 100.5 give none, while
    // 0 and 100 pass unchanged.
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
    // When token_type is missing or not a string, it defaults to "bearer" instead of making the
    // session invalid.
    session.tokenType = object.value(QLatin1String("token_type")).toString(QStringLiteral("bearer"));
    // A missing or non-object "user" reads as an empty object. Its empty id makes fromJson return
    // none, and so the whole session is none.
    const auto user = AuthUser::fromJson(object.value(QLatin1String("user")).toObject());
    const auto expiresIn = secondsIn(object.value(QLatin1String("expires_in")), AuthSession::maximumExpiresInSeconds);
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || !user || !expiresIn) {
        return std::nullopt;
    }
    // The seconds are truncated, so an expires_in of 3600.9 is kept as 3600.
    session.expiresIn = qint64(*expiresIn);
    session.user = *user;
    return session;
}

} // namespace

std::optional<AuthSession> AuthSession::fromServiceReply(const QJsonObject &object, const QDateTime &receivedAt)
{
    auto session = sessionFields(object);
    if (session) {
        // The expiry is in seconds since the epoch, with milliseconds kept as the fraction. A
        // reply received 2,000 ms after the epoch with expires_in 60 gets an expiresAt of 62.0.
        session->expiresAt = double(receivedAt.toMSecsSinceEpoch()) / 1000.0 + double(session->expiresIn);
    }
    return session;
}

std::optional<AuthSession> AuthSession::fromStorage(const QJsonObject &object)
{
    auto session = sessionFields(object);
    // Seconds since 1970: anything up to the year 5000 is a time; beyond it, or not a number, the record is broken.
    const auto expiresAt = secondsIn(object.value(QLatin1String("expires_at")), 1e11);
    // A stored record must also pass the shared checks, including the bound on expires_in, even
    // though its expiry comes from expires_at.
    if (!session || !expiresAt) {
        return std::nullopt;
    }
    session->expiresAt = *expiresAt;
    return session;
}

QJsonObject AuthSession::toJson() const
{
    // It writes the same keys that fromStorage reads, so a written session reads back with its
    // expiresAt unchanged. expiresIn goes out as a double because a JSON number is one.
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
    // The first 16 bytes of the SHA-256 of the refresh token, as 32 hex characters. It tells
    // sessions apart without carrying the token itself, and it changes whenever the refresh token
    // does.
    return QString::fromLatin1(
        QCryptographicHash::hash(refreshToken.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

double AuthSession::secondsUntilExpiry(const QDateTime &now) const
{
    // The result is negative once the session has expired. With an expiresAt of 62.0 and now at
    // 32,000 ms, it gives 30.0.
    return expiresAt - double(now.toMSecsSinceEpoch()) / 1000.0;
}

namespace {

// The service's error codes (and, from older deployments, the OAuth texts) that the account forms meet, in our words.
std::optional<LocalizedText> knownServiceError(const QString &code, const QString &message)
{
    struct Known {
        QLatin1String code;
        LocalizedText text;
    };
    static const Known known[] = {
        { QLatin1String("invalid_credentials"),
            { QStringLiteral("Wrong email or password."), QStringLiteral("Correo o contraseña incorrectos.") } },
        { QLatin1String("user_already_exists"),
            { QStringLiteral("There is already an account with this email. Sign in instead."),
                QStringLiteral("Ya hay una cuenta con este correo. Inicia sesión.") } },
        { QLatin1String("weak_password"),
            { QStringLiteral("This password is too weak. Choose a longer one."),
                QStringLiteral("Esta contraseña es demasiado débil. Elige una más larga.") } },
        { QLatin1String("same_password"),
            { QStringLiteral("The new password must be different from the old one."),
                QStringLiteral("La nueva contraseña debe ser distinta de la anterior.") } },
        { QLatin1String("over_request_rate_limit"),
            { QStringLiteral("Too many attempts. Wait a few minutes and try again."),
                QStringLiteral("Demasiados intentos. Espera unos minutos y vuelve a intentarlo.") } },
        { QLatin1String("over_email_send_rate_limit"),
            { QStringLiteral("Too many emails were sent. Wait a few minutes and try again."),
                QStringLiteral("Se enviaron demasiados correos. Espera unos minutos y vuelve a intentarlo.") } },
        { QLatin1String("email_not_confirmed"),
            { QStringLiteral("Confirm your email first: open the link we sent you, then sign in."),
                QStringLiteral("Primero confirma tu correo: abre el enlace que te enviamos y luego inicia sesión.") } },
        { QLatin1String("email_address_invalid"),
            { QStringLiteral("Enter a valid email address."), QStringLiteral("Escribe un correo válido.") } },
        { QLatin1String("signup_disabled"),
            { QStringLiteral("New accounts can't be created right now."),
                QStringLiteral("Ahora no se pueden crear cuentas nuevas.") } },
    };
    // email_exists is folded into user_already_exists, so both codes show the same text.
    QString effective = code;
    if (code == QLatin1String("email_exists")) {
        effective = QStringLiteral("user_already_exists");
    }
    // Older deployments answer a wrong password and an unconfirmed address with the OAuth error and a fixed text.
    if (code == QLatin1String("invalid_grant")) {
        // Only these two exact texts are recognized. Any other invalid_grant message matches no
        // entry, and the caller falls back to the status or the message.
        if (message == QLatin1String("Invalid login credentials")) {
            effective = QStringLiteral("invalid_credentials");
        } else if (message == QLatin1String("Email not confirmed")) {
            effective = QStringLiteral("email_not_confirmed");
        }
    }
    for (const Known &entry : known) {
        if (effective == entry.code) {
            return entry.text;
        }
    }
    return std::nullopt;
}

} // namespace

LocalizedText AuthError::localizedDescription() const
{
    // An error's own text takes precedence over every kind.
    if (ownText) {
        return *ownText;
    }
    switch (kind) {
    case Kind::Api:
        if (const auto known = knownServiceError(code, message)) {
            return *known;
        }
        // An unknown code with status 429 still gets the rate-limit text. The dereference holds
        // because over_request_rate_limit is in the table.
        if (httpStatus == 429) {
            return *knownServiceError(QStringLiteral("over_request_rate_limit"), QString());
        }
        // The service's own message is shown unchanged in both languages.
        if (!message.isEmpty()) {
            return { message, message };
        }
        return {
            QStringLiteral("The authentication service could not complete the request (error %1).").arg(httpStatus),
            QStringLiteral("El servicio de autenticación no pudo completar la solicitud (error %1).").arg(httpStatus)
        };
    case Kind::Network:
        return { QStringLiteral(
                     "Could not reach the authentication service. Check your internet connection and try again."),
            QStringLiteral("No se pudo contactar con el servicio de autenticación. Revisa tu conexión a internet y "
                           "vuelve a intentarlo.") };
    case Kind::Timeout:
        return { QStringLiteral("The authentication service did not answer in time. Try again."),
            QStringLiteral("El servicio de autenticación no respondió a tiempo. Vuelve a intentarlo.") };
    case Kind::InvalidResponse:
        return { QStringLiteral("The authentication service sent a response that could not be read."),
            QStringLiteral("El servicio de autenticación envió una respuesta que no se pudo leer.") };
    case Kind::SessionMissing:
        return { QStringLiteral("You are not signed in."), QStringLiteral("No has iniciado sesión.") };
    case Kind::StorageUnreadable:
        return { QStringLiteral("The saved session could not be read from the keyring."),
            QStringLiteral("No se pudo leer la sesión guardada en el llavero.") };
    case Kind::InvalidRequest:
        return { QStringLiteral("The sign-in link is not valid. Try again."),
            QStringLiteral("El enlace de inicio de sesión no es válido. Vuelve a intentarlo.") };
    case Kind::StorageFailed:
        return { QStringLiteral("The keyring refused to store the sign-in."),
            QStringLiteral("El llavero no aceptó guardar el inicio de sesión.") };
    }
    // This is reached only for a kind value outside the cases listed above.
    return { message, message };
}

bool AuthError::isDefinitiveRefreshFailure() const
{
    // Failures that are not Api errors, such as network and timeout failures, are never counted as
    // definitive here.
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
