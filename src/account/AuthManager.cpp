/*
 * Drives e-mail sign-in, sign-up, password reset and update, sign-out, the browser's Google
 * sign-in, and incoming callback links, all through a HostedAuthClient that may be null when
 * accounts are off. The client's session is mirrored into currentSession and currentUser, and
 * every form state (loading, busy, messages, notices) is a property whose setter emits only on
 * change. Sign-ins run one at a time: m_signInUnderWay is the gate, and later requests and links
 * suspend in m_waitingForSignIn, then go on only if nothing signed in meanwhile. Links are routed
 * by routeOf; codes already acted on are remembered, and exchanges are limited per flow per
 * minute. Coroutines hold a QPointer to the manager and check it after every await.
 */
#include "account/AuthManager.h"

#include "account/GoogleAuthenticationFlow.h"
#include "account/HostedAuthReply.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "services/AppBundleConfiguration.h"

#include <QPointer>
#include <QUrlQuery>

namespace {

using CodeVerifierPurpose = HostedAuthClient::CodeVerifierPurpose;

// Enough for every link a flow can see; older codes are long dead on the service.
constexpr qsizetype kRememberedCodes = 32;

// Sessions compare by tokens, expiry and the user's JSON, and two absent sessions count as the
// same. This lets applySession emit nothing when a refresh hands back the session it already
// holds.
bool sameSession(const std::optional<AuthSession> &a, const std::optional<AuthSession> &b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a
        || (a->accessToken == b->accessToken && a->refreshToken == b->refreshToken && a->expiresAt == b->expiresAt
            && a->user.json == b->user.json);
}

bool sameUser(const std::optional<AuthUser> &a, const std::optional<AuthUser> &b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->id == b->id && a->email == b->email && a->json == b->json);
}

// Suspends a request until the sign-in under way has ended; the manager resumes it.
struct SignInTurnAwaiter {
    // This is the manager's own list; the awaiter only appends to it. Every handle put here must
    // be resumed by resumeWaitingForSignIn, which the destructor also calls.
    std::vector<std::coroutine_handle<>> &waiting;
    // Never ready: waitForSignInTurn tests m_signInUnderWay itself and suspends on every pass of
    // its loop.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { waiting.push_back(handle); }
    void await_resume() const noexcept { }
};

bool sameText(const std::optional<LocalizedText> &a, const std::optional<LocalizedText> &b)
{
    return a.has_value() == b.has_value() && (!a || (a->english == b->english && a->spanish == b->spanish));
}

