/*
 * Speaks the hosted service's auth REST API and keeps one current session in memory, in the
 * keyring and as a fingerprint in user defaults. Requests go through send(), and token grants
 * through sessionRequest(); successful sign-ins, code exchanges, refreshes and updates end in
 * setSession(), which bumps m_sessionGeneration, re-arms the automatic refresh and starts
 * persist(). After each await, coroutines compare that generation, or the refresh token, to notice
 * a newer sign-in or sign-out. PKCE verifiers are stored per purpose with their creation time, and
 * a callback is exchanged against the newest unexpired one.
 */
#include "account/HostedAuthClient.h"

#include "account/HostedAuthRefreshFlight.h"
#include "account/HostedAuthReply.h"
#include "account/PKCE.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/UserDefaults.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <tuple>
#include <utility>

namespace {

// Bounds of the backoff after a failed automatic refresh. setSession resets it to zero, and each
// failure doubles it inside these bounds: 0 becomes 10 s, then 20, 40, 80, 160, and 320 is clamped
// to 300 s, where it stays.
constexpr auto kFirstAutoRefreshRetry = std::chrono::seconds(10);
constexpr auto kLastAutoRefreshRetry = std::chrono::minutes(5);
// The automatic refresh is re-armed at least this often: a longer wait is taken in steps (a timer's delay is an
// int of milliseconds).
constexpr auto kLongestAutoRefreshWait = std::chrono::hours(24);
// Pauses between attempts to write a new session into a keyring that refused it.
constexpr Scheduler::Duration kKeyringRetryDelays[HostedAuthClient::keyringWriteAttempts - 1]
    = { std::chrono::seconds(2), std::chrono::seconds(10), std::chrono::seconds(30) };
// The fingerprint setting's value when the keyring should hold no session.
const QString kNoSessionFingerprint = QStringLiteral("signed-out");

using CodeVerifierPurpose = HostedAuthClient::CodeVerifierPurpose;
// Order decides ties in newestPendingCodeVerifier: with its >= test, a later entry stored at the
// same instant wins.
constexpr CodeVerifierPurpose kCodeVerifierPurposes[]
    = { CodeVerifierPurpose::browserSignIn, CodeVerifierPurpose::signUp, CodeVerifierPurpose::passwordRecovery };

// Browser sign-ins have their own lifetime; sign-up and password recovery, both finished from an
// e-mail link, share the other.
Scheduler::Duration lifetimeOf(CodeVerifierPurpose purpose)
{
    return purpose == CodeVerifierPurpose::browserSignIn ? HostedAuthClient::browserSignInVerifierLifetime
                                                         : HostedAuthClient::emailLinkVerifierLifetime;
}

// An error raised by this client itself, with no HTTP status or service code; the optional text is
// this application's own wording.
AuthError errorOfKind(AuthError::Kind kind, std::optional<LocalizedText> text = std::nullopt)
{
    AuthError error;
    error.kind = kind;
    error.ownText = std::move(text);
    return error;
}

// Returned when a callback arrives but no unexpired verifier exists, so its code cannot be
// exchanged.
AuthError noSignInStartedError()
{
    return errorOfKind(AuthError::Kind::InvalidRequest,
        LocalizedText { QStringLiteral("This sign-in link was opened without a sign-in started in this app. Start "
                                       "again from the app."),
            QStringLiteral("Este enlace de inicio de sesión se abrió sin un inicio de sesión empezado en esta app. "
                           "Vuelve a empezar desde la app.") });
}

// A short summary for the log: an Api error gives only its status and service code, and leaves out
// the service's message.
QString codeForLog(const AuthError &error)
{
    switch (error.kind) {
    case AuthError::Kind::Api:
        return QStringLiteral("HTTP %1 %2").arg(error.httpStatus).arg(error.code);
    case AuthError::Kind::Network:
        return QStringLiteral("network");
    case AuthError::Kind::Timeout:
        return QStringLiteral("timeout");
    case AuthError::Kind::InvalidResponse:
        return QStringLiteral("invalid response");
    case AuthError::Kind::SessionMissing:
        return QStringLiteral("no session");
    case AuthError::Kind::StorageUnreadable:
        return QStringLiteral("keyring unreadable");
    case AuthError::Kind::InvalidRequest:
        return QStringLiteral("invalid request");
    case AuthError::Kind::StorageFailed:
        return QStringLiteral("keyring refused");
    }
    return QString();
}

} // namespace

// The storage is held by shared pointer so coroutines can copy it into a local and keep using it
// after an await, even if the client is gone by then.
HostedAuthClient::HostedAuthClient(Configuration configuration, std::shared_ptr<PemoAuthLocalStorage> storage,
    Scheduler &scheduler, QNetworkAccessManager &network, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_storage(std::move(storage))
    , m_scheduler(scheduler)
    , m_network(network)
{
}

HostedAuthClient::~HostedAuthClient()
{
    // Aborted from the event loop: an abort now would resume the waiting coroutines inside this destructor.
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_replies)) {
        // Replies already deleted after finishing are null here and are skipped.
        if (reply) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }
}

