/*
 * Builds a fixed test session for one user; only the email and the expiry come from the arguments,
 * and every other field is a constant.
 */
#include "support/SignedInSession.h"

AuthSession signedInSession(std::optional<QString> email, double expiresAt)
{
    AuthSession session;
    session.accessToken = QStringLiteral("token");
    session.tokenType = QStringLiteral("bearer");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresIn = 3600;
    session.expiresAt = expiresAt;
    session.user.id = QStringLiteral("user-1");
    session.user.email = std::move(email);
    return session;
}
