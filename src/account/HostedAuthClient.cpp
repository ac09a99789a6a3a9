#include "account/HostedAuthClient.h"

#include "account/HostedAuthRefreshFlight.h"
#include "account/PKCE.h"
#include "core/Async.h"
#include "core/Log.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace {

constexpr qsizetype kMaximumMessageLength = 300;
constexpr auto kFirstAutoRefreshRetry = std::chrono::seconds(10);
constexpr auto kLastAutoRefreshRetry = std::chrono::minutes(5);
// Appended to a stored verifier of a password-reset e-mail (verifiers are base64url and never contain "/").
const QString kPasswordRecoveryMarker = QStringLiteral("/PASSWORD_RECOVERY");

QString trimmedMessage(QString text)
{
    text = text.simplified();
    if (text.size() > kMaximumMessageLength) {
        text = text.left(kMaximumMessageLength - 1) + QChar(0x2026);
    }
    return text;
}

// The service answers errors in two shapes: {"code": 400, "error_code": "...", "msg": "..."} and the OAuth
// {"error": "...", "error_description": "..."} (newer API versions: {"code": "...", "message": "..."}).
AuthError apiError(int status, const QJsonObject &body)
{
    AuthError error;
    error.kind = AuthError::Kind::Api;
    error.httpStatus = status;
    for (const char *key : { "error_code", "code", "error" }) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty()) {
            error.code = value.toString().left(100);
            break;
        }
    }
    for (const char *key : { "msg", "message", "error_description" }) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (value.isString() && !value.toString().trimmed().isEmpty()) {
            error.message = trimmedMessage(value.toString());
            break;
        }
    }
    return error;
}

AuthError errorOfKind(AuthError::Kind kind, QString message = QString())
{
    AuthError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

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
    }
    return QString();
}

} // namespace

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
        if (reply) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }
}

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

QCoro::Task<AuthOutcome<QJsonObject>> HostedAuthClient::send(
    QByteArray method, QUrl url, std::optional<QJsonObject> body, std::optional<QString> bearer)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("apikey", m_configuration.anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + bearer.value_or(m_configuration.anonKey).toUtf8());
    request.setRawHeader("Accept", "application/json");
    QByteArray payload;
    if (body) {
        request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }

    QNetworkReply *reply = m_network.sendCustomRequest(request, method, payload);
    m_replies.append(reply);
    bool timedOut = false;
    bool tooLarge = false;
    ScheduledTimer timeout(m_scheduler, m_scheduler.schedule(m_configuration.requestTimeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    }));
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64) {
        if (received > maximumResponseBytes) {
            tooLarge = true;
            reply->abort();
        }
    });

    QPointer<HostedAuthClient> self(this);
    co_await reply;
    timeout.reset();
    reply->disconnect();
    reply->deleteLater();
    if (self) {
        self->m_replies.removeAll(reply);
    }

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
    const QByteArray data = reply->readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    const QJsonObject object = document.object();
    if (status < 200 || status >= 300) {
        co_return apiError(status, object);
    }
    if (data.trimmed().isEmpty()) {
        co_return QJsonObject();
    }
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        co_return errorOfKind(AuthError::Kind::InvalidResponse);
    }
    co_return object;
}

QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::sessionRequest(QUrlQuery grant, QJsonObject body)
{
    QPointer<HostedAuthClient> self(this);
    Scheduler &scheduler = m_scheduler;
    const QUrl url = endpoint(QStringLiteral("/token"), grant);
    auto answerPending = send("POST", url, body, std::nullopt);
    const auto answer = co_await std::move(answerPending);
    if (!answer.succeeded()) {
        co_return answer.error();
    }
    const auto session = AuthSession::fromJson(answer.value(), scheduler.currentDateTime());
    if (!session) {
        co_return errorOfKind(AuthError::Kind::InvalidResponse);
    }
    co_return *session;
}