// Joins the project URL's path, without trailing slashes, with "/auth/v1" and the path: a project
// path "/base/" and "/token" give "/base/auth/v1/token". Any query or fragment of the project URL
// is replaced.
QUrl HostedAuthClient::endpoint(const QString &path, const QUrlQuery &query) const
{
    QUrl url = m_configuration.projectUrl;
    QString base = url.path();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    url.setPath(base + QStringLiteral("/auth/v1") + path);
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

// Sends one request and turns its answer into a JSON object or an AuthError. Redirects are not
// followed, so a 3xx answer reaches HostedAuthReply::read as it is, and the apikey and bearer go
// only to the configured host.
QCoro::Task<AuthOutcome<QJsonObject>> HostedAuthClient::send(
    QByteArray method, QUrl url, std::optional<QJsonObject> body, std::optional<QString> bearer)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("apikey", m_configuration.anonKey.toUtf8());
    // Without a user's access token, the anon key is sent as the bearer too.
    request.setRawHeader("Authorization", "Bearer " + bearer.value_or(m_configuration.anonKey).toUtf8());
    request.setRawHeader("Accept", "application/json");
    QByteArray payload;
    // A request without a body (the sign-out) carries neither Content-Type nor payload.
    if (body) {
        request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }

    QNetworkReply *reply = m_network.sendCustomRequest(request, method, payload);
    // Tracked so the destructor can abort a reply still running; it is removed again once the
    // reply finishes.
    m_replies.append(reply);
    // Both flags live in this coroutine's frame and are captured by reference. That holds only
    // because the timer is reset and the size watch cut right after the await, before the frame
    // can end.
    bool timedOut = false;
    bool tooLarge = false;
    ScheduledTimer timeout(m_scheduler, m_scheduler.schedule(m_configuration.requestTimeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    }));
    // Aborts once more than maximumResponseBytes have arrived; tooLarge then reports
    // InvalidResponse rather than a network failure.
    const QMetaObject::Connection sizeWatch
        = connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64) {
              if (received > maximumResponseBytes) {
                  tooLarge = true;
                  reply->abort();
              }
          });

    // The client may be destroyed while the request runs; m_replies is touched only through self.
    QPointer<HostedAuthClient> self(this);
    co_await reply;
    timeout.reset();
    // Only what was connected here: an abort resumes this coroutine before it tells the network thread, through the
    // reply's own connections, to drop the request and free its connection.
    disconnect(sizeWatch);
    reply->deleteLater();
    if (self) {
        self->m_replies.removeAll(reply);
    }

    // An aborted or unanswered reply has status 0. Both flags are tested first, so a time-out or
    // an oversized body is not reported as Network.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (timedOut) {
        co_return errorOfKind(AuthError::Kind::Timeout);
    }
    if (tooLarge) {
        co_return errorOfKind(AuthError::Kind::InvalidResponse);
    }
    if (status == 0) {
        co_return errorOfKind(AuthError::Kind::Network);
    }
    // Any HTTP status, success or error, goes to HostedAuthReply::read, which builds the outcome
    // from status and body.
    co_return HostedAuthReply::read(status, reply->readAll());
}

// POSTs a grant to "/token" with the grant type in the query and builds a session whose expiry is
// counted from the local time of receipt. An error answer passes through unchanged; an answer that
// is not a valid session becomes InvalidResponse.
QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::sessionRequest(QUrlQuery grant, QJsonObject body)
{
    QPointer<HostedAuthClient> self(this);
    // Taken before the await, so the scheduler is not read through this afterwards.
    Scheduler &scheduler = m_scheduler;
    const QUrl url = endpoint(QStringLiteral("/token"), grant);
    auto answerPending = send("POST", url, body, std::nullopt);
    const auto answer = co_await std::move(answerPending);
    if (!answer.succeeded()) {
        co_return answer.error();
    }
    const auto session = AuthSession::fromServiceReply(answer.value(), scheduler.currentDateTime());
    if (!session) {
        co_return errorOfKind(AuthError::Kind::InvalidResponse);
    }
    co_return *session;
}

// The storage's prefix, a dot, the session storage key and "-fingerprint": prefix P and key K give
// "P.K-fingerprint".
QString HostedAuthClient::fingerprintKey() const
{
    return m_storage->userDefaultsKeyPrefix() + u'.' + m_configuration.storageKey + QStringLiteral("-fingerprint");
}

// Returns whether sync() succeeded; setSession keeps the result in m_fingerprintSaved, and signOut
// reports a failure to the user.
bool HostedAuthClient::writeFingerprint(const std::optional<AuthSession> &session)
{
    // Written before the keyring is touched and at once to disk: whatever becomes of the keyring's copy, the next
    // launch knows which session it may use.
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setString(fingerprintKey(), session ? session->fingerprint() : kNoSessionFingerprint);
    return defaults.sync();
}

