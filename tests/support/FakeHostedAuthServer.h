#pragma once

#include "support/LoopbackHttpServer.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The hosted authentication service's REST API under /auth/v1 as the client uses it: password and PKCE grants,
// refresh with rotation and reuse detection (a refresh token used twice revokes its whole session), sign-up with
// or without e-mail confirmation, the recovery e-mail, the user update and sign-out. Requests and answers follow
// the real shapes, errors included ({"code": status, "error_code": "...", "msg": "..."}).
class FakeHostedAuthServer : public LoopbackHttpServer
{
    Q_OBJECT

public:
    static inline const QString anonKey = QStringLiteral("fake-anon-key");

    explicit FakeHostedAuthServer(QObject *parent = nullptr);
    ~FakeHostedAuthServer() override;

    // Time as the service sees it; tests hand in their virtual clock.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setAccessTokenLifetime(qint64 seconds) { m_accessTokenLifetime = seconds; }
    void setEmailConfirmationRequired(bool required) { m_confirmationRequired = required; }

    QString addUser(const QString &email, const QString &password);
    std::optional<QString> passwordOf(const QString &email) const;

    // The next request to `path` answers with this error instead.
    void failNext(const QString &path, int status, const QString &errorCode, const QString &message);
    // Password sign-ins are held unanswered, as a slow service would, until releaseHeldSignIns(), which answers
    // them and says how many it did.
    void setHoldingSignIns(bool holding) { m_holdingSignIns = holding; }
    int releaseHeldSignIns();
    int heldSignInCount() const { return int(m_heldSignIns.size()); }
    // Code exchanges (the "pkce" grant) are held unanswered, as a slow service would, until releaseHeldCodeExchanges(),
    // which answers the first `count` of them (all: -1) in arrival order, those whose client is still connected, and
    // says how many it answered.
    void setHoldingCodeExchanges(bool holding) { m_holdingCodeExchanges = holding; }
    int releaseHeldCodeExchanges(int count = -1);
    int heldCodeExchangeCount() const { return int(m_heldCodeExchanges.size()); }
    // Refresh requests are held unanswered until releaseHeldRefreshes().
    void setHoldingRefreshes(bool holding) { m_holdingRefreshes = holding; }
    void releaseHeldRefreshes();
    int heldRefreshCount() const { return int(m_heldRefreshes.size()); }

    // Requests to the token endpoint with this "grant_type" ("password", "pkce" for a code exchange, "refresh_token").
    int tokenRequestCount(const QString &grantType) const;
    int refreshRequestCount() const { return tokenRequestCount(QStringLiteral("refresh_token")); }
    bool isSessionActive(const QString &refreshToken) const;
    // Ends every session of the user on the service's side, as an administrator would.
    void revokeSessionsOf(const QString &email);

    // The browser leg of a provider sign-in: the code that the authorize endpoint would hand to `redirect_to`,
    // for the user `email` and the challenge of the client's verifier.
    QString issueAuthCode(const QString &email, const QString &codeChallenge);
    // The same leg as a browser goes through it: with a provider account set, GET /auth/v1/authorize (provider,
    // redirect_to, code_challenge with method S256) sends the browser straight on to `redirect_to` with a code
    // for that account, as when the user is already signed in at the provider and allows the request.
    void setProviderAccount(const QString &email) { m_providerAccount = email; }

    // The session whose live access token `request` carries as its bearer (another service checking a caller).
    std::optional<QString> sessionOfBearer(const RecordedRequest &request) const;

    // Every token, code and password that passed through the service, for scans of what the client logged.
    QStringList secretsSeen() const { return m_secretsSeen; }

    // A request that sends an e-mail whose link leads back to `redirectTo`.
    struct EmailLinkRequest {
        QString email;
        QString redirectTo;
        QString codeChallenge;
    };
    using RecoveryRequest = EmailLinkRequest;
    QList<EmailLinkRequest> recoveryRequests() const { return m_recoveryRequests; }
    QList<EmailLinkRequest> signUpRequests() const { return m_signUpRequests; }
    // The link in the e-mail sent for `request`, with a code of its own.
    QUrl emailLink(const EmailLinkRequest &request);

private:
    struct User {
        QString id;
        QString email;
        QString password;
        bool confirmed = true;
    };
    struct Session {
        QString userId;
        bool active = true;
    };
    struct RefreshToken {
        QString sessionId;
        bool used = false;
    };
    struct AccessToken {
        QString sessionId;
        QDateTime expiresAt;
    };
    struct AuthCode {
        QString userId;
        QString challenge;
    };
    struct Failure {
        int status;
        QString errorCode;
        QString message;
    };

    void handleToken(const RecordedRequest &request, QHttpServerResponder &responder);
    void handleRefresh(const QJsonObject &body, QHttpServerResponder &responder);
    bool injectedFailure(const QString &path, QHttpServerResponder &responder);
    QJsonObject issueSession(const QString &userId, const QString &sessionId = QString());
    QJsonObject userJson(const User &user) const;
    User *userById(const QString &id);
    User *userByEmail(const QString &email);
    QString token(const char *kind);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    static void error(QHttpServerResponder &responder, int status, const QString &errorCode, const QString &message);
    static void json(QHttpServerResponder &responder, int status, const QJsonObject &body);

    std::function<QDateTime()> m_clock;
    qint64 m_accessTokenLifetime = 3600;
    bool m_confirmationRequired = false;
    bool m_holdingRefreshes = false;
    bool m_holdingSignIns = false;
    bool m_holdingCodeExchanges = false;
    int m_counter = 0;
    std::map<QString, User> m_users; // by id
    std::map<QString, Session> m_sessions;
    std::map<QString, RefreshToken> m_refreshTokens;
    std::map<QString, AccessToken> m_accessTokens;
    std::map<QString, AuthCode> m_authCodes;
    std::map<QString, Failure> m_failures; // by path
    std::vector<std::pair<QJsonObject, std::unique_ptr<QHttpServerResponder>>> m_heldRefreshes;
    std::vector<std::pair<RecordedRequest, std::unique_ptr<QHttpServerResponder>>> m_heldSignIns;
    struct HeldRequest {
        RecordedRequest request;
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> connection;
    };
    std::vector<HeldRequest> m_heldCodeExchanges;
    QStringList m_secretsSeen;
    QList<EmailLinkRequest> m_recoveryRequests;
    QList<EmailLinkRequest> m_signUpRequests;
    QString m_providerAccount;
};
