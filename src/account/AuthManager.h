#pragma once

#include "account/AuthSession.h"
#include "account/HostedAuthClient.h"
#include "core/Localized.h"
#include "platform/WebAuthenticationSession.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GoogleAuthenticationFlow;
class Scheduler;

// The account of the application: the signed-in session of the hosted authentication service and the state the
// panel, the main window and the onboarding observe. It restores the stored session at launch, follows the
// client's auth-state events, keeps a password recovery pending across launches ("pendingPasswordRecovery")
// and hands out the access token that every backend request carries. Account operations never fail to their
// caller: they report through the busy flag and the two message texts.
//
// URLs opened in the application go through one router (routeIncomingURL). Any web page can open a link to the
// callback address, so a link is never trusted: its texts are never shown, only a code that the service exchanges
// for a session ends the flow waiting for it, and only codes of the service's form, a few a minute, are sent. Each
// flow's callback address carries a mark of the flow, so its link reaches that flow's verifier. A link without a
// mark goes to a Google sign-in waiting in the browser, otherwise to the newest flow waiting (an e-mail link's); a
// link nothing waits for only says that it has expired, and says nothing to a user signed in with nothing waiting.
// A code left unsent because its flow had its allowance for the minute is told on the form, and a new attempt of
// the user's starts with a fresh allowance. Once a flow signs the user in, every other flow still waiting ends, so
// that its late link cannot switch the account. Requests that can sign the user in (a link's code exchange, a
// password sign-in, a sign-up) go one at a time: what comes while one is under way waits for it, and when that one
// signs in, what waited is not sent and the user is told which account is signed in. Main thread only.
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
    Q_PROPERTY(std::optional<QString> signedInMeanwhileNotice READ signedInMeanwhileNotice NOTIFY
            signedInMeanwhileNoticeChanged)