// Reads the keyring session at most once per client: only Loaded returns at once, so after
// ReadFailed the next call reads again. Callers arriving during a read share its result, or
// NotLoaded if the client was destroyed meanwhile.
QCoro::Task<HostedAuthClient::StoredSessionState> HostedAuthClient::loadStoredSession()
{
    if (m_storedSessionState == StoredSessionState::Loaded) {
        co_return StoredSessionState::Loaded;
    }
    QPointer<HostedAuthClient> self(this);
    if (m_loadingStoredSession) {
        // One read at a time: a keyring that keeps callers waiting keeps them waiting once, not once each.
        co_await qCoro(this, &HostedAuthClient::storedSessionRead);
        co_return self ? self->m_storedSessionState : StoredSessionState::NotLoaded;
    }
    m_loadingStoredSession = true;
    const auto storage = m_storage;
    const QString key = m_configuration.storageKey;
    // Captured before the read, so applyStoredSession can tell whether setSession ran while the
    // keyring was busy.
    const quint64 generation = m_sessionGeneration;
    auto storedPending = storage->retrieve(key);
    const PemoAuthLocalStorage::Retrieved stored = co_await std::move(storedPending);
    if (!self) {
        co_return StoredSessionState::NotLoaded;
    }
    self->m_loadingStoredSession = false;
    const StoredSessionState state = self->applyStoredSession(stored, generation);
    // Wakes callers that waited on this read; they read m_storedSessionState.
    Q_EMIT self->storedSessionRead();
    co_return state;
}

// Adopts the keyring's session unless a newer state was set during the read. A failed read returns
// ReadFailed and changes nothing else. A body that does not parse as a session is ignored. A
// session whose fingerprint differs from the saved setting is dropped; after a sign-out, the
// setting holds kNoSessionFingerprint instead of a session's digest.
HostedAuthClient::StoredSessionState HostedAuthClient::applyStoredSession(
    const PemoAuthLocalStorage::Retrieved &stored, quint64 generation)
{
    if (m_storedSessionState == StoredSessionState::Loaded || m_sessionGeneration != generation) {
        // A sign-in or sign-out finished while the keyring was read: its session is newer.
        m_storedSessionState = StoredSessionState::Loaded;
        return StoredSessionState::Loaded;
    }
    if (!stored.succeeded) {
        m_storedSessionState = StoredSessionState::ReadFailed;
        Log::warning(QStringLiteral("⚠️ AuthManager: could not read the saved session from the keyring (%1); "
                                    "will try again")
                         .arg(HostedAuthReply::trimmedMessage(stored.errorText)));
        return StoredSessionState::ReadFailed;
    }
    m_storedSessionState = StoredSessionState::Loaded;
    if (stored.data) {
        // A body that is not a JSON document gives an empty object here.
        const QJsonObject object = QJsonDocument::fromJson(*stored.data).object();
        auto session = AuthSession::fromStorage(object);
        // With no fingerprint setting there is nothing to compare against, and the stored session
        // is accepted.
        const auto expected = UserDefaults::standard().string(fingerprintKey());
        bool stale = false;
        if (!session) {
            Log::warning(QStringLiteral("⚠️ AuthManager: the saved session is unreadable; ignoring it"));
        } else if (expected && *expected != session->fingerprint()) {
            // Signed out, or replaced by a session the keyring refused: it must never come back. Deleting it is
            // tried again; it is of no use to anyone.
            Log::warning(QStringLiteral("⚠️ AuthManager: the keyring still holds a session that was signed out or "
                                        "replaced; ignoring it"));
            session.reset();
            stale = true;
        }
        m_session = session;
        if (stale) {
            // The bump leaves a generation unpersisted, so persist() runs and, with m_session now
            // none, removes the keyring copy.
            ++m_sessionGeneration;
            startPersisting();
        }
    }
    // Runs in every loaded case; with no session it only clears the timer.
    scheduleAutoRefresh();
    return StoredSessionState::Loaded;
}

// Hands out the current session, refreshing it first when the access token has less than
// expiryMarginSeconds left. Fails with StorageUnreadable when the keyring could not be read, and
// with SessionMissing when signed out or when the client is destroyed during the read.
QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::session()
{
    QPointer<HostedAuthClient> self(this);
    const StoredSessionState state = co_await loadStoredSession();
    if (!self) {
        co_return errorOfKind(AuthError::Kind::SessionMissing);
    }
    if (state == StoredSessionState::ReadFailed) {
        co_return errorOfKind(AuthError::Kind::StorageUnreadable);
    }
    if (!self->m_session) {
        co_return errorOfKind(AuthError::Kind::SessionMissing);
    }
    // Refreshed a moment ago: a token the service gave so short a life is handed out as it is.
    const bool refreshedRecently
        = self->m_lastRefreshAt && self->m_scheduler.monotonicNow() - *self->m_lastRefreshAt < minimumRefreshInterval;
    if (self->m_session->secondsUntilExpiry(self->m_scheduler.currentDateTime()) >= expiryMarginSeconds
        || refreshedRecently) {
        // Copied first: GCC 12 moves from the operand of co_return even when it is not a local.
        const AuthSession current = *self->m_session;
        co_return current;
    }
    // The refresh may be shared with a refresh already running; its outcome is returned as it is.
    auto refreshing = self->refresh(self->m_session->refreshToken);
    co_return co_await std::move(refreshing);
}