QCoro::Task<HostedAuthClient::StoredSessionState> HostedAuthClient::loadStoredSession()
{
    if (m_storedSessionState == StoredSessionState::Loaded) {
        co_return StoredSessionState::Loaded;
    }
    QPointer<HostedAuthClient> self(this);
    const auto storage = m_storage;
    const QString key = m_configuration.storageKey;
    const quint64 generation = m_sessionGeneration;
    auto storedPending = storage->retrieve(key);
    const PemoAuthLocalStorage::Retrieved stored = co_await std::move(storedPending);
    if (!self) {
        co_return StoredSessionState::NotLoaded;
    }
    if (self->m_storedSessionState == StoredSessionState::Loaded || self->m_sessionGeneration != generation) {
        // A sign-in or sign-out finished while the keyring was read: its session is newer.
        self->m_storedSessionState = StoredSessionState::Loaded;
        co_return StoredSessionState::Loaded;
    }
    if (!stored.succeeded) {
        self->m_storedSessionState = StoredSessionState::ReadFailed;
        Log::warning(QStringLiteral("⚠️ AuthManager: could not read the saved session from the keyring (%1); "
                                    "will try again")
                         .arg(trimmedMessage(stored.errorText)));
        co_return StoredSessionState::ReadFailed;
    }
    self->m_storedSessionState = StoredSessionState::Loaded;
    if (stored.data) {
        const QJsonObject object = QJsonDocument::fromJson(*stored.data).object();
        self->m_session = AuthSession::fromJson(object, self->m_scheduler.currentDateTime());
        if (!self->m_session) {
            Log::warning(QStringLiteral("⚠️ AuthManager: the saved session is unreadable; ignoring it"));
        }
    }
    self->scheduleAutoRefresh();
    co_return StoredSessionState::Loaded;
}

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
    if (self->m_session->secondsUntilExpiry(self->m_scheduler.currentDateTime()) >= expiryMarginSeconds) {
        // Copied first: GCC 12 moves from the operand of co_return even when it is not a local.
        const AuthSession current = *self->m_session;
        co_return current;
    }
    auto refreshing = self->refresh(self->m_session->refreshToken);
    co_return co_await std::move(refreshing);
}

QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::refresh(QString refreshToken)
{
    if (m_refreshFlight) {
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
        const bool sameSession = self->m_session && self->m_session->refreshToken == refreshToken;
        if (outcome.succeeded() && sameSession) {
            auto saving = self->saveSession(outcome.value(), AuthChangeEvent::tokenRefreshed);
            co_await std::move(saving);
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
                co_await self->removeSession();
            }
        } else {
            Log::warning(QStringLiteral("⚠️ AuthManager: session refresh failed (%1); keeping the session")
                             .arg(codeForLog(outcome.error())));
        }
        if (self) {
            self->m_refreshFlight.reset();
        }
    }
    flight->outcome = outcome;
    Q_EMIT flight->finished();
    co_return outcome;
}

