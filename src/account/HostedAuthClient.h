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
// removes the stored session and signs out; a network failure keeps it for a later attempt. Expiry times are
// local: the time an answer arrived plus its "expires_in", so a clock that disagrees with the service's cannot
// make a fresh token look expired; and automatic refreshes keep a minimum interval whatever the expiry says.
//
// A new session is handed out as soon as the service answers; the keyring is written afterwards, in the
// background, newest state last, with retries. Beside the keyring, the settings hold a fingerprint of the session
// the keyring should hold (or that there should be none): a stored session that does not match it, because its
// removal or its replacement failed, is never used again. A stored session that could not be read (a keyring
// that answered with an error) is never taken for "no session": nothing is removed, and the next request reads
// it again. Main thread only.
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
    // No two refreshes closer than this, automatic or on demand, whatever lifetime the service gives its tokens.
    static constexpr Scheduler::Duration minimumRefreshInterval = std::chrono::seconds(60);
    // Attempts to write a new session into the keyring, and the pauses between them.
    static constexpr int keyringWriteAttempts = 4;
    static constexpr qint64 maximumResponseBytes = 1024 * 1024;

    // A browser callback of a sign-in, sign-up or reset started by this client, with the verifier it was waiting
    // for; taking one uses the verifier up, so its code is exchanged at most once.
    struct Callback {
        QString authCode;
        QString codeVerifier;
        bool forPasswordRecovery = false;
        std::optional<AuthError> error; // the service sent the browser back with an error instead of a code
    };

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

    // Completes once the keyring has taken the current session (or its absence), or refused it for good: none
    // when it was written, or a newer state replaced it meanwhile.
    QCoro::Task<AuthFailure> persisted();

    // Whether a sign-in, sign-up or reset started here waits for its callback (its code verifier is stored).
    bool hasPendingCodeVerifier() const;
    const PemoAuthLocalStorage &storage() const { return *m_storage; }
    // The callback `url` together with the waiting verifier, which is removed; none when nothing waits.
    std::optional<Callback> takeCallback(const QUrl &url);
    QCoro::Task<AuthOutcome<AuthSession>> sessionFromCallback(Callback callback);
    // Forgets the waiting verifier if it is the one behind `codeChallenge` (a sign-in given up); another one, of
    // a later sign-in, stays.
    void discardCodeVerifier(const QString &codeChallenge);

Q_SIGNALS:
    void authStateChanged(AuthChangeEvent event, const std::optional<AuthSession> &session);
    // The keyring refused the current session even after retries: it lives in memory only, and the next launch
    // starts signed out.
    void sessionNotSaved(const AuthError &error);
    // The keyring has written (or refused) the state of `generation`.
    void sessionPersisted(quint64 generation);
    // A read of the stored session has finished, whatever its outcome.
    void storedSessionRead();

private:
    StoredSessionState applyStoredSession(const PemoAuthLocalStorage::Retrieved &stored, quint64 generation);
    QUrl endpoint(const QString &path, const QUrlQuery &query = QUrlQuery()) const;
    QCoro::Task<AuthOutcome<QJsonObject>> send(
        QByteArray method, QUrl url, std::optional<QJsonObject> body, std::optional<QString> bearer);
    QCoro::Task<AuthOutcome<AuthSession>> sessionRequest(QUrlQuery grant, QJsonObject body);
    QCoro::Task<AuthOutcome<AuthSession>> refresh(QString refreshToken);
    // Makes `session` (none: signed out) current and announces it; the keyring follows in the background.
    void setSession(std::optional<AuthSession> session, AuthChangeEvent event);
    void startPersisting();
    QCoro::Task<void> persist();
    void finishPersisting(quint64 generation, std::optional<AuthError> failure);
    QString fingerprintKey() const;
    // False when the settings file could not be written.
    bool writeFingerprint(const std::optional<AuthSession> &session);
    QCoro::Task<QUrlQuery> prepareForPKCE(bool forPasswordRecovery = false);
    void scheduleAutoRefresh(Scheduler::Duration retryDelay = Scheduler::Duration(0));

    Configuration m_configuration;
    std::shared_ptr<PemoAuthLocalStorage> m_storage;
    Scheduler &m_scheduler;
    QNetworkAccessManager &m_network;
    std::optional<AuthSession> m_session;
    StoredSessionState m_storedSessionState = StoredSessionState::NotLoaded;
    bool m_loadingStoredSession = false;
    quint64 m_sessionGeneration = 0;
    quint64 m_persistedGeneration = 0;
    std::optional<AuthError> m_persistFailure; // of m_persistedGeneration
    bool m_persisting = false;
    // Whether the fingerprint of the current session reached the settings file.
    bool m_fingerprintSaved = true;
    std::optional<Scheduler::Duration> m_lastRefreshAt; // monotonic
    std::shared_ptr<HostedAuthRefreshFlight> m_refreshFlight;
    QList<QPointer<QNetworkReply>> m_replies;
    ScheduledTimer m_autoRefreshTimer;
    Scheduler::Duration m_autoRefreshBackoff { 0 };
};