// Runs at most one refresh request at a time: a caller arriving while one runs waits on the shared
// flight's finished signal and gets a copy of its outcome. The result is applied only if the
// session still has the refresh token that was sent.
QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::refresh(QString refreshToken)
{
    if (m_refreshFlight) {
        // Copied so the flight survives m_refreshFlight being reset before this waiter resumes.
        const auto flight = m_refreshFlight;
        if (!flight->outcome) {
            co_await qCoro(flight.get(), &HostedAuthRefreshFlight::finished);
        }
        const AuthOutcome<AuthSession> shared = *flight->outcome; // every waiter gets its own copy
        co_return shared;
    }
    const auto flight = std::make_shared<HostedAuthRefreshFlight>();
    m_refreshFlight = flight;
    QPointer<HostedAuthClient> self(this);

    QUrlQuery grant;
    grant.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    QJsonObject body;
    body.insert(QStringLiteral("refresh_token"), refreshToken);
    auto outcomePending = sessionRequest(grant, body);
    auto outcome = co_await std::move(outcomePending);
    if (self) {
        // Compared by refresh token: a sign-in or sign-out that replaced the session during the
        // request makes this false.
        const bool sameSession = self->m_session && self->m_session->refreshToken == refreshToken;
        if (outcome.succeeded() && sameSession) {
            // Handed out now; the keyring is written behind it.
            self->m_lastRefreshAt = self->m_scheduler.monotonicNow();
            self->setSession(outcome.value(), AuthChangeEvent::tokenRefreshed);
        } else if (outcome.succeeded()) {
            // A sign-in or sign-out finished meanwhile: its state is newer than this refresh, so callers get it.
            if (self->m_session) {
                const AuthSession current = *self->m_session;
                outcome = current;
            } else {
                outcome = errorOfKind(AuthError::Kind::SessionMissing);
            }
        } else if (outcome.error().isDefinitiveRefreshFailure()) {
            Log::warning(QStringLiteral("⚠️ AuthManager: the service ended the session (%1); signing out")
                             .arg(codeForLog(outcome.error())));
            if (sameSession) {
                self->setSession(std::nullopt, AuthChangeEvent::signedOut);
            }
        } else {
            Log::warning(QStringLiteral("⚠️ AuthManager: session refresh failed (%1); keeping the session")
                             .arg(codeForLog(outcome.error())));
        }
        if (self) {
            self->m_refreshFlight.reset();
        }
    }
    // Set even when the client is gone, so waiters still wake. The flight is detached from
    // m_refreshFlight first, so a refresh started by a waiter once it resumes opens a new flight
    // instead of joining this finished one.
    flight->outcome = outcome;
    Q_EMIT flight->finished();
    co_return outcome;
}

// The single place a new session or a sign-out takes effect. Marking the state Loaded and bumping
// the generation make a keyring read still running discard its result. The bump also gives
// persist() a generation to write. The fingerprint is saved before persisting starts, and
// listeners are told last, once the timer and the keyring write are under way.
void HostedAuthClient::setSession(std::optional<AuthSession> session, AuthChangeEvent event)
{
    m_session = std::move(session);
    m_storedSessionState = StoredSessionState::Loaded;
    ++m_sessionGeneration;
    m_autoRefreshBackoff = Scheduler::Duration(0);
    m_fingerprintSaved = writeFingerprint(m_session);
    scheduleAutoRefresh();
    startPersisting();
    Q_EMIT authStateChanged(event, m_session);
}

// Keeps a single persist() loop; while it runs, later generations are picked up by that loop
// rather than by a second writer.
void HostedAuthClient::startPersisting()
{
    if (!m_persisting) {
        m_persisting = true;
        persist();
    }
}

// Writes the newest state to the keyring until m_persistedGeneration catches up with
// m_sessionGeneration. A refused store is retried after the pauses in kKeyringRetryDelays, 2 s
// after the first failure and 10 s after the second, up to keyringWriteAttempts tries. A refused
// removal is not retried. Either failure closes its generation with an error that persisted()
// hands out.
QCoro::Task<void> HostedAuthClient::persist()
{
    QPointer<HostedAuthClient> self(this);
    const auto storage = m_storage;
    Scheduler &scheduler = m_scheduler;
    const QString key = m_configuration.storageKey;
    int failures = 0;
    // Only the newest state matters: states replaced while the keyring was busy are never written.
    while (self && self->m_persistedGeneration < self->m_sessionGeneration) {
        const quint64 generation = self->m_sessionGeneration;
        // Copied because the session may change while the keyring call is awaited.
        const std::optional<AuthSession> session = self->m_session;
        PemoAuthLocalStorage::Stored result;
        if (session) {
            auto storing = storage->store(key, QJsonDocument(session->toJson()).toJson(QJsonDocument::Compact));
            result = co_await std::move(storing);
        } else {
            auto removing = storage->remove(key);
            result = co_await std::move(removing);
        }
        if (!self) {
            co_return;
        }
        if (result.succeeded) {
            if (!session) {
                Log::info(QStringLiteral("🔐 AuthManager: the keyring has removed the saved session"));
            }
            failures = 0;
            self->finishPersisting(generation, std::nullopt);
            continue;
        }
        // Failed but already replaced: no error is reported, and the loop writes the newer state.
        if (generation != self->m_sessionGeneration) {
            failures = 0; // a newer state goes in its place
            continue;
        }
        const QString reason = HostedAuthReply::trimmedMessage(result.errorText);
        // Only stores are retried; with no session this test fails at once and the removal goes to
        // the failure path.
        if (session && ++failures < keyringWriteAttempts) {
            Log::warning(
                QStringLiteral("⚠️ AuthManager: could not save the session in the keyring (%1); trying again")
                    .arg(reason));
            // failures has just been incremented, so the first retry waits kKeyringRetryDelays[0].
            auto pause = scheduler.sleep(kKeyringRetryDelays[failures - 1]);
            co_await std::move(pause);
            continue;
        }
        failures = 0;
        AuthError error = errorOfKind(AuthError::Kind::StorageFailed);
        if (session) {
            Log::warning(
                QStringLiteral("⚠️ AuthManager: could not save the session in the keyring (%1); it is kept "
                               "in memory only")
                    .arg(reason));
            error.ownText = LocalizedText {
                QStringLiteral("Pemo could not save your sign-in in the keyring (%1). You stay signed in until Pemo "
                               "quits; after that, sign in again.")
                    .arg(reason),
                QStringLiteral("Pemo no pudo guardar tu sesión en el llavero (%1). Sigues con la sesión iniciada hasta "
                               "que cierres Pemo; después, vuelve a iniciar sesión.")
                    .arg(reason),
            };
        } else {
            Log::warning(QStringLiteral("⚠️ AuthManager: could not remove the session from the keyring (%1); it "
                                        "will not be used again")
                             .arg(reason));
            error.ownText = LocalizedText {
                QStringLiteral("You are signed out, but the keyring would not delete the saved sign-in (%1). Pemo "
                               "will not use it again.")
                    .arg(reason),
                QStringLiteral("Cerraste sesión, pero el llavero no quiso borrar la sesión guardada (%1). Pemo no la "
                               "volverá a usar.")
                    .arg(reason),
            };
        }
        // The failed generation still counts as persisted, so persisted() waiters wake with this
        // error, and the loop ends or moves on to a newer state.
        self->finishPersisting(generation, error);
        // Only a refused store is signalled; a refused removal reaches signOut through
        // persisted().
        if (session) {
            Q_EMIT self->sessionNotSaved(error);
        }
    }
    if (self) {
        self->m_persisting = false;
    }
}

