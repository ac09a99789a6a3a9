#pragma once

#include "account/AuthSession.h"
#include "account/PemoAuthLocalStorage.h"
#include "core/Scheduler.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class HostedAuthRefreshFlight;

// Our client of the hosted authentication service's public REST API ("<project URL>/auth/v1"): password
// sign-in and sign-up, the password-reset e-mail, the password update, sign-out, session refresh and the PKCE
// pieces of a browser sign-in. It keeps the session in a PemoAuthLocalStorage and announces every change on
// the ordered authStateChanged signal.
//
// Refresh tokens are single-use on the service (a second use revokes the whole session), so at most one refresh
// request is on the wire: concurrent callers share its result. A refresh that the service refuses for good
// removes the stored session and signs out; a network failure keeps it for a later attempt.
//
// A stored session that could not be read (a keyring that answered with an error) is never taken for "no
// session": nothing is removed, and the next request reads it again. Main thread only.
class HostedAuthClient : public QObject
{
    Q_OBJECT

public:
    struct Configuration {
        QUrl projectUrl; // "SupabaseURL"
        QString anonKey; // the project's public client key
        QString storageKey; // storage key of the session
        bool autoRefreshToken = true;
        Scheduler::Duration requestTimeout = std::chrono::seconds(30);
    };

    enum class StoredSessionState { NotLoaded, Loaded, ReadFailed };
    enum class SignOutScope { global, local, others };

    // A session counts as expired this many seconds before its expiry time.
    static constexpr double expiryMarginSeconds = 30.0;
    static constexpr qint64 maximumResponseBytes = 1024 * 1024;

    HostedAuthClient(Configuration configuration, std::shared_ptr<PemoAuthLocalStorage> storage, Scheduler &scheduler,
        QNetworkAccessManager &network, QObject *parent = nullptr);
    ~HostedAuthClient() override;

    const Configuration &configuration() const { return m_configuration; }
    QString codeVerifierStorageKey() const { return m_configuration.storageKey + QStringLiteral("-code-verifier"); }

    // Reads the stored session into memory; later calls read again only after a failed read.
    QCoro::Task<StoredSessionState> loadStoredSession();
    StoredSessionState storedSessionState() const { return m_storedSessionState; }
    // The stored session as last read or written; it may be expired.
    std::optional<AuthSession> currentSession() const { return m_session; }

    // The stored session, refreshed through the service when it expires within the margin.
    QCoro::Task<AuthOutcome<AuthSession>> session();

    QCoro::Task<AuthOutcome<AuthSession>> signIn(QString email, QString password);
    QCoro::Task<AuthOutcome<AuthSignUpResult>> signUp(QString email, QString password);
    QCoro::Task<AuthFailure> resetPasswordForEmail(QString email, std::optional<QUrl> redirectTo);
    QCoro::Task<AuthOutcome<AuthUser>> updatePassword(QString password);
    // With a session, `local` and `global` end it here at once, whatever the service answers; the service's
    // failure is still reported. Without a session nothing happens.
    QCoro::Task<AuthFailure> signOut(SignOutScope scope = SignOutScope::local);

    // The browser address of a provider sign-in; a new code verifier is kept for the code exchange.
    QCoro::Task<AuthOutcome<QUrl>> signInWithOAuthURL(QString provider, QString scopes, QUrl redirectTo);
    // Announced as passwordRecovery when the code answers a password-reset e-mail of this client, else signedIn.
    QCoro::Task<AuthOutcome<AuthSession>> exchangeCodeForSession(QString authCode);
    // The session from a callback URL: its "code" is exchanged; an error the service put in the URL is reported.
    QCoro::Task<AuthOutcome<AuthSession>> sessionFromURL(QUrl url);

Q_SIGNALS:
    void authStateChanged(AuthChangeEvent event, const std::optional<AuthSession> &session);

private:
    QUrl endpoint(const QString &path, const QUrlQuery &query = QUrlQuery()) const;
    QCoro::Task<AuthOutcome<QJsonObject>> send(
        QByteArray method, QUrl url, std::optional<QJsonObject> body, std::optional<QString> bearer);
    QCoro::Task<AuthOutcome<AuthSession>> sessionRequest(QUrlQuery grant, QJsonObject body);
    QCoro::Task<AuthOutcome<AuthSession>> refresh(QString refreshToken);
    QCoro::Task<void> saveSession(AuthSession session, AuthChangeEvent event);
    QCoro::Task<void> removeSession();
    QCoro::Task<QUrlQuery> prepareForPKCE(bool forPasswordRecovery = false);
    void scheduleAutoRefresh(Scheduler::Duration retryDelay = Scheduler::Duration(0));

    Configuration m_configuration;
    std::shared_ptr<PemoAuthLocalStorage> m_storage;
    Scheduler &m_scheduler;
    QNetworkAccessManager &m_network;
    std::optional<AuthSession> m_session;
    StoredSessionState m_storedSessionState = StoredSessionState::NotLoaded;
    quint64 m_sessionGeneration = 0;
    std::shared_ptr<HostedAuthRefreshFlight> m_refreshFlight;
    QList<QPointer<QNetworkReply>> m_replies;
    ScheduledTimer m_autoRefreshTimer;
    Scheduler::Duration m_autoRefreshBackoff { 0 };
};