public:
    // Makes sure the desktop hands callback links to this application; false when it cannot be arranged.
    using CallbackHandlerCheck = std::function<bool()>;

    // `client` is none when the bundle does not configure the service; `makeWebAuthenticationSession` shows the
    // Google sign-in page (none: Google sign-in cannot start); `ensureCallbackHandler` runs before anything that
    // waits for a callback link is started (none: nothing to arrange). Nothing happens until start().
    AuthManager(std::shared_ptr<HostedAuthClient> client, Scheduler &scheduler,
        WebAuthenticationSession::Factory makeWebAuthenticationSession = {},
        CallbackHandlerCheck ensureCallbackHandler = {}, QObject *parent = nullptr);
    ~AuthManager() override;

    static inline const QString pendingPasswordRecoveryKey = QStringLiteral("pendingPasswordRecovery");
    static inline const QString notConfiguredMessage = QStringLiteral("Supabase is not configured in this build yet.");
    static inline const QString googleNotConfiguredMessage
        = QStringLiteral("Supabase Google sign-in is not configured in this build yet.");
    static inline const LocalizedText unableToStartGoogleSignInMessage {
        QStringLiteral("Unable to start Google sign-in. Try again."),
        QStringLiteral("No se pudo empezar a entrar con Google. Vuelve a intentarlo."),
    };
    // The browser came back from Google without a code (the user refused, or a page says so): the sign-in still waits
    // for its callback, but the form no longer asks the user to finish it, and "Continue with Google" starts anew.
    static inline const LocalizedText googleDidNotFinishMessage {
        QStringLiteral("Google sign-in didn't finish. Try again."),
        QStringLiteral("No se terminó de entrar con Google. Vuelve a intentarlo."),
    };
    // A callback link that carries an error, or whose code the service refuses.
    static inline const LocalizedText linkFailedMessage { QStringLiteral("This link didn't work. Try again from Pemo."),
        QStringLiteral("Este enlace no funcionó. Vuelve a intentarlo desde Pemo.") };
    // A callback link that no flow waits for (any more).
    static inline const LocalizedText expiredLinkMessage { QStringLiteral("This link has expired. Request a new one."),
        QStringLiteral("Este enlace caducó. Pide uno nuevo.") };
    static inline const LocalizedText callbackHandlerUnavailableMessage {
        QStringLiteral("Pemo can't receive sign-in links on this desktop, so this can't be finished here."),
        QStringLiteral("Pemo no puede recibir enlaces de inicio de sesión en este escritorio, así que esto no se "
                       "puede terminar aquí.")
    };
    static inline const LocalizedText credentialsRequiredMessage { QStringLiteral("Email and password are required."),
        QStringLiteral("Escribe tu correo y tu contraseña.") };
    static inline const LocalizedText emailRequiredMessage { QStringLiteral("Enter your email address first."),
        QStringLiteral("Primero escribe tu correo.") };
    static inline const LocalizedText newPasswordRequiredMessage {
        QStringLiteral("Enter and confirm your new password."),
        QStringLiteral("Escribe y confirma tu nueva contraseña."),
    };
    static inline const LocalizedText passwordsDifferMessage { QStringLiteral("Passwords do not match."),
        QStringLiteral("Las contraseñas no coinciden.") };
    static inline const LocalizedText accountCreatedMessage { QStringLiteral("Account created."),
        QStringLiteral("Cuenta creada.") };
    static inline const LocalizedText accountCreatedVerifyMessage {
        QStringLiteral("Account created. Verify your email if confirmation is enabled, then sign in."),
        QStringLiteral("Cuenta creada. Confirma tu correo si se te pide y luego inicia sesión."),
    };
    static inline const LocalizedText resetSentMessage {
        QStringLiteral("If an account exists for this email, check your inbox for a reset link."),
        QStringLiteral("Si hay una cuenta con este correo, busca en tu bandeja de entrada un enlace para "
                       "restablecer la contraseña."),
    };
    static inline const LocalizedText passwordUpdatedMessage { QStringLiteral("Password updated successfully."),
        QStringLiteral("Contraseña actualizada.") };
    // Codes sent for exchange per flow within a minute; more links than that are a page's flood, not the user.
    static constexpr int maximumExchangesPerFlowPerMinute = 3;
    // A code the allowance left unsent: it may have been the user's own, so the user is told how to get on.
    static inline const LocalizedText tooManyLinksMessage {
        QStringLiteral("Too many sign-in links arrived at once. Wait a minute, then try again."),
        QStringLiteral("Llegaron demasiados enlaces de inicio de sesión a la vez. Espera un minuto y vuelve a "
                       "intentarlo."),
    };
    // A sign-in (a link, a password, a sign-up) that came while another was under way, which signed in first: it was
    // not used, and the user learns which account is signed in. `email` none: the account has no e-mail.
    static LocalizedText signedInMeanwhileMessage(const std::optional<QString> &email);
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

    // Who takes a URL opened in the application.
    enum class IncomingURLConsumer {
        none, // not a callback; a copy of a link already acted on; a code not to be sent; signed in, nothing waiting
        googleSignIn, // the Google sign-in waiting in the browser: it ends only when the code is exchanged
        callbackHandler, // handleIncomingURL(), for the e-mail link's flow (or browser sign-in) waiting
        expiredLink, // nothing waits for it: only a fixed text says so
        overAllowance, // its flow had its codes for the minute: it is not sent, and a fixed text says so
    };
    IncomingURLConsumer incomingURLConsumer(const QUrl &url) const;
    // Hands `url` to its consumer as incomingURLConsumer() decides at this moment; a code is sent at most once.
    QCoro::Task<void> routeIncomingURL(QUrl url);

    // An auth callback matching "SupabaseAuthRedirectURL" is exchanged, with the verifier of the flow it names (or
    // without a name the newest flow waiting), for a session (a recovery link also enters password recovery). A link
    // with an error instead of a code, or whose code is refused, shows a fixed text and leaves the flow waiting; one
    // that nothing waits for says it has expired. A link that comes while a sign-in is under way waits for it. Any
    // other URL is ignored.
    QCoro::Task<void> handleIncomingURL(QUrl url);
    // Sign-in with Google in the user's browser; the callback comes back as an incoming URL. A sign-in still
    // waiting is given up first; one that waits 10 minutes ends as cancelled.
    QCoro::Task<void> signInWithGoogle();
    // Gives up the Google sign-in waiting in the browser, if any, leaving no message, and clears the busy flag.
    void cancelGoogleAuthentication();
    // Clears the error and the notice (the account form does when it switches between sign-in and sign-up).
    void clearMessages();
    // The expired-link text, and the notice that names the account a sign-in that finished first left signed in,
    // belong to the screen they showed on: they go when the user leaves that screen.
    void dismissExpiredLinkMessage();

    // Waits, at most `limit`, until the keyring holds the newest session: quitting right after a refresh must not
    // leave the used refresh token behind for the next launch.
    QCoro::Task<void> finishSavingSession(std::chrono::milliseconds limit);

    static bool isAuthRedirectURL(const QUrl &url);
    // The callback address a flow gives the service: the configured one with the flow's mark in its query, so that
    // the link coming back reaches that flow's verifier (the service keeps the query).
    static std::optional<QUrl> redirectURLFor(HostedAuthClient::CodeVerifierPurpose purpose);
    // The flow whose mark a callback link carries; none for a link without one.
    static std::optional<HostedAuthClient::CodeVerifierPurpose> flowNamedBy(const QUrl &url);
    // A code of the form the service issues; anything else is not sent.
    static bool isServiceAuthCode(const QString &code);
    static std::optional<QString> authCallbackType(const QUrl &url);
    // "SupabaseAuthRedirectURL" of the bundle, when it is a valid URL.
    static std::optional<QUrl> configuredRedirectURL();

    const std::optional<AuthSession> &currentSession() const { return m_currentSession; }
    const std::optional<AuthUser> &currentUser() const { return m_currentUser; }
    bool isSignedIn() const { return m_currentSession.has_value(); }
    std::optional<QString> currentUserEmail() const;
    bool isLoadingInitialSession() const { return m_isLoadingInitialSession; }
    bool isPerformingAuthenticationRequest() const { return m_isPerformingAuthenticationRequest; }
    // In the assistant language when it is one of the manager's own bilingual texts.
    std::optional<QString> lastErrorMessage() const;
    std::optional<QString> informationalMessage() const;
    bool isAwaitingPasswordResetCompletion() const { return m_isAwaitingPasswordResetCompletion; }
    // A browser sign-in was started and its callback has not come back yet.
    bool isAwaitingGoogleSignIn() const { return m_isAwaitingGoogleSignIn; }
    // A sign-in came while another was under way, which signed in first, so it was not used: this names the account
    // signed in, for whatever screen is up (the first-run questionnaire shows no account). It goes with the screen, a
    // new request or another account.
    std::optional<QString> signedInMeanwhileNotice() const;
    // The keyring has not answered for a while (locked, its unlock prompt open); nothing waits on it meanwhile.
    bool isWaitingForKeyring() const;
    static inline const LocalizedText waitingForKeyringText {
        QStringLiteral("Waiting for your keyring. If it asks for its password, unlock it so Pemo can keep you "
                       "signed in; everything else keeps working."),
        QStringLiteral("Esperando tu llavero. Si te pide su contraseña, desbloquéalo para que Pemo mantenga tu "
                       "sesión; todo lo demás sigue funcionando."),
    };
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
    void signedInMeanwhileNoticeChanged();
    void isWaitingForKeyringChanged();