// Sets the failure together with the generation before signalling, so a waiter that wakes reads
// the failure of the generation it waited for.
void HostedAuthClient::finishPersisting(quint64 generation, std::optional<AuthError> failure)
{
    m_persistedGeneration = generation;
    m_persistFailure = std::move(failure);
    Q_EMIT sessionPersisted(generation);
}

// Waits until the generation current at the call is persisted and returns its failure. If
// setSession moves from 5 to 6 before 5 is written, the loop writes only 6, m_persistedGeneration
// becomes 6, and a caller that waited for 5 gets none.
QCoro::Task<AuthFailure> HostedAuthClient::persisted()
{
    const quint64 generation = m_sessionGeneration;
    QPointer<HostedAuthClient> self(this);
    while (self && self->m_persistedGeneration < generation) {
        co_await qCoro(self.data(), &HostedAuthClient::sessionPersisted);
    }
    if (!self || self->m_persistedGeneration != generation) {
        co_return std::nullopt; // a newer state replaced it
    }
    co_return self->m_persistFailure;
}

// A positive retryDelay is a backoff retry and fires the refresh as soon as it elapses. Otherwise
// the wait is the time left before the margin, clamped to 0..24 h, and at least
// minimumRefreshInterval after the last refresh. A token with 7 days left first waits 24 h, then
// the timer finds more than the margin left and re-arms.
void HostedAuthClient::scheduleAutoRefresh(Scheduler::Duration retryDelay)
{
    m_autoRefreshTimer.reset();
    if (!m_configuration.autoRefreshToken || !m_session) {
        return;
    }
    Scheduler::Duration delay = retryDelay;
    if (delay <= Scheduler::Duration(0)) {
        const double lead = m_session->secondsUntilExpiry(m_scheduler.currentDateTime()) - expiryMarginSeconds;
        const double longest
            = double(std::chrono::duration_cast<std::chrono::seconds>(kLongestAutoRefreshWait).count());
        delay = Scheduler::Duration(qint64(std::clamp(lead, 0.0, longest) * 1000.0));
        if (m_lastRefreshAt) {
            delay = std::max(delay, *m_lastRefreshAt + minimumRefreshInterval - m_scheduler.monotonicNow());
        }
    }
    const QString refreshToken = m_session->refreshToken;
    const bool retrying = retryDelay > Scheduler::Duration(0);
    m_autoRefreshTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, this, [this, refreshToken, retrying] {
        // The extra second lets a timer that fires slightly early still refresh rather than re-arm
        // again.
        if (!retrying && m_session
            && m_session->secondsUntilExpiry(m_scheduler.currentDateTime()) > expiryMarginSeconds + 1.0) {
            scheduleAutoRefresh(); // a long wait taken in steps
            return;
        }
        // The refresh runs as a detached coroutine and does nothing if the session changed after
        // the timer was armed.
        spawn(this, [self = QPointer<HostedAuthClient>(this), refreshToken]() -> QCoro::Task<> {
            if (!self || !self->m_session || self->m_session->refreshToken != refreshToken) {
                co_return;
            }
            auto outcomePending = self->refresh(refreshToken);
            const auto outcome = co_await std::move(outcomePending);
            // The backoff is only for a session that is still the same. Success, or a definitive
            // failure, goes through setSession, which resets the backoff and re-arms or clears the
            // timer.
            if (self && !outcome.succeeded() && self->m_session && self->m_session->refreshToken == refreshToken) {
                self->m_autoRefreshBackoff = std::clamp<Scheduler::Duration>(
                    self->m_autoRefreshBackoff * 2, kFirstAutoRefreshRetry, kLastAutoRefreshRetry);
                self->scheduleAutoRefresh(self->m_autoRefreshBackoff);
            }
        });
    }));
}

