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
    // Signed out, but the settings file did not take the sign-out.
    static inline const LocalizedText signedOutUnsavedText {
        QStringLiteral("Signed out, but the settings file could not be written. Pemo keeps trying; until it works, a "
                       "restart may sign you in again."),
        QStringLiteral("Cerraste sesión, pero no se pudo escribir el archivo de configuración. Pemo lo sigue "
                       "intentando; hasta que funcione, al reiniciar podrías volver a entrar con tu cuenta."),
    };

    // What a code verifier waits for. Each purpose keeps its own, so that a reset link and a browser sign-in never
    // undo each other, and each lives only as long as the link it waits for can come back.
    enum class CodeVerifierPurpose { browserSignIn, signUp, passwordRecovery };
    static constexpr Scheduler::Duration browserSignInVerifierLifetime = std::chrono::minutes(10);
    // An e-mail link (sign-up confirmation, password reset) usually stays valid for an hour.
    static constexpr Scheduler::Duration emailLinkVerifierLifetime = std::chrono::hours(1);

    HostedAuthClient(Configuration configuration, std::shared_ptr<PemoAuthLocalStorage> storage, Scheduler &scheduler,
        QNetworkAccessManager &network, QObject *parent = nullptr);
    ~HostedAuthClient() override;

    const Configuration &configuration() const { return m_configuration; }
    QString codeVerifierStorageKey(CodeVerifierPurpose purpose) const
    {
        return codeVerifierStorageKey(m_configuration.storageKey, purpose);
    }
    static QString codeVerifierStorageKey(const QString &sessionStorageKey, CodeVerifierPurpose purpose);
    // The stored form of `verifier` kept at `storedAt`: the verifier and the time, so that it can expire.
    static QByteArray codeVerifierRecord(const QString &verifier, const QDateTime &storedAt);

    // Reads the stored session into memory; later calls read again only after a failed read.
    QCoro::Task<StoredSessionState> loadStoredSession();
    StoredSessionState storedSessionState() const { return m_storedSessionState; }
    // The stored session as last read or written; it may be expired.
    std::optional<AuthSession> currentSession() const { return m_session; }

    // The stored session, refreshed through the service when it expires within the margin.
    QCoro::Task<AuthOutcome<AuthSession>> session();

    QCoro::Task<AuthOutcome<AuthSession>> signIn(QString email, QString password);
    // `redirectTo`: where the confirmation link leads (none: the project's default address).
    QCoro::Task<AuthOutcome<AuthSignUpResult>> signUp(
        QString email, QString password, std::optional<QUrl> redirectTo = std::nullopt);
    QCoro::Task<AuthFailure> resetPasswordForEmail(QString email, std::optional<QUrl> redirectTo);
    QCoro::Task<AuthOutcome<AuthUser>> updatePassword(QString password);
    // With a session, `local` and `global` end it here at once, whatever the service answers; the service's
    // failure is still reported. Without a session nothing happens.
    QCoro::Task<AuthFailure> signOut(SignOutScope scope = SignOutScope::local);

    // The browser address of a provider sign-in; a new code verifier is kept for the code exchange.
    QCoro::Task<AuthOutcome<QUrl>> signInWithOAuthURL(QString provider, QString scopes, QUrl redirectTo);
    // The session from a callback URL, exchanged with the verifier of the newest flow waiting (see exchangeCode()).
    QCoro::Task<AuthOutcome<AuthSession>> sessionFromURL(QUrl url);

    // Completes once the keyring has taken the current session (or its absence), or refused it for good: none
    // when it was written, or a newer state replaced it meanwhile.
    QCoro::Task<AuthFailure> persisted();

    // Whether a flow of `purpose` waits for its callback: its verifier is stored and has not expired.
    bool hasPendingCodeVerifier(CodeVerifierPurpose purpose) const;
    bool hasPendingCodeVerifier() const;
    const PemoAuthLocalStorage &storage() const { return *m_storage; }
    // The flow whose verifier was stored last among those still waiting; none when nothing waits.
    std::optional<CodeVerifierPurpose> newestPendingCodeVerifier() const;
    // Exchanges `authCode` with the verifier waiting for `purpose`. Only a successful exchange uses the verifier up
    // (announced as passwordRecovery for a reset, else signedIn); after a failure it keeps waiting for the right code.
    QCoro::Task<AuthOutcome<AuthSession>> exchangeCode(CodeVerifierPurpose purpose, QString authCode);
    // Forgets the verifier of `purpose` if it is the one behind `codeChallenge` (a flow given up); a newer one
    // stays. An empty challenge forgets whatever waits.
    void discardCodeVerifier(CodeVerifierPurpose purpose, const QString &codeChallenge = QString());
    // Removes the verifiers no flow can still be waiting for: expired ones and those of older versions. Purposes in
    // `keep` stay whatever their age (a flow of this process still waits for them).
    void removeStaleCodeVerifiers(QList<CodeVerifierPurpose> keep = {});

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
    QCoro::Task<QUrlQuery> prepareForPKCE(CodeVerifierPurpose purpose);
    struct StoredVerifier {
        QString verifier;
        QDateTime storedAt;
    };
    // The verifier of `purpose` unless it is absent, unreadable or expired.
    std::optional<StoredVerifier> pendingCodeVerifier(CodeVerifierPurpose purpose) const;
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