// Trims the text, and gives none for blank or absent input. For example, "  a@b " gives "a@b" and
// "   " gives none.
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// The client may be null. Each public path checks m_client before using it, and performRequest
// relies on its callers having done so.
AuthManager::AuthManager(std::shared_ptr<HostedAuthClient> client, Scheduler &scheduler,
    WebAuthenticationSession::Factory makeWebAuthenticationSession, CallbackHandlerCheck ensureCallbackHandler,
    QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_scheduler(scheduler)
    , m_makeWebAuthenticationSession(std::move(makeWebAuthenticationSession))
    , m_ensureCallbackHandler(std::move(ensureCallbackHandler))
{
    if (m_client) {
        // The keyring refused a new session for good: the user has to know that the next start is signed out.
        connect(m_client.get(), &HostedAuthClient::sessionNotSaved, this,
            [this](const AuthError &error) { setLastErrorMessage(error.localizedDescription()); });
        // Passes the storage's keyring-wait change on as this object's own signal, so readers of
        // isWaitingForKeyring refresh.
        connect(&m_client->storage(), &PemoAuthLocalStorage::waitingForKeyringChanged, this,
            &AuthManager::isWaitingForKeyringChanged);
    }
}

bool AuthManager::isWaitingForKeyring() const
{
    return m_client && m_client->storage().isWaitingForKeyring();
}

AuthManager::~AuthManager()
{
    // Requests still waiting for their turn give up: nothing else would resume them.
    m_ending = true;
    // m_ending must be set before resuming. Each resumed waitForSignInTurn then leaves its loop
    // and answers false, so its caller stops instead of going on against a manager being
    // destroyed.
    resumeWaitingForSignIn();
    QObject::disconnect(m_authStateListener);
    if (m_activeGoogleAuthentication) {
        m_activeGoogleAuthentication->cancel();
    }
}

// Can be called again. Each call disconnects the old listener and bumps the generation, so the
// task of an earlier call drops its results after each await. Until the task applies a session,
// the loading state stays as it was.
void AuthManager::start()
{
    QObject::disconnect(m_authStateListener);
    const quint64 generation = ++m_startGeneration;
    // Without a client, the manager settles at once: no session, and loading over.
    if (!m_client) {
        applySession(std::nullopt);
        setLoadingInitialSession(false);
        return;
    }

    // Verifiers left by a run that ended without giving its flows up, or expired since: their links change nothing.
    QList<CodeVerifierPurpose> waiting;
    if (m_activeGoogleAuthentication) {
        waiting.append(CodeVerifierPurpose::browserSignIn);
    }
    // The browser sign-in's verifier is kept only while a Google flow is active. Every other
    // pending verifier left from before is dropped.
    m_client->removeStaleCodeVerifiers(waiting);

    m_authStateListener = connect(m_client.get(), &HostedAuthClient::authStateChanged, this,
        [this](AuthChangeEvent event, const std::optional<AuthSession> &session) {
            handleAuthStateChange(event, session);
        });

    // The task holds the client by shared pointer, so the client outlives the manager across
    // awaits. The generation check also drops the results of a start that a later start replaced.
    spawn(this, [self = QPointer<AuthManager>(this), client = m_client, generation]() -> QCoro::Task<> {
        // The keyring is read asynchronously; until it answers the manager stays in its loading state.
        const auto state = co_await client->loadStoredSession();
        if (!self || self->m_startGeneration != generation) {
            co_return;
        }
        self->applySession(client->currentSession());
        // Only once the keyring has answered (Loaded) is the recovery flag judged. With no
        // session, a leftover flag is cleared; with a session, a stored flag brings back the reset
        // form. Other states leave the flag alone.
        if (state == HostedAuthClient::StoredSessionState::Loaded) {
            if (!client->currentSession()) {
                self->setAwaitingPasswordResetCompletion(false);
                UserDefaults::standard().remove(pendingPasswordRecoveryKey);
            } else if (UserDefaults::standard().boolean(pendingPasswordRecoveryKey)) {
                self->setAwaitingPasswordResetCompletion(true);
            }
        }
        if (client->currentSession()) {
            Log::info(QStringLiteral("🔐 AuthManager: restored the saved session"));
        }

        // Second step: the client may refresh here. On failure, the session it still holds is
        // shown; for example, a restored session stays visible while offline.
        const auto valid = co_await client->session();
        if (!self || self->m_startGeneration != generation) {
            co_return;
        }
        self->applySession(valid.succeeded() ? std::optional<AuthSession>(valid.value()) : client->currentSession());
    });
}

void AuthManager::handleAuthStateChange(AuthChangeEvent event, const std::optional<AuthSession> &session)
{
    // The session is applied before the event's own effects, so the recovery state follows the new
    // session.
    applySession(session);
    switch (event) {
    case AuthChangeEvent::passwordRecovery:
        enterPasswordRecovery();
        break;
    case AuthChangeEvent::signedOut:
    case AuthChangeEvent::userDeleted:
        leavePasswordRecovery();
        break;
    case AuthChangeEvent::initialSession:
    case AuthChangeEvent::signedIn:
    case AuthChangeEvent::tokenRefreshed:
    case AuthChangeEvent::userUpdated:
    case AuthChangeEvent::mfaChallengeVerified:
        break;
    }
}

// Both changes are measured before anything is stored, so the signals fire after the state is
// whole. Loading always ends here, so the first session applied by any path ends the loading
// state.
void AuthManager::applySession(const std::optional<AuthSession> &session)
{
    const bool sessionChanged = !sameSession(m_currentSession, session);
    const std::optional<AuthUser> user = session ? std::optional<AuthUser>(session->user) : std::nullopt;
    const bool userChanged = !sameUser(m_currentUser, user);
    m_currentSession = session;
    m_currentUser = user;
    if (sessionChanged) {
        Q_EMIT currentSessionChanged();
    }
    if (userChanged) {
        // A different user makes the "signed in meanwhile" notice about someone else, so it is
        // cleared.
        setSignedInMeanwhileNotice(std::nullopt);
        Q_EMIT currentUserChanged();
    }
    setLoadingInitialSession(false);
}

QCoro::Task<std::optional<QString>> AuthManager::accessToken()
{
    if (!m_client) {
        co_return std::nullopt;
    }
    // The cached token is used while it has at least accessTokenMinimumValiditySeconds left.
    // Otherwise the client is asked, which may refresh the session.
    if (m_currentSession
        && m_currentSession->secondsUntilExpiry(m_scheduler.currentDateTime()) >= accessTokenMinimumValiditySeconds) {
        // Copied first: GCC 12 moves from the operand of co_return even when it is not a local.
        const QString token = m_currentSession->accessToken;
        co_return token;
    }
    QPointer<AuthManager> self(this);
    const auto client = m_client;
    const auto valid = co_await client->session();
    // If the manager was destroyed while waiting, the caller still gets the token, but nothing is
    // applied.
    if (!self) {
        co_return valid.succeeded() ? std::optional<QString>(valid.value().accessToken) : std::nullopt;
    }
    if (valid.succeeded()) {
        self->applySession(valid.value());
        co_return valid.value().accessToken;
    }
    // The manager signs out only when the client has loaded storage and holds no session. A failed
    // refresh in any other state keeps the manager's session, and its token is returned even when
    // close to expiry.
    if (!client->currentSession() && client->storedSessionState() == HostedAuthClient::StoredSessionState::Loaded) {
        self->applySession(std::nullopt);
    }
    co_return self->m_currentSession ? std::optional<QString>(self->m_currentSession->accessToken) : std::nullopt;
}

std::optional<QString> AuthManager::currentUserEmail() const
{
    if (m_currentUser) {
        if (const auto email = nonBlank(m_currentUser->email)) {
            return email;
        }
    }
    if (m_currentSession) {
        return nonBlank(m_currentSession->user.email);
    }
    return std::nullopt;
}

// Every request through performRequest starts here. It clears the notice and both messages, and
// sets the busy flag.
void AuthManager::beginRequest()
{
    setSignedInMeanwhileNotice(std::nullopt);
    setPerformingAuthenticationRequest(true);
    setLastErrorMessage(std::nullopt);
    setInformationalMessage(std::nullopt);
}

bool AuthManager::canSendCredentials(const QString &email, const QString &password)
{
    if (!m_client) {
        setLastErrorMessage(notConfiguredMessage);
        return false;
    }
    if (email.isEmpty() || password.isEmpty()) {
        setLastErrorMessage(credentialsRequiredMessage);
        return false;
    }
    return true;
}

// Callers must have checked m_client. send runs on a shared copy of the client, which lives on
// even if the manager goes. apply runs only while the manager exists, and busy is cleared after
// apply, so apply sets its messages while the form is still busy.
template<typename Send, typename Apply> QCoro::Task<void> AuthManager::performRequest(Send send, Apply apply)
{
    beginRequest();
    QPointer<AuthManager> self(this);
    const auto client = m_client;
    auto outcomePending = send(*client);
    const auto outcome = co_await std::move(outcomePending);
    if (!self) {
        co_return;
    }
    apply(*self, outcome);
    self->setPerformingAuthenticationRequest(false);
}

QCoro::Task<void> AuthManager::signIn(QString email, QString password)
{
    email = email.trimmed();
    password = password.trimmed();
    if (!canSendCredentials(email, password)) {
        co_return;
    }
    QPointer<AuthManager> self(this);
    // False means the manager is ending, or another sign-in signed in first, which has already set
    // the notice.
    auto turn = afterSignInUnderWay(std::nullopt);
    if (!co_await std::move(turn)) {
        co_return;
    }
    // Set through self because this point may come after a suspension. Nothing else may send
    // credentials until endSignIn.
    self->beginSignIn();
    auto requesting
        = self->performRequest([email, password](HostedAuthClient &client) { return client.signIn(email, password); },
            [](AuthManager &manager, const AuthOutcome<AuthSession> &outcome) {
                if (outcome.succeeded()) {
                    // A password sign-in ends any Google flow and discards the sign-up and
                    // recovery verifiers, so their links change nothing.
                    manager.endOtherWaitingFlows(std::nullopt);
                    manager.applySession(outcome.value());
                } else {
                    manager.setLastErrorMessage(outcome.error().localizedDescription());
                }
            });
    co_await std::move(requesting);
    if (self) {
        self->endSignIn();
    }
}

QCoro::Task<void> AuthManager::signUp(QString email, QString password)
{
    email = email.trimmed();
    password = password.trimmed();
    if (!canSendCredentials(email, password)) {
        co_return;
    }
    QPointer<AuthManager> self(this);
    auto turn = afterSignInUnderWay(std::nullopt);
    if (!co_await std::move(turn)) {
        co_return;
    }
    // A new sign-up starts with a fresh exchange allowance for its links.
    self->forgetExchanges(CodeVerifierPurpose::signUp);
    self->beginSignIn();
    auto requesting = self->performRequest(
        [email, password](HostedAuthClient &client) {
            return client.signUp(email, password, redirectURLFor(CodeVerifierPurpose::signUp));
        },
        [](AuthManager &manager, const AuthOutcome<AuthSignUpResult> &outcome) {
            if (!outcome.succeeded()) {
                manager.setLastErrorMessage(outcome.error().localizedDescription());
            } else if (outcome.value().session) {
                manager.endOtherWaitingFlows(std::nullopt);
                manager.applySession(outcome.value().session);
                manager.setInformationalMessage(accountCreatedMessage);
            } else {
                manager.applySession(std::nullopt);
                manager.setInformationalMessage(accountCreatedVerifyMessage);
            }
        });
    co_await std::move(requesting);
    if (self) {
        self->endSignIn();
    }
}

QCoro::Task<void> AuthManager::sendPasswordReset(QString email)
{
    email = email.trimmed();
    if (!m_client) {
        setLastErrorMessage(notConfiguredMessage);
        co_return;
    }
    if (email.isEmpty()) {
        setLastErrorMessage(emailRequiredMessage);
        co_return;
    }
    // The reset link comes back to this application: without a way back the e-mail is no use.
    if (!canReceiveCallbacks()) {
        co_return;
    }
    // Its link signs in: a sign-in under way that signs in first ends this flow before it starts.
    QPointer<AuthManager> self(this);
    auto turn = afterSignInUnderWay(std::nullopt);
    if (!co_await std::move(turn)) {
        co_return;
    }
    // A new reset e-mail starts with a fresh exchange allowance for its link.
    self->forgetExchanges(CodeVerifierPurpose::passwordRecovery);
    auto requesting = self->performRequest(
        [email](HostedAuthClient &client) {
            return client.resetPasswordForEmail(email, redirectURLFor(CodeVerifierPurpose::passwordRecovery));
        },
        [](AuthManager &manager, const AuthFailure &failure) {
            if (failure) {
                manager.setLastErrorMessage(failure->localizedDescription());
            } else {
                manager.setInformationalMessage(resetSentMessage);
            }
        });
    co_await std::move(requesting);
}

QCoro::Task<void> AuthManager::updatePassword(QString newPassword, QString confirmation)
{
    newPassword = newPassword.trimmed();
    confirmation = confirmation.trimmed();
    if (!m_client) {
        setLastErrorMessage(notConfiguredMessage);
        co_return;
    }
    if (newPassword.isEmpty() || confirmation.isEmpty()) {
        setLastErrorMessage(newPasswordRequiredMessage);
        co_return;
    }
    if (newPassword != confirmation) {
        setLastErrorMessage(passwordsDifferMessage);
        co_return;
    }
    // A password update does not wait for a sign-in turn, because it acts on the session already
    // held.
    auto requesting
        = performRequest([newPassword](HostedAuthClient &client) { return client.updatePassword(newPassword); },
            [](AuthManager &self, const AuthOutcome<AuthUser> &outcome) {
                if (outcome.succeeded()) {
                    self.leavePasswordRecovery();
                    self.setInformationalMessage(passwordUpdatedMessage);
                } else {
                    self.setLastErrorMessage(outcome.error().localizedDescription());
                }
            });
    co_await std::move(requesting);
}

QCoro::Task<void> AuthManager::signOut()
{
    if (!m_client) {
        co_return;
    }
    auto requesting
        = performRequest([](HostedAuthClient &client) { return client.signOut(HostedAuthClient::SignOutScope::local); },
            [](AuthManager &self, const AuthFailure &failure) {
                if (failure) {
                    self.setLastErrorMessage(failure->localizedDescription());
                }
                // Signed out here whatever the service answered.
                self.leavePasswordRecovery();
                self.applySession(std::nullopt);
            });
    co_await std::move(requesting);
}

// A Google flow takes a link only while it awaits a callback and the link's scheme matches the
// flow's callback scheme.
bool AuthManager::isGoogleWaitingFor(const QUrl &url) const
{
    return m_activeGoogleAuthentication && m_activeGoogleAuthentication->isAwaitingCallback()
        && url.scheme() == m_activeGoogleAuthentication->callbackURLScheme();
}

// A link that names its flow goes only to that flow, and only while its verifier is pending. An
// unmarked link goes to the newest pending verifier, whatever its purpose. Callers must have
// checked m_client.
std::optional<CodeVerifierPurpose> AuthManager::waitingFlowFor(const QUrl &url) const
{
    if (const auto named = flowNamedBy(url)) {
        return m_client->hasPendingCodeVerifier(*named) ? named : std::nullopt;
    }
    return m_client->newestPendingCodeVerifier();
}

bool AuthManager::nothingWaits() const
{
    const bool googleWaiting = m_activeGoogleAuthentication && m_activeGoogleAuthentication->isAwaitingCallback();
    return !googleWaiting && !m_client->hasPendingCodeVerifier();
}

// An empty result means the code may be exchanged. Only exchanges of the same purpose younger than
// a minute count, so an exchange 61 seconds old no longer does. overAllowance is set only for that
// limit; the caller starts it at false.
QString AuthManager::whyNotExchanged(CodeVerifierPurpose purpose, const QString &code, bool *overAllowance) const
{
    if (!isServiceAuthCode(code)) {
        return QStringLiteral("its code is not one the service issues");
    }
    const Scheduler::Duration now = m_scheduler.monotonicNow();
    const auto recent = std::count_if(m_exchangeTimes.cbegin(), m_exchangeTimes.cend(), [&](const Exchange &exchange) {
        return exchange.purpose == purpose && now - exchange.at < std::chrono::minutes(1);
    });
    if (recent >= maximumExchangesPerFlowPerMinute) {
        if (overAllowance) {
            *overAllowance = true;
        }
        return QStringLiteral("this sign-in has had enough codes for a minute");
    }
    return QString();
}

void AuthManager::tellOverAllowance()
{
    // A Google sign-in keeps waiting meanwhile, so that its callback a minute later still signs in, but "Continue
    // with Google" can be pressed again (the error frees it): a new sign-in has an allowance of its own.
    setLastErrorMessage(tooManyLinksMessage);
}

void AuthManager::endOtherWaitingFlows(
    std::optional<CodeVerifierPurpose> signedInBy, const GoogleAuthenticationFlow *signedInByGoogle)
{
    // Counted even without a client. afterSignInUnderWay compares this count before and after
    // waiting to tell that a sign-in succeeded meanwhile.
    ++m_signIns;
    if (!m_client) {
        return;
    }
    // Any Google sign-in but the one that signed in ends, also one started again while that one's code was exchanged.
    if (m_activeGoogleAuthentication && m_activeGoogleAuthentication.get() != signedInByGoogle) {
        const auto flow = std::exchange(m_activeGoogleAuthentication, nullptr);
        // Its task finds itself replaced and leaves the busy flag and the texts to the flow that signed in.
        flow->cancel();
        m_client->discardCodeVerifier(CodeVerifierPurpose::browserSignIn, flow->codeChallenge());
    }
    // If the Google flow that signed in is still active, its own task clears the waiting flag, or
    // routeIncomingURL does.
    if (!m_activeGoogleAuthentication) {
        setAwaitingGoogleSignIn(false);
    }
    // Browser sign-in was handled above. The sign-up and recovery verifiers go unless their own
    // flow signed in.
    for (const CodeVerifierPurpose purpose : { CodeVerifierPurpose::signUp, CodeVerifierPurpose::passwordRecovery }) {
        if (purpose != signedInBy) {
            m_client->discardCodeVerifier(purpose);
        }
    }
}

// A loop rather than one wait: waiters resume in order, and the first may begin a new sign-in,
// which the others must then wait for in turn.
QCoro::Task<bool> AuthManager::waitForSignInTurn()
{
    QPointer<AuthManager> self(this);
    while (self && !self->m_ending && self->m_signInUnderWay) {
        SignInTurnAwaiter waiting { self->m_waitingForSignIn };
        co_await waiting;
    }
    co_return self && !self->m_ending;
}

QCoro::Task<bool> AuthManager::afterSignInUnderWay(std::optional<QUrl> url)
{
    if (!m_signInUnderWay) {
        co_return true;
    }
    Log::info(url ? QStringLiteral("🔐 AuthManager: a sign-in link waits for the sign-in under way")
                  : QStringLiteral("🔐 AuthManager: a sign-in waits for the one under way"));
    QPointer<AuthManager> self(this);
    // A snapshot of the sign-in count, taken to tell afterwards whether a sign-in succeeded while
    // this one waited.
    const quint64 signInsBefore = m_signIns;
    auto turn = waitForSignInTurn();
    if (!co_await std::move(turn)) {
        co_return false;
    }
    // A link whose code was exchanged while it waited is a duplicate, and it stops silently.
    if (url) {
        const QString code = HostedAuthReply::callbackParameters(*url).code;
        if (!code.isEmpty() && self->m_actedOnCodes.contains(code)) {
            co_return false; // a copy of the link that was under way
        }
    }
    // Goes on if no sign-in succeeded meanwhile. It also goes on if one did but the user is signed
    // out again by now.
    if (self->m_signIns == signInsBefore || !self->isSignedIn()) {
        co_return true; // the one under way did not sign in: this one goes on
    }
    // Sending it now could only switch the account the user has just seen signed in.
    Log::info(QStringLiteral("🔐 AuthManager: a sign-in that came while another was under way was not used: the other "
                             "signed in first"));
    self->setSignedInMeanwhileNotice(signedInMeanwhileMessage(self->currentUserEmail()));
    co_return false;
}

void AuthManager::beginSignIn()
{
    m_signInUnderWay = true;
}

void AuthManager::endSignIn()
{
    m_signInUnderWay = false;
    if (!m_waitingForSignIn.empty()) {
        // From the event loop, so that the request that ended finishes first.
        QMetaObject::invokeMethod(this, &AuthManager::resumeWaitingForSignIn, Qt::QueuedConnection);
    }
}

void AuthManager::resumeWaitingForSignIn()
{
    // In arrival order; the first to go may begin a sign-in, and the others then wait for that one.
    for (const std::coroutine_handle<> waiting : std::exchange(m_waitingForSignIn, {})) {
        waiting.resume();
    }
}

LocalizedText AuthManager::signedInMeanwhileMessage(const std::optional<QString> &email)
{
    if (!email) {
        return { QStringLiteral("You're signed in. A second sign-in that came at the same time wasn't used."),
            QStringLiteral("Ya iniciaste sesión. No se usó un segundo inicio de sesión que llegó al mismo tiempo.") };
    }
    return {
        QStringLiteral("You're signed in as %1. A second sign-in that came at the same time wasn't used.").arg(*email),
        QStringLiteral("Iniciaste sesión como %1. No se usó un segundo inicio de sesión que llegó al mismo tiempo.")
            .arg(*email)
    };
}

// Remembers the code as acted on, and records the exchange on the monotonic clock, so changes to
// the wall clock do not matter. Entries a minute old or older are pruned here, which keeps the
// list short.
void AuthManager::rememberExchange(CodeVerifierPurpose purpose, const QString &code)
{
    rememberActedOn(code);
    const Scheduler::Duration now = m_scheduler.monotonicNow();
    m_exchangeTimes.removeIf([&](const Exchange &exchange) { return now - exchange.at >= std::chrono::minutes(1); });
    m_exchangeTimes.append(Exchange { purpose, now });
}

void AuthManager::forgetExchanges(CodeVerifierPurpose purpose)
{
    m_exchangeTimes.removeIf([purpose](const Exchange &exchange) { return exchange.purpose == purpose; });
}

AuthManager::IncomingURLConsumer AuthManager::incomingURLConsumer(const QUrl &url) const
{
    return routeOf(url).consumer;
}

// Decides a link's fate without changing anything. An empty Route comes back when there is no
// client, the link is not an auth redirect, or its code was already acted on.
AuthManager::Route AuthManager::routeOf(const QUrl &url) const
{
    if (!m_client || !isAuthRedirectURL(url)) {
        return Route {};
    }
    const QString code = HostedAuthReply::callbackParameters(url).code;
    if (!code.isEmpty() && m_actedOnCodes.contains(code)) {
        return Route {};
    }
    const auto named = flowNamedBy(url);
    Route route;
    // A link marked for browser sign-in while no Google flow waits never reaches the callback
    // handler: the ternary gives none, and the link falls to the expired or silent case.
    if ((!named || *named == CodeVerifierPurpose::browserSignIn) && isGoogleWaitingFor(url)) {
        route.consumer = IncomingURLConsumer::googleSignIn;
        route.purpose = CodeVerifierPurpose::browserSignIn;
    } else if (const auto purpose = named == CodeVerifierPurpose::browserSignIn ? std::nullopt : waitingFlowFor(url)) {
        route.consumer = IncomingURLConsumer::callbackHandler;
        route.purpose = *purpose;
    } else {
        // Signed in with nothing waiting, a link is no news to the user: whatever page opened it, nothing shows.
        route.consumer = isSignedIn() && nothingWaits() ? IncomingURLConsumer::none : IncomingURLConsumer::expiredLink;
        return route;
    }
    // A link without a code is not checked here; the handler that takes it reports that.
    if (!code.isEmpty()) {
        bool overAllowance = false;
        route.dropped = whyNotExchanged(*route.purpose, code, &overAllowance);
        if (!route.dropped.isEmpty()) {
            // The rate limit gets its own consumer so the user is told. Any other reason is
            // dropped silently, and the reason is kept in dropped for the log.
            route.consumer = overAllowance ? IncomingURLConsumer::overAllowance : IncomingURLConsumer::none;
        }
    }
    return route;
}

QCoro::Task<void> AuthManager::routeIncomingURL(QUrl url)
{
    Route route = routeOf(url);
    const bool forAFlow = route.consumer == IncomingURLConsumer::googleSignIn
        || route.consumer == IncomingURLConsumer::callbackHandler
        || route.consumer == IncomingURLConsumer::overAllowance;
    // Only links bound for a flow wait; expired and silent links act at once. After the wait, the
    // route is worked out again, since the sign-in under way may have ended this link's flow.
    if (forAFlow && m_signInUnderWay) {
        // The sign-in under way may end this link's flow, or fail and leave it waiting: the link waits to know.
        QPointer<AuthManager> self(this);
        auto turn = afterSignInUnderWay(url);
        if (!co_await std::move(turn)) {
            co_return;
        }
        route = self->routeOf(url);
    }
    switch (route.consumer) {
    case IncomingURLConsumer::none:
        if (!route.dropped.isEmpty()) {
            Log::info(QStringLiteral("🔐 AuthManager: dropped a sign-in link: %1").arg(route.dropped));
        }
        co_return;
    case IncomingURLConsumer::overAllowance:
        Log::info(QStringLiteral("🔐 AuthManager: dropped a sign-in link: %1").arg(route.dropped));
        tellOverAllowance();
        co_return;
    case IncomingURLConsumer::expiredLink:
        setLastErrorMessage(expiredLinkMessage);
        co_return;
    case IncomingURLConsumer::googleSignIn: {
        const QString code = HostedAuthReply::callbackParameters(url).code;
        if (code.isEmpty()) {
            // The user refused at the provider, or a page forged the refusal: the two look the same, so the sign-in
            // keeps waiting with its verifier, and the form says so and lets the user start again at once.
            Log::info(QStringLiteral("🔐 AuthManager: a sign-in callback came without a code; the Google sign-in "
                                     "keeps waiting"));
            setLastErrorMessage(googleDidNotFinishMessage);
            co_return;
        }
        // Remembered before the exchange, so a copy of the link that arrives during the exchange
        // is dropped by routeOf.
        rememberExchange(CodeVerifierPurpose::browserSignIn, code);
        // Taken before the await: a new Google sign-in may replace the member meanwhile, and the
        // comparison below tells whether it did.
        const auto flow = m_activeGoogleAuthentication;
        QPointer<AuthManager> self(this);
        beginSignIn();
        auto exchanging = m_client->exchangeCode(CodeVerifierPurpose::browserSignIn, code);
        const auto outcome = co_await std::move(exchanging);
        if (!self) {
            co_return;
        }
        if (outcome.succeeded()) {
            // The browser's part is over; signInWithGoogle() finishes the sign-in, unless it was given up or replaced
            // meanwhile: then its task leaves the form to this one, which frees it here.
            const bool finishedByItsTask = self->m_activeGoogleAuthentication == flow;
            if (finishedByItsTask) {
                self->setAwaitingGoogleSignIn(false);
            }
            // Passing the flow keeps it from being cancelled along with the others.
            self->endOtherWaitingFlows(CodeVerifierPurpose::browserSignIn, flow.get());
            // Hands the session to the flow. signInWithGoogle's task, awaiting ended(), then
            // applies it, or leaves it if the flow was replaced.
            flow->complete(outcome.value());
            if (!finishedByItsTask) {
                self->setPerformingAuthenticationRequest(false);
            }
        } else {
            Log::info(QStringLiteral("🔐 AuthManager: a sign-in callback's code was refused (%1); the Google sign-in "
                                     "keeps waiting")
                          .arg(outcome.error().code));
            // An e-mail link sent to the browser sign-in (one without its flow's mark) is used up now: say so.
            if (self->m_client->hasPendingCodeVerifier(CodeVerifierPurpose::signUp)
                || self->m_client->hasPendingCodeVerifier(CodeVerifierPurpose::passwordRecovery)) {
                self->setLastErrorMessage(linkFailedMessage);
            }
        }
        // Ends the sign-in on both outcomes, so queued requests and links resume.
        self->endSignIn();
        co_return;
    }
    case IncomingURLConsumer::callbackHandler: {
        auto handling = handleIncomingURL(url);
        co_await std::move(handling);
        co_return;
    }
    }
}

QCoro::Task<void> AuthManager::handleIncomingURL(QUrl url)
{
    if (!m_client) {
        setLastErrorMessage(notConfiguredMessage);
        co_return;
    }
    if (!isAuthRedirectURL(url)) {
        co_return;
    }
    // routeOf's checks are made again, since the state may have changed between routing and this
    // call.
    const auto parameters = HostedAuthReply::callbackParameters(url);
    if (!parameters.code.isEmpty() && m_actedOnCodes.contains(parameters.code)) {
        co_return;
    }
    QPointer<AuthManager> self(this);
    // Waits only when a flow is waiting for this link. After the wait, the purpose is looked up
    // again, because the sign-in under way may have discarded its verifier.
    if (m_signInUnderWay && waitingFlowFor(url)) {
        auto turn = afterSignInUnderWay(url);
        if (!co_await std::move(turn)) {
            co_return;
        }
    }
    const auto purpose = self->waitingFlowFor(url);
    if (!purpose) {
        Log::info(QStringLiteral("🔐 AuthManager: a sign-in link came that no sign-in of this app waits for"));
        // A stray link is reported only when something waits, or the user is signed out.
        if (!(isSignedIn() && nothingWaits())) {
            setLastErrorMessage(expiredLinkMessage);
        }
        co_return;
    }
    if (parameters.code.isEmpty()) {
        // The service's own error (an e-mail link used or expired) and a page's forgery look the same: a fixed text,
        // and the flow keeps waiting.
        setLastErrorMessage(linkFailedMessage);
        co_return;
    }
    bool overAllowance = false;
    if (const QString why = whyNotExchanged(*purpose, parameters.code, &overAllowance); !why.isEmpty()) {
        Log::info(QStringLiteral("🔐 AuthManager: dropped a sign-in link: %1").arg(why));
        if (overAllowance) {
            tellOverAllowance();
        }
        co_return;
    }
    rememberExchange(*purpose, parameters.code);
    beginSignIn();
    auto requesting = performRequest([purpose = *purpose, code = parameters.code](
                                         HostedAuthClient &client) { return client.exchangeCode(purpose, code); },
        [purpose = *purpose, url](AuthManager &manager, const AuthOutcome<AuthSession> &outcome) {
            if (outcome.succeeded()) {
                manager.endOtherWaitingFlows(purpose);
                manager.applySession(outcome.value());
                // Recovery begins when the recovery flow exchanged the code, or when the link
                // itself says type=recovery.
                if (purpose == CodeVerifierPurpose::passwordRecovery
                    || authCallbackType(url) == QStringLiteral("recovery")) {
                    manager.enterPasswordRecovery();
                }
            } else {
                Log::info(
                    QStringLiteral("🔐 AuthManager: a sign-in link's code was refused (%1)").arg(outcome.error().code));
                manager.setLastErrorMessage(linkFailedMessage);
            }
        });
    co_await std::move(requesting);
    if (self) {
        self->endSignIn();
    }
}

// Keeps the kRememberedCodes newest codes, dropping the oldest first. For example, the 33rd code
// pushes out the first.
void AuthManager::rememberActedOn(const QString &code)
{
    m_actedOnCodes.append(code);
    while (m_actedOnCodes.size() > kRememberedCodes) {
        m_actedOnCodes.removeFirst();
    }
}

// With no check function given, callbacks are assumed to arrive.
bool AuthManager::canReceiveCallbacks()
{
    if (m_ensureCallbackHandler && !m_ensureCallbackHandler()) {
        setLastErrorMessage(callbackHandlerUnavailableMessage);
        return false;
    }
    return true;
}

QCoro::Task<void> AuthManager::signInWithGoogle()
{
    if (!m_client) {
        setLastErrorMessage(notConfiguredMessage);
        co_return;
    }
    const auto redirect = redirectURLFor(CodeVerifierPurpose::browserSignIn);
    if (!redirect) {
        setLastErrorMessage(googleNotConfiguredMessage);
        co_return;
    }
    // Said at once: otherwise the form would wait for a callback that cannot come.
    if (!canReceiveCallbacks()) {
        co_return;
    }
    beginRequest();
    // A sign-in still waiting in the browser gives way to this one, and its verifier goes with it.
    if (const auto previous = std::exchange(m_activeGoogleAuthentication, nullptr)) {
        previous->cancel();
        m_client->discardCodeVerifier(CodeVerifierPurpose::browserSignIn, previous->codeChallenge());
    }
    forgetExchanges(CodeVerifierPurpose::browserSignIn);
    // The web session factory is optional; without one, the flow gets a null session.
    const auto flow = std::make_shared<GoogleAuthenticationFlow>(
        m_makeWebAuthenticationSession ? m_makeWebAuthenticationSession() : nullptr, m_scheduler);
    m_activeGoogleAuthentication = flow;
    setAwaitingGoogleSignIn(true);

    QPointer<AuthManager> self(this);
    const auto client = m_client;
    auto addressPending
        = client->signInWithOAuthURL(QStringLiteral("google"), QStringLiteral("email profile"), *redirect);
    const auto signInURL = co_await std::move(addressPending);
    if (!self) {
        co_return;
    }
    std::optional<LocalizedText> failure;
    if (!signInURL.succeeded()) {
        failure = signInURL.error().localizedDescription();
    } else if (redirect->scheme().isEmpty()) {
        const QString text = QStringLiteral("The sign-in callback address \"SupabaseAuthRedirectURL\" has no scheme.");
        failure = LocalizedText { text, text };
    } else if (!flow->hasEnded()) {
        if (flow->present(signInURL.value(), redirect->scheme())) {
            auto ending = flow->ended();
            co_await std::move(ending);
            if (!self) {
                co_return;
            }
        } else {
            failure = unableToStartGoogleSignInMessage;
        }
    }
    // The session put in by flow->complete from routeIncomingURL is applied here.
    if (const auto &session = flow->session()) {
        self->applySession(*session);
    } else if (signInURL.succeeded()) {
        // No callback is coming for this sign-in: a late one must find nothing waiting.
        client->discardCodeVerifier(CodeVerifierPurpose::browserSignIn,
            QUrlQuery(signInURL.value()).queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded));
    }
    if (self->m_activeGoogleAuthentication != flow) {
        co_return; // given up or replaced: the fields belong to what came after
    }
    self->m_activeGoogleAuthentication.reset();
    self->setAwaitingGoogleSignIn(false);
    // Given up (by the user or the time limit): no message, whatever was there before.
    if (failure) {
        self->setLastErrorMessage(*failure);
    } else {
        self->setLastErrorMessage(std::nullopt);
    }
    self->setPerformingAuthenticationRequest(false);
}