// A password grant; on success the session is adopted as signedIn. Errors pass through, and
// nothing changes.
QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::signIn(QString email, QString password)
{
    QPointer<HostedAuthClient> self(this);
    QUrlQuery grant;
    grant.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    auto outcomePending = sessionRequest(grant, body);
    const auto outcome = co_await std::move(outcomePending);
    if (outcome.succeeded() && self) {
        self->setSession(outcome.value(), AuthChangeEvent::signedIn);
    }
    co_return outcome;
}

// Creates a verifier and stores it, with its creation time, under the purpose's key. Only its
// challenge and method leave, as query items; exchangeCode reads the verifier back when the
// callback's code arrives.
QCoro::Task<QUrlQuery> HostedAuthClient::prepareForPKCE(CodeVerifierPurpose purpose)
{
    const QString verifier = PKCE::generateCodeVerifier();
    const auto storage = m_storage;
    auto verifierSaving
        = storage->store(codeVerifierStorageKey(purpose), codeVerifierRecord(verifier, m_scheduler.currentDateTime()));
    co_await std::move(verifierSaving);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code_challenge"), PKCE::codeChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QString::fromLatin1(PKCE::codeChallengeMethod));
    co_return query;
}

QCoro::Task<AuthOutcome<AuthSignUpResult>> HostedAuthClient::signUp(
    QString email, QString password, std::optional<QUrl> redirectTo)
{
    QPointer<HostedAuthClient> self(this);
    Scheduler &scheduler = m_scheduler;
    const QUrlQuery pkce = co_await prepareForPKCE(CodeVerifierPurpose::signUp);
    if (!self) {
        co_return errorOfKind(AuthError::Kind::Network);
    }
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    // Here the PKCE items go into the JSON body; signInWithOAuthURL puts them in the query
    // instead.
    for (const auto &[name, value] : pkce.queryItems()) {
        body.insert(name, value);
    }
    QUrlQuery query;
    if (redirectTo) {
        query.addQueryItem(QStringLiteral("redirect_to"), redirectTo->toString(QUrl::FullyEncoded));
    }
    const QUrl url = self->endpoint(QStringLiteral("/signup"), query);
    auto answerPending = self->send("POST", url, body, std::nullopt);
    const auto answer = co_await std::move(answerPending);
    if (!answer.succeeded()) {
        co_return answer.error();
    }
    const QJsonObject object = answer.value();
    // An access token in the answer means the service signed the user in at once.
    if (object.contains(QLatin1String("access_token"))) {
        const auto session = AuthSession::fromServiceReply(object, scheduler.currentDateTime());
        if (!session) {
            co_return errorOfKind(AuthError::Kind::InvalidResponse);
        }
        if (self) {
            // Signed in at once: no confirmation link will come for this sign-up's verifier.
            self->discardCodeVerifier(
                CodeVerifierPurpose::signUp, pkce.queryItemValue(QStringLiteral("code_challenge")));
            self->setSession(*session, AuthChangeEvent::signedIn);
        }
        co_return AuthSignUpResult { session, session->user };
    }
    // Waiting for the e-mail confirmation: the answer is the new user (some versions wrap it in "user").
    auto user = AuthUser::fromJson(object);
    if (!user) {
        user = AuthUser::fromJson(object.value(QLatin1String("user")).toObject());
    }
    if (!user) {
        co_return errorOfKind(AuthError::Kind::InvalidResponse);
    }
    co_return AuthSignUpResult { std::nullopt, *user };
}

// Success means only that the service accepted the request; the session is untouched. The recovery
// link's code comes back through sessionFromURL and is exchanged with the passwordRecovery
// verifier, which reports passwordRecovery.
QCoro::Task<AuthFailure> HostedAuthClient::resetPasswordForEmail(QString email, std::optional<QUrl> redirectTo)
{
    QPointer<HostedAuthClient> self(this);
    const QUrlQuery pkce = co_await prepareForPKCE(CodeVerifierPurpose::passwordRecovery);
    if (!self) {
        co_return errorOfKind(AuthError::Kind::Network);
    }
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    for (const auto &[name, value] : pkce.queryItems()) {
        body.insert(name, value);
    }
    QUrlQuery query;
    if (redirectTo) {
        query.addQueryItem(QStringLiteral("redirect_to"), redirectTo->toString(QUrl::FullyEncoded));
    }
    const QUrl url = self->endpoint(QStringLiteral("/recover"), query);
    auto answerPending = self->send("POST", url, body, std::nullopt);
    const auto answer = co_await std::move(answerPending);
    if (!answer.succeeded()) {
        co_return answer.error();
    }
    co_return std::nullopt;
}