QCoro::Task<void> HostedAuthClient::saveSession(AuthSession session, AuthChangeEvent event)
{
    m_session = session;
    m_storedSessionState = StoredSessionState::Loaded;
    ++m_sessionGeneration;
    m_autoRefreshBackoff = Scheduler::Duration(0);
    scheduleAutoRefresh();
    QPointer<HostedAuthClient> self(this);
    const auto storage = m_storage;
    auto storedPending
        = storage->store(m_configuration.storageKey, QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
    const auto stored = co_await std::move(storedPending);
    if (!stored.succeeded) {
        Log::warning(QStringLiteral("⚠️ AuthManager: could not save the session in the keyring (%1)")
                         .arg(trimmedMessage(stored.errorText)));
    }
    if (self) {
        Q_EMIT self->authStateChanged(event, self->m_session);
    }
}

QCoro::Task<void> HostedAuthClient::removeSession()
{
    m_session.reset();
    m_storedSessionState = StoredSessionState::Loaded;
    ++m_sessionGeneration;
    scheduleAutoRefresh();
    QPointer<HostedAuthClient> self(this);
    const auto storage = m_storage;
    auto removedPending = storage->remove(m_configuration.storageKey);
    const auto removed = co_await std::move(removedPending);
    if (!removed.succeeded) {
        Log::warning(QStringLiteral("⚠️ AuthManager: could not remove the session from the keyring (%1)")
                         .arg(trimmedMessage(removed.errorText)));
    }
    if (self) {
        Q_EMIT self->authStateChanged(AuthChangeEvent::signedOut, std::nullopt);
    }
}

void HostedAuthClient::scheduleAutoRefresh(Scheduler::Duration retryDelay)
{
    m_autoRefreshTimer.reset();
    if (!m_configuration.autoRefreshToken || !m_session) {
        return;
    }
    Scheduler::Duration delay = retryDelay;
    if (delay <= Scheduler::Duration(0)) {
        const double lead = m_session->secondsUntilExpiry(m_scheduler.currentDateTime()) - expiryMarginSeconds;
        delay = Scheduler::Duration(std::max<qint64>(0, qint64(lead * 1000.0)));
    }
    const QString refreshToken = m_session->refreshToken;
    m_autoRefreshTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, this, [this, refreshToken] {
        spawn(this, [self = QPointer<HostedAuthClient>(this), refreshToken]() -> QCoro::Task<> {
            if (!self || !self->m_session || self->m_session->refreshToken != refreshToken) {
                co_return;
            }
            auto outcomePending = self->refresh(refreshToken);
            const auto outcome = co_await std::move(outcomePending);
            if (self && !outcome.succeeded() && self->m_session && self->m_session->refreshToken == refreshToken) {
                self->m_autoRefreshBackoff = std::clamp<Scheduler::Duration>(
                    self->m_autoRefreshBackoff * 2, kFirstAutoRefreshRetry, kLastAutoRefreshRetry);
                self->scheduleAutoRefresh(self->m_autoRefreshBackoff);
            }
        });
    }));
}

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
        auto saving = self->saveSession(outcome.value(), AuthChangeEvent::signedIn);
        co_await std::move(saving);
    }
    co_return outcome;
}

QCoro::Task<QUrlQuery> HostedAuthClient::prepareForPKCE(bool forPasswordRecovery)
{
    const QString verifier = PKCE::generateCodeVerifier();
    const auto storage = m_storage;
    // A recovery link comes back with only a code, so the verifier remembers what it was for.
    const QString stored = forPasswordRecovery ? verifier + kPasswordRecoveryMarker : verifier;
    auto verifierSaving = storage->store(codeVerifierStorageKey(), stored.toUtf8());
    co_await std::move(verifierSaving);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code_challenge"), PKCE::codeChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QString::fromLatin1(PKCE::codeChallengeMethod));
    co_return query;
}

