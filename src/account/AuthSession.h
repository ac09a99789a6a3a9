#pragma once

#include "core/Localized.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

// Records of the hosted authentication service as its REST API sends them. They hold tokens: never log or
// print them; only the e-mail address and the user id may appear in diagnostics.

struct AuthUser {
    QString id;
    std::optional<QString> email;
    QJsonObject json; // the whole user object, kept so a stored session round-trips unchanged

    // A user object with a non-empty "id"; none otherwise.
    static std::optional<AuthUser> fromJson(const QJsonObject &object);
};

struct AuthSession {
    QString accessToken;
    QString tokenType;
    QString refreshToken;
    qint64 expiresIn = 0;
    double expiresAt = 0; // seconds since 1970
    AuthUser user;

    // The longest token lifetime taken from the service; a longer "expires_in" is refused as invalid.
    static constexpr double maximumExpiresInSeconds = 366.0 * 24 * 3600;

    // A session object as the service answers it ("access_token", "refresh_token", "expires_in", "user"). The
    // expiry is the local time of receipt plus "expires_in": the service's "expires_at" is read against its own
    // clock, which need not agree with ours. None when a field is missing or "expires_in" is out of range.
    static std::optional<AuthSession> fromServiceReply(const QJsonObject &object, const QDateTime &receivedAt);
    // A session as toJson() stored it, with its expiry in local time.
    static std::optional<AuthSession> fromStorage(const QJsonObject &object);
    QJsonObject toJson() const;

    // A short digest of the refresh token that tells stored sessions apart without revealing the token.
    QString fingerprint() const;

    // Seconds from `now` until the access token expires (negative once expired).
    double secondsUntilExpiry(const QDateTime &now) const;
};

// Events of the client's ordered auth-state stream.
enum class AuthChangeEvent {
    initialSession,
    passwordRecovery,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    mfaChallengeVerified,
};

// Why a request to the service failed.
struct AuthError {
    enum class Kind {
        Api, // the service answered with an error status
        Network, // no answer: offline, refused, reset
        Timeout,
        InvalidResponse, // an answer that is not what the API sends
        SessionMissing, // the operation needs a signed-in session and there is none
        StorageUnreadable, // the keyring holds the session but could not be read
        InvalidRequest, // the caller's input cannot be sent (a callback URL without a code, a missing verifier)
        StorageFailed, // the keyring refused to save or delete the session
    };

    Kind kind = Kind::Api;
    int httpStatus = 0;
    QString code; // the service's error code ("invalid_credentials", "refresh_token_already_used", ...)
    QString message; // the service's own text, already trimmed to a sane length
    std::optional<LocalizedText> ownText; // set when this application words the error itself

    // The text shown to the user, in both languages: our own words for the errors we know, the service's text
    // (in both) only for a code we do not know.
    LocalizedText localizedDescription() const;

    // The refresh token or its session is gone for good: retrying cannot help, the stored session is dead.
    bool isDefinitiveRefreshFailure() const;
};

// The value of a client operation or the reason it failed.
template<typename T> class AuthOutcome
{
public:
    AuthOutcome(T value)
        : m_state(std::move(value))
    {
    }
    AuthOutcome(AuthError error)
        : m_state(std::move(error))
    {
    }

    bool succeeded() const { return std::holds_alternative<T>(m_state); }
    const T &value() const { return std::get<T>(m_state); }
    const AuthError &error() const { return std::get<AuthError>(m_state); }

private:
    std::variant<T, AuthError> m_state;
};

// An operation that gives nothing back: none means success.
using AuthFailure = std::optional<AuthError>;

// What a sign-up gives: a session when the service signs the user in at once, or only the new user when it
// waits for the e-mail to be confirmed.
struct AuthSignUpResult {
    std::optional<AuthSession> session;
    AuthUser user;
};