QCoro::Task<AuthOutcome<AuthUser>> HostedAuthClient::updatePassword(QString password)
{
    QPointer<HostedAuthClient> self(this);
    // Going through session() gives a token that is valid, or just refreshed, for the PUT.
    const auto valid = co_await session();
    if (!valid.succeeded()) {
        co_return valid.error();
    }
    if (!self) {
        co_return errorOfKind(AuthError::Kind::SessionMissing);
    }
    QJsonObject body;
    body.insert(QStringLiteral("password"), password);
    const QUrl url = self->endpoint(QStringLiteral("/user"));
    auto answerPending = self->send("PUT", url, body, valid.value().accessToken);
    const auto answer = co_await std::move(answerPending);
    if (!answer.succeeded()) {
        co_return answer.error();
    }
    const auto user = AuthUser::fromJson(answer.value());
    if (!user) {
        co_return errorOfKind(AuthError::Kind::InvalidResponse);
    }
    // The returned user is merged only while the access token is the one used, so a session that
    // replaced it during the request is not overwritten with older fields.
    if (self && self->m_session && self->m_session->accessToken == valid.value().accessToken) {
        AuthSession updated = *self->m_session;
        updated.user = *user;
        self->setSession(updated, AuthChangeEvent::userUpdated);
    }
    co_return *user;
}

// Clears the local session first (except for scope others), waits for the keyring removal, then
// tells the service with the token it had. A keyring failure or an unsaved sign-out marker is
// returned ahead of a service error, and 401, 403 or 404 from the service count as signed out.
QCoro::Task<AuthFailure> HostedAuthClient::signOut(SignOutScope scope)
{
    QPointer<HostedAuthClient> self(this);
    co_await loadStoredSession();
    if (!self || !self->m_session) {
        co_return std::nullopt;
    }
    // Captured before setSession clears m_session; the service still needs it.
    const QString accessToken = self->m_session->accessToken;
    AuthFailure keyringFailure;
    if (scope != SignOutScope::others) {
        self->setSession(std::nullopt, AuthChangeEvent::signedOut);
        // Read right after setSession wrote the fingerprint for this sign-out.
        const bool markerSaved = self->m_fingerprintSaved;
        auto removal = self->persisted();
        keyringFailure = co_await std::move(removal);
        if (!self) {
            co_return keyringFailure;
        }
        if (!markerSaved && !keyringFailure) {
            // Without the sign-out on disk, a keyring that still holds the session would sign in again at restart.
            keyringFailure = errorOfKind(AuthError::Kind::StorageFailed, signedOutUnsavedText);
        }
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("scope"),
        scope == SignOutScope::global      ? QStringLiteral("global")
            : scope == SignOutScope::local ? QStringLiteral("local")
                                           : QStringLiteral("others"));
    const QUrl url = self->endpoint(QStringLiteral("/logout"), query);
    auto answerPending = self->send("POST", url, std::nullopt, accessToken);
    const auto answer = co_await std::move(answerPending);
    if (!answer.succeeded()) {
        const AuthError &error = answer.error();
        // The session is already gone on the service (or the token expired): signed out all the same.
        const bool alreadyGone = error.kind == AuthError::Kind::Api
            && (error.httpStatus == 401 || error.httpStatus == 403 || error.httpStatus == 404);
        // A keyring that kept the session matters more to the user than a service that could not be told.
        if (!alreadyGone && !keyringFailure) {
            co_return error;
        }
    }
    co_return keyringFailure;
}

// Builds the "/authorize" URL for the browser. Empty scopes and an invalid redirectTo are left
// out, and the PKCE items follow the other parameters in the query.
QCoro::Task<AuthOutcome<QUrl>> HostedAuthClient::signInWithOAuthURL(QString provider, QString scopes, QUrl redirectTo)
{
    QPointer<HostedAuthClient> self(this);
    const QUrlQuery pkce = co_await prepareForPKCE(CodeVerifierPurpose::browserSignIn);
    if (!self) {
        co_return errorOfKind(AuthError::Kind::InvalidRequest);
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), provider);
    if (!scopes.isEmpty()) {
        query.addQueryItem(QStringLiteral("scopes"), scopes);
    }
    if (redirectTo.isValid()) {
        query.addQueryItem(QStringLiteral("redirect_to"), redirectTo.toString(QUrl::FullyEncoded));
    }
    for (const auto &[name, value] : pkce.queryItems()) {
        query.addQueryItem(name, value);
    }
    co_return self->endpoint(QStringLiteral("/authorize"), query);
}

// Suffixes the session storage key per purpose: key K gives "K-signin-code-verifier",
// "K-signup-code-verifier" or "K-recovery-code-verifier".
QString HostedAuthClient::codeVerifierStorageKey(const QString &sessionStorageKey, CodeVerifierPurpose purpose)
{
    switch (purpose) {
    case CodeVerifierPurpose::browserSignIn:
        return sessionStorageKey + QStringLiteral("-signin-code-verifier");
    case CodeVerifierPurpose::signUp:
        return sessionStorageKey + QStringLiteral("-signup-code-verifier");
    case CodeVerifierPurpose::passwordRecovery:
        return sessionStorageKey + QStringLiteral("-recovery-code-verifier");
    }
    return QString();
}

// The record is the verifier, a slash and the storage time in milliseconds since the epoch:
// verifier "abc" stored at 1000 ms gives "abc/1000".
QByteArray HostedAuthClient::codeVerifierRecord(const QString &verifier, const QDateTime &storedAt)
{
    // Verifiers are base64url and never contain "/".
    return (verifier + u'/' + QString::number(storedAt.toMSecsSinceEpoch())).toUtf8();
}