// Even with no flow active, the waiting and busy flags are cleared, so the form is free
// afterwards.
void AuthManager::cancelGoogleAuthentication()
{
    if (const auto flow = std::exchange(m_activeGoogleAuthentication, nullptr)) {
        flow->cancel();
        // At once, not when the sign-in's own task resumes: at termination it never does.
        if (m_client) {
            m_client->discardCodeVerifier(CodeVerifierPurpose::browserSignIn, flow->codeChallenge());
        }
        setLastErrorMessage(std::nullopt);
    }
    setAwaitingGoogleSignIn(false);
    setPerformingAuthenticationRequest(false);
}

QCoro::Task<void> AuthManager::finishSavingSession(std::chrono::milliseconds limit)
{
    if (!m_client) {
        co_return;
    }
    // Waits for the client's pending keyring write, but no longer than limit.
    auto saving = withinTimeLimit(m_scheduler, limit, m_client->persisted());
    co_await std::move(saving);
}

void AuthManager::enterPasswordRecovery()
{
    setAwaitingPasswordResetCompletion(true);
    // Kept in user defaults, so a restart during recovery brings the reset form back; start reads
    // this key.
    UserDefaults::standard().setBoolean(pendingPasswordRecoveryKey, true);
}

void AuthManager::leavePasswordRecovery()
{
    setAwaitingPasswordResetCompletion(false);
    UserDefaults::standard().remove(pendingPasswordRecoveryKey);
}