private:
    struct Route {
        IncomingURLConsumer consumer = IncomingURLConsumer::none;
        std::optional<HostedAuthClient::CodeVerifierPurpose> purpose;
        QString dropped; // why a link with a code is not sent, for the log
    };
    Route routeOf(const QUrl &url) const;
    bool isGoogleWaitingFor(const QUrl &url) const;
    // The flow a link is for: the one it names, or without a name the newest waiting; none when that does not wait.
    std::optional<HostedAuthClient::CodeVerifierPurpose> waitingFlowFor(const QUrl &url) const;
    bool nothingWaits() const;
    // Empty when `code` may be sent for the flow of `purpose`; otherwise why not, and whether only the allowance of
    // the minute stands in the way.
    QString whyNotExchanged(
        HostedAuthClient::CodeVerifierPurpose purpose, const QString &code, bool *overAllowance = nullptr) const;
    // Tells the user that a link went unsent for the allowance; a Google sign-in can be started again at once.
    void tellOverAllowance();
    // The user is signed in by the flow of `signedInBy` (none: by password; for a Google sign-in in the browser, the
    // one of `signedInByGoogle`): every other flow waiting ends.
    void endOtherWaitingFlows(std::optional<HostedAuthClient::CodeVerifierPurpose> signedInBy,
        const GoogleAuthenticationFlow *signedInByGoogle = nullptr);
    // Sign-in requests go one at a time. Completes once none is under way; false when the manager is going. The
    // caller begins its own with beginSignIn() before it next suspends.
    QCoro::Task<bool> waitForSignInTurn();
    // Waits out a sign-in under way before the request of a link (`url`) or of the form (none). False when the request
    // is not to be made: the manager went, a copy of the link was acted on meanwhile, or the sign-in under way signed
    // the user in (which the form then says).
    QCoro::Task<bool> afterSignInUnderWay(std::optional<QUrl> url);
    void beginSignIn();
    void endSignIn();
    void resumeWaitingForSignIn();
    void rememberExchange(HostedAuthClient::CodeVerifierPurpose purpose, const QString &code);
    // A new flow of `purpose` starts with a fresh allowance.
    void forgetExchanges(HostedAuthClient::CodeVerifierPurpose purpose);
    void setAwaitingGoogleSignIn(bool awaiting);
    void setSignedInMeanwhileNotice(const std::optional<LocalizedText> &notice);
    void handleAuthStateChange(AuthChangeEvent event, const std::optional<AuthSession> &session);
    void setLoadingInitialSession(bool loading);
    void setPerformingAuthenticationRequest(bool performing);
    void setLastErrorMessage(const std::optional<QString> &message);
    void setLastErrorMessage(const LocalizedText &message);
    // Whether the desktop hands callback links to this application; publishes why not.
    bool canReceiveCallbacks();
    // A code sent for exchange: a copy of its link is not sent again.
    void rememberActedOn(const QString &code);
    void setInformationalMessage(const std::optional<LocalizedText> &message);
    void setAwaitingPasswordResetCompletion(bool awaiting);
    void enterPasswordRecovery();
    void leavePasswordRecovery();
    void beginRequest();
    // The one shape of an account request whose input was checked: publishes the busy flag and clears both
    // messages, awaits `send(client)`, lets `apply(manager, outcome)` publish the outcome unless the manager went
    // away meanwhile, and clears the busy flag.
    template<typename Send, typename Apply> QCoro::Task<void> performRequest(Send send, Apply apply);
    // Publishes why e-mail and password cannot be sent (no hosted-auth client, or a blank field).
    bool canSendCredentials(const QString &email, const QString &password);

    std::shared_ptr<HostedAuthClient> m_client;
    Scheduler &m_scheduler;
    WebAuthenticationSession::Factory m_makeWebAuthenticationSession;
    CallbackHandlerCheck m_ensureCallbackHandler;
    std::shared_ptr<GoogleAuthenticationFlow> m_activeGoogleAuthentication;
    std::optional<AuthSession> m_currentSession;
    std::optional<AuthUser> m_currentUser;
    bool m_isLoadingInitialSession = true;
    bool m_isPerformingAuthenticationRequest = false;
    std::optional<LocalizedText> m_lastErrorMessage;
    std::optional<LocalizedText> m_informationalMessage;
    bool m_isAwaitingPasswordResetCompletion = false;
    bool m_isAwaitingGoogleSignIn = false;
    std::optional<LocalizedText> m_signedInMeanwhileNotice;
    QMetaObject::Connection m_authStateListener;
    quint64 m_startGeneration = 0;
    QStringList m_actedOnCodes; // the latest codes sent for exchange, so that a copy of a link is not sent again
    struct Exchange {
        HostedAuthClient::CodeVerifierPurpose purpose;
        std::chrono::milliseconds at; // monotonic
    };
    QList<Exchange> m_exchangeTimes; // of the last minute
    bool m_signInUnderWay = false;
    quint64 m_signIns = 0; // sign-ins by this manager's flows and requests
    std::vector<std::coroutine_handle<>> m_waitingForSignIn;
    bool m_ending = false; // the destructor runs: requests that waited for their turn give up
};
