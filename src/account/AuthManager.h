#pragma once

#include "account/AuthSession.h"
#include "account/HostedAuthClient.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Scheduler;

// The account of the application: the signed-in session of the hosted authentication service and the state the
// panel, the main window and the onboarding observe. It restores the stored session at launch, follows the
// client's auth-state events, keeps a password recovery pending across launches ("pendingPasswordRecovery")
// and hands out the access token that every backend request carries. Account operations never fail to their
// caller: they report through the busy flag and the two message texts. Main thread only.
class AuthManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY currentSessionChanged)
    Q_PROPERTY(std::optional<QString> currentUserEmail READ currentUserEmail NOTIFY currentUserChanged)
    Q_PROPERTY(bool isLoadingInitialSession READ isLoadingInitialSession NOTIFY isLoadingInitialSessionChanged)
    Q_PROPERTY(bool isPerformingAuthenticationRequest READ isPerformingAuthenticationRequest NOTIFY
            isPerformingAuthenticationRequestChanged)
    Q_PROPERTY(std::optional<QString> lastErrorMessage READ lastErrorMessage NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(std::optional<QString> informationalMessage READ informationalMessage NOTIFY informationalMessageChanged)
    Q_PROPERTY(bool isAwaitingPasswordResetCompletion READ isAwaitingPasswordResetCompletion NOTIFY
            isAwaitingPasswordResetCompletionChanged)
    Q_PROPERTY(bool isAwaitingGoogleSignIn READ isAwaitingGoogleSignIn NOTIFY isAwaitingGoogleSignInChanged)

public:
    // `client` is none when the bundle does not configure the service. Nothing happens until start().
    AuthManager(std::shared_ptr<HostedAuthClient> client, Scheduler &scheduler, QObject *parent = nullptr);
    ~AuthManager() override;

    // The process's manager over the shared client; created on first use and kept for the process's life.
    static AuthManager &shared();

    static inline const QString pendingPasswordRecoveryKey = QStringLiteral("pendingPasswordRecovery");
    static inline const QString notConfiguredMessage = QStringLiteral("Supabase is not configured in this build yet.");
    // A token that expires sooner than this is refreshed before it is handed out.
    static constexpr double accessTokenMinimumValiditySeconds = 30.0;

    // Restores the stored session and the pending recovery, then follows the client's events and loads the
    // current session. Returns at once; a second call replaces the first one's listener and tasks.
    void start();

    // The single place where the session, the user and the loading flag change.
    void applySession(const std::optional<AuthSession> &session);

    // The access token for a backend request: the current one while it is valid for 30 s or more, else a
    // refreshed one; when the refresh fails, whatever token is current (maybe expired), or none.
    QCoro::Task<std::optional<QString>> accessToken();

    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<void> signUp(QString email, QString password);
    QCoro::Task<void> sendPasswordReset(QString email);
    QCoro::Task<void> updatePassword(QString newPassword, QString confirmation);
    QCoro::Task<void> signOut();

    // A URL opened in the application: an auth callback matching "SupabaseAuthRedirectURL" is exchanged for a
    // session (a recovery link also enters password recovery); any other URL is ignored.
    QCoro::Task<void> handleIncomingURL(QUrl url);
    // Sign-in with Google in the user's browser; the callback comes back as an incoming URL.
    QCoro::Task<void> signInWithGoogle();
    // Ends a pending browser sign-in, if any, and clears the busy flag.
    void cancelGoogleAuthentication();
    // Clears the error and the notice (the account form does when it switches between sign-in and sign-up).
    void clearMessages();

    static bool isAuthRedirectURL(const QUrl &url);
    static std::optional<QString> authCallbackType(const QUrl &url);

    const std::optional<AuthSession> &currentSession() const { return m_currentSession; }
    const std::optional<AuthUser> &currentUser() const { return m_currentUser; }
    bool isSignedIn() const { return m_currentSession.has_value(); }
    std::optional<QString> currentUserEmail() const;
    bool isLoadingInitialSession() const { return m_isLoadingInitialSession; }
    bool isPerformingAuthenticationRequest() const { return m_isPerformingAuthenticationRequest; }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }
    std::optional<QString> informationalMessage() const { return m_informationalMessage; }
    bool isAwaitingPasswordResetCompletion() const { return m_isAwaitingPasswordResetCompletion; }
    // A browser sign-in was started and its callback has not come back yet.
    bool isAwaitingGoogleSignIn() const { return m_isAwaitingGoogleSignIn; }
    HostedAuthClient *configuredSupabaseClient() const { return m_client.get(); }

Q_SIGNALS:
    void currentSessionChanged();
    void currentUserChanged();
    void isLoadingInitialSessionChanged();
    void isPerformingAuthenticationRequestChanged();
    void lastErrorMessageChanged();
    void informationalMessageChanged();
    void isAwaitingPasswordResetCompletionChanged();
    void isAwaitingGoogleSignInChanged();

private:
    void handleAuthStateChange(AuthChangeEvent event, const std::optional<AuthSession> &session);
    void setLoadingInitialSession(bool loading);
    void setPerformingAuthenticationRequest(bool performing);
    void setLastErrorMessage(const std::optional<QString> &message);
    void setInformationalMessage(const std::optional<QString> &message);
    void setAwaitingPasswordResetCompletion(bool awaiting);
    void enterPasswordRecovery();
    void leavePasswordRecovery();
    void beginRequest();
    // Publishes why e-mail and password cannot be sent (no hosted-auth client, or a blank field).
    bool canSendCredentials(const QString &email, const QString &password);

    std::shared_ptr<HostedAuthClient> m_client;
    Scheduler &m_scheduler;
    std::optional<AuthSession> m_currentSession;
    std::optional<AuthUser> m_currentUser;
    bool m_isLoadingInitialSession = true;
    bool m_isPerformingAuthenticationRequest = false;
    std::optional<QString> m_lastErrorMessage;
    std::optional<QString> m_informationalMessage;
    bool m_isAwaitingPasswordResetCompletion = false;
    bool m_isAwaitingGoogleSignIn = false;
    QMetaObject::Connection m_authStateListener;
    quint64 m_startGeneration = 0;
};