void AuthManager::setLoadingInitialSession(bool loading)
{
    if (m_isLoadingInitialSession != loading) {
        m_isLoadingInitialSession = loading;
        Q_EMIT isLoadingInitialSessionChanged();
    }
}

void AuthManager::setPerformingAuthenticationRequest(bool performing)
{
    if (m_isPerformingAuthenticationRequest != performing) {
        m_isPerformingAuthenticationRequest = performing;
        Q_EMIT isPerformingAuthenticationRequestChanged();
    }
}

// Rendered in the language selected when read, so a change of language shows without setting the
// message again.
std::optional<QString> AuthManager::lastErrorMessage() const
{
    if (!m_lastErrorMessage) {
        return std::nullopt;
    }
    return m_lastErrorMessage->in(AppBundleConfiguration::selectedAssistantLanguageOption());
}

void AuthManager::setLastErrorMessage(const std::optional<QString> &message)
{
    if (message) {
        // A plain string is shown the same in both languages.
        setLastErrorMessage(LocalizedText { *message, *message });
    } else if (m_lastErrorMessage) {
        m_lastErrorMessage.reset();
        Q_EMIT lastErrorMessageChanged();
    }
}

void AuthManager::setLastErrorMessage(const LocalizedText &message)
{
    // Whatever an error asks the user to do can be done: a browser sign-in still takes its callback, but its buttons
    // are free again.
    if (m_isAwaitingGoogleSignIn) {
        setPerformingAuthenticationRequest(false);
    }
    if (!m_lastErrorMessage || m_lastErrorMessage->english != message.english
        || m_lastErrorMessage->spanish != message.spanish) {
        m_lastErrorMessage = message;
        Q_EMIT lastErrorMessageChanged();
    }
}