QCoro::Task<AuthOutcome<AuthSignUpResult>> HostedAuthClient::signUp(QString email, QString password)
{
    QPointer<HostedAuthClient> self(this);
    Scheduler &scheduler = m_scheduler;
    const QUrlQuery pkce = co_await prepareForPKCE();
    if (!self) {
        co_return errorOfKind(AuthError::Kind::Network);
    }
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    for (const auto &[name, value] : pkce.queryItems()) {
        body.insert(name, value);
    }
    const QUrl url = self->endpoint(QStringLiteral("/signup"));
    auto answerPending = self->send("POST", url, body, std::nullopt);
    const auto answer = co_await std::move(answerPending);
    if (!answer.succeeded()) {
        co_return answer.error();
    }
    const QJsonObject object = answer.value();
    if (object.contains(QLatin1String("access_token"))) {
        const auto session = AuthSession::fromJson(object, scheduler.currentDateTime());
        if (!session) {
            co_return errorOfKind(AuthError::Kind::InvalidResponse);
        }
        if (self) {
            auto saving = self->saveSession(*session, AuthChangeEvent::signedIn);
            co_await std::move(saving);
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

QCoro::Task<AuthFailure> HostedAuthClient::resetPasswordForEmail(QString email, std::optional<QUrl> redirectTo)
{
    QPointer<HostedAuthClient> self(this);
    const QUrlQuery pkce = co_await prepareForPKCE(true);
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
    if (self && self->m_session && self->m_session->accessToken == valid.value().accessToken) {
        AuthSession updated = *self->m_session;
        updated.user = *user;
        auto saving = self->saveSession(updated, AuthChangeEvent::userUpdated);
        co_await std::move(saving);
    }
    co_return *user;
}

QCoro::Task<AuthFailure> HostedAuthClient::signOut(SignOutScope scope)
{
    QPointer<HostedAuthClient> self(this);
    co_await loadStoredSession();
    if (!self || !self->m_session) {
        co_return std::nullopt;
    }
    const QString accessToken = self->m_session->accessToken;
    if (scope != SignOutScope::others) {
        co_await self->removeSession();
    }
    if (!self) {
        co_return std::nullopt;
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
        if (!alreadyGone) {
            co_return error;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<AuthOutcome<QUrl>> HostedAuthClient::signInWithOAuthURL(QString provider, QString scopes, QUrl redirectTo)
{
    QPointer<HostedAuthClient> self(this);
    const QUrlQuery pkce = co_await prepareForPKCE();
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

QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::exchangeCodeForSession(QString authCode)
{
    QPointer<HostedAuthClient> self(this);
    const auto storage = m_storage;
    const QString verifierKey = codeVerifierStorageKey();
    auto verifierPending = storage->retrieve(verifierKey);
    const auto verifier = co_await std::move(verifierPending);
    if (!self) {
        co_return errorOfKind(AuthError::Kind::InvalidRequest);
    }
    if (!verifier.data || verifier.data->isEmpty()) {
        co_return errorOfKind(AuthError::Kind::InvalidRequest,
            QStringLiteral("This sign-in link was opened without a sign-in started in this app. "
                           "Start again from the app."));
    }
    QUrlQuery grant;
    grant.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("pkce"));
    QJsonObject body;
    body.insert(QStringLiteral("auth_code"), authCode);
    QString storedVerifier = QString::fromUtf8(*verifier.data);
    const bool forPasswordRecovery = storedVerifier.endsWith(kPasswordRecoveryMarker);
    if (forPasswordRecovery) {
        storedVerifier.chop(kPasswordRecoveryMarker.size());
    }
    body.insert(QStringLiteral("code_verifier"), storedVerifier);
    auto outcomePending = self->sessionRequest(grant, body);
    const auto outcome = co_await std::move(outcomePending);
    if (outcome.succeeded()) {
        auto verifierRemoval = storage->remove(verifierKey);
        co_await std::move(verifierRemoval);
        if (self) {
            auto saving = self->saveSession(
                outcome.value(), forPasswordRecovery ? AuthChangeEvent::passwordRecovery : AuthChangeEvent::signedIn);
            co_await std::move(saving);
        }
    }
    co_return outcome;
}

QCoro::Task<AuthOutcome<AuthSession>> HostedAuthClient::sessionFromURL(QUrl url)
{
    // Callback parameters are form-encoded: "+" stands for a space.
    const auto formQuery = [](QString encoded) {
        return QUrlQuery(encoded.replace(u'+', QStringLiteral("%20")));
    };
    QUrlQuery parameters = formQuery(url.query(QUrl::FullyEncoded));
    const QUrlQuery fragment = formQuery(url.fragment(QUrl::FullyEncoded));
    for (const auto &[name, value] : fragment.queryItems(QUrl::FullyDecoded)) {
        if (!parameters.hasQueryItem(name)) {
            parameters.addQueryItem(name, value);
        }
    }
    const auto parameter = [&](const char *name) {
        return parameters.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    if (!parameter("error_description").isEmpty() || !parameter("error").isEmpty()) {
        AuthError error;
        error.kind = AuthError::Kind::Api;
        error.code = (parameter("error_code").isEmpty() ? parameter("error") : parameter("error_code")).left(100);
        error.message = trimmedMessage(parameter("error_description"));
        co_return error;
    }
    const QString code = parameter("code");
    if (code.isEmpty()) {
        co_return errorOfKind(AuthError::Kind::InvalidRequest);
    }
    auto exchanging = exchangeCodeForSession(code);
    co_return co_await std::move(exchanging);
}