// Parses the record and returns the verifier only while it is younger than its purpose's lifetime;
// an age equal to the lifetime already counts as expired. Expired or unreadable records are left
// in the storage.
std::optional<HostedAuthClient::StoredVerifier> HostedAuthClient::pendingCodeVerifier(CodeVerifierPurpose purpose) const
{
    const auto stored = m_storage->codeVerifier(codeVerifierStorageKey(purpose));
    if (!stored) {
        return std::nullopt;
    }
    const QString record = QString::fromUtf8(*stored);
    const qsizetype slash = record.lastIndexOf(u'/');
    bool isNumber = false;
    // slash > 0 requires a non-empty verifier before the slash; otherwise isNumber stays false and
    // the record is refused.
    const qint64 storedAt = slash > 0 ? record.mid(slash + 1).toLongLong(&isNumber) : 0;
    if (!isNumber) {
        return std::nullopt;
    }
    StoredVerifier verifier { record.left(slash), QDateTime::fromMSecsSinceEpoch(storedAt, Qt::UTC) };
    const QDateTime now = m_scheduler.currentDateTime();
    const qint64 lifetime = std::chrono::duration_cast<std::chrono::milliseconds>(lifetimeOf(purpose)).count();
    // One from the future (a clock set back) counts as expired too.
    if (verifier.storedAt > now || verifier.storedAt.msecsTo(now) >= lifetime) {
        return std::nullopt;
    }
    return verifier;
}

bool HostedAuthClient::hasPendingCodeVerifier(CodeVerifierPurpose purpose) const
{
    return pendingCodeVerifier(purpose).has_value();
}

bool HostedAuthClient::hasPendingCodeVerifier() const
{
    return newestPendingCodeVerifier().has_value();
}

// The purpose whose unexpired verifier was stored last; on a tie, the later purpose in
// kCodeVerifierPurposes wins.
std::optional<HostedAuthClient::CodeVerifierPurpose> HostedAuthClient::newestPendingCodeVerifier() const
{
    std::optional<CodeVerifierPurpose> newest;
    QDateTime newestAt;
    for (const CodeVerifierPurpose purpose : kCodeVerifierPurposes) {
        const auto pending = pendingCodeVerifier(purpose);
        if (pending && (!newest || pending->storedAt >= newestAt)) {
            newest = purpose;
            newestAt = pending->storedAt;
        }
    }
    return newest;
}

// The purpose is chosen by which verifier is newest, not by the URL. After a sign-up and then a
// browser sign-in, a callback from either is exchanged with the browserSignIn verifier. A URL
// without a code reaches exchangeCode with an empty code and fails as InvalidRequest.
QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::sessionFromURL(QUrl url)
{
    const auto purpose = newestPendingCodeVerifier();
    if (!purpose) {
        co_return noSignInStartedError();
    }
    auto exchanging = exchangeCode(*purpose, HostedAuthReply::callbackParameters(url).code);
    co_return co_await std::move(exchanging);
}

// The verifier is checked before the code, so a callback with no sign-in started reads as such
// even when its code is empty.
QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::exchangeCode(CodeVerifierPurpose purpose, QString authCode)
{
    const auto verifier = pendingCodeVerifier(purpose);
    if (!verifier) {
        co_return noSignInStartedError();
    }
    if (authCode.isEmpty()) {
        co_return errorOfKind(AuthError::Kind::InvalidRequest);
    }
    QPointer<HostedAuthClient> self(this);
    QUrlQuery grant;
    grant.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("pkce"));
    QJsonObject body;
    body.insert(QStringLiteral("auth_code"), authCode);
    body.insert(QStringLiteral("code_verifier"), verifier->verifier);
    auto outcomePending = sessionRequest(grant, body);
    const auto outcome = co_await std::move(outcomePending);
    if (outcome.succeeded() && self) {
        // Discarded by challenge: if a newer attempt of the same purpose stored a fresh verifier
        // during the exchange, that one stays.
        self->discardCodeVerifier(purpose, PKCE::codeChallenge(verifier->verifier));
        self->setSession(outcome.value(),
            purpose == CodeVerifierPurpose::passwordRecovery ? AuthChangeEvent::passwordRecovery
                                                             : AuthChangeEvent::signedIn);
    }
    co_return outcome;
}

// Removes the purpose's stored verifier when its challenge matches, or unconditionally when
// codeChallenge is empty. The verifier is the part of the record before the last slash.
void HostedAuthClient::discardCodeVerifier(CodeVerifierPurpose purpose, const QString &codeChallenge)
{
    const QString key = codeVerifierStorageKey(purpose);
    const auto stored = m_storage->codeVerifier(key);
    if (!stored) {
        return;
    }
    const QString record = QString::fromUtf8(*stored);
    if (codeChallenge.isEmpty() || PKCE::codeChallenge(record.left(record.lastIndexOf(u'/'))) == codeChallenge) {
        m_storage->takeCodeVerifier(key);
    }
}

// For every purpose outside keep, a verifier that is expired or unreadable is removed; an
// unexpired one stays.
void HostedAuthClient::removeStaleCodeVerifiers(QList<CodeVerifierPurpose> keep)
{
    // Earlier versions kept one verifier for every flow, without its age.
    m_storage->takeCodeVerifier(m_configuration.storageKey + QStringLiteral("-code-verifier"));
    for (const CodeVerifierPurpose purpose : kCodeVerifierPurposes) {
        if (!keep.contains(purpose) && !hasPendingCodeVerifier(purpose)) {
            discardCodeVerifier(purpose);
        }
    }
}