std::optional<QString> AuthManager::informationalMessage() const
{
    if (!m_informationalMessage) {
        return std::nullopt;
    }
    return m_informationalMessage->in(AppBundleConfiguration::selectedAssistantLanguageOption());
}

void AuthManager::setInformationalMessage(const std::optional<LocalizedText> &message)
{
    if (!sameText(message, m_informationalMessage)) {
        m_informationalMessage = message;
        Q_EMIT informationalMessageChanged();
    }
}

void AuthManager::setAwaitingGoogleSignIn(bool awaiting)
{
    if (m_isAwaitingGoogleSignIn != awaiting) {
        m_isAwaitingGoogleSignIn = awaiting;
        Q_EMIT isAwaitingGoogleSignInChanged();
    }
}

void AuthManager::setAwaitingPasswordResetCompletion(bool awaiting)
{
    if (m_isAwaitingPasswordResetCompletion != awaiting) {
        m_isAwaitingPasswordResetCompletion = awaiting;
        Q_EMIT isAwaitingPasswordResetCompletionChanged();
    }
}

void AuthManager::clearMessages()
{
    setLastErrorMessage(std::nullopt);
    setInformationalMessage(std::nullopt);
}

void AuthManager::dismissExpiredLinkMessage()
{
    // Compared by its English text. Only the expired-link error is cleared; any other error stays.
    if (m_lastErrorMessage && m_lastErrorMessage->english == expiredLinkMessage.english) {
        setLastErrorMessage(std::nullopt);
    }
    setSignedInMeanwhileNotice(std::nullopt);
}

std::optional<QString> AuthManager::signedInMeanwhileNotice() const
{
    if (!m_signedInMeanwhileNotice) {
        return std::nullopt;
    }
    return m_signedInMeanwhileNotice->in(AppBundleConfiguration::selectedAssistantLanguageOption());
}

void AuthManager::setSignedInMeanwhileNotice(const std::optional<LocalizedText> &notice)
{
    if (!sameText(notice, m_signedInMeanwhileNotice)) {
        m_signedInMeanwhileNotice = notice;
        Q_EMIT signedInMeanwhileNoticeChanged();
    }
}
