/*
 * Emulates a hosted authentication service on the loopback HTTP server, keeping users, sessions,
 * access tokens, refresh tokens and one-time authorization codes in in-memory maps keyed by
 * generated strings. Every route except /authorize first checks the apikey header and then any
 * failure queued by failNext before its handler runs. The token route dispatches on grant_type to
 * password sign-in, refresh-token rotation or code exchange with a SHA-256 verifier check, and
 * each of these three can be held, parking the responder until the test releases it. Access and
 * refresh tokens point at a session, so ending a session invalidates both kinds. Passwords
 * received and codes and tokens issued are appended to m_secretsSeen.
 */
#include "support/FakeHostedAuthServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <iterator>

namespace {

// Route paths sit under this prefix, while the guard and failNext key failures by the path without
// it, such as "/token".
const QString kPrefix = QStringLiteral("/auth/v1");

// A body that is not a JSON object parses to an empty object, so every field read from it comes
// back empty.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

FakeHostedAuthServer::FakeHostedAuthServer(QObject *parent)
    : LoopbackHttpServer(parent)
{
    // Wraps a handler so the API-key check runs first (401 on mismatch), then a failure queued for
    // the unprefixed path, which is used up as it is sent; only then does the real handler run.
    const auto guarded = [this](const QString &path, auto handler) {
        return [this, path, handler](const RecordedRequest &request, QHttpServerResponder &responder) {
            if (request.header("apikey") != anonKey.toUtf8()) {
                json(responder, 401,
                    QJsonObject { { QStringLiteral("message"), QStringLiteral("No API key found in request") } });
                return;
            }
            if (injectedFailure(path, responder)) {
                return;
            }
            handler(request, responder);
        };
    };

    // Token requests go through handleToken so that held sign-ins and code exchanges replay the
    // same logic when released.
    route("POST", kPrefix + QStringLiteral("/token"),
        guarded(QStringLiteral("/token"), [this](const RecordedRequest &request, QHttpServerResponder &responder) {
            handleToken(request, responder);
        }));

    route("POST", kPrefix + QStringLiteral("/signup"),
        guarded(QStringLiteral("/signup"), [this](const RecordedRequest &request, QHttpServerResponder &responder) {
            const QJsonObject body = bodyOf(request);
            const QString email = body.value(QLatin1String("email")).toString();
            const QString password = body.value(QLatin1String("password")).toString();
            // The password is recorded before validation, so even a rejected sign-up adds it to
            // the secrets seen.
            m_secretsSeen.append(password);
            // The request is logged before any check, so a failed sign-up still appears in the
            // log.
            m_signUpRequests.append(EmailLinkRequest { email,
                request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
                body.value(QLatin1String("code_challenge")).toString() });
            // Checks run in this order: address format (400), existing account (422), then fewer
            // than 6 characters (422); a 5-character password for a new address therefore gets
            // weak_password.
            if (email.isEmpty() || !email.contains(u'@')) {
                error(responder, 400, QStringLiteral("validation_failed"),
                    QStringLiteral("Unable to validate email address: invalid format"));
                return;
            }
            if (userByEmail(email)) {
                error(responder, 422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
                return;
            }
            if (password.size() < 6) {
                error(responder, 422, QStringLiteral("weak_password"),
                    QStringLiteral("Password should be at least 6 characters."));
                return;
            }
            // With confirmation required the user is stored unconfirmed and the reply is the user
            // object plus confirmation_sent_at with no session; password sign-in for that user
            // then answers email_not_confirmed.
            const QString id = addUser(email, password);
            User &user = m_users.at(id);
            user.confirmed = !m_confirmationRequired;
            if (m_confirmationRequired) {
                QJsonObject answer = userJson(user);
                answer.insert(QStringLiteral("confirmation_sent_at"), now().toString(Qt::ISODate));
                json(responder, 200, answer);
                return;
            }
            json(responder, 200, issueSession(id));
        }));

    route("POST", kPrefix + QStringLiteral("/recover"),
        guarded(QStringLiteral("/recover"), [this](const RecordedRequest &request, QHttpServerResponder &responder) {
            const QJsonObject body = bodyOf(request);
            // Logged before the reply, so a test can see the redirect and challenge whether or not
            // the address has an account.
            m_recoveryRequests.append(RecoveryRequest { body.value(QLatin1String("email")).toString(),
                request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
                body.value(QLatin1String("code_challenge")).toString() });
            // The service never tells whether the address has an account.
            json(responder, 200, QJsonObject());
        }));

    route("PUT", kPrefix + QStringLiteral("/user"),
        guarded(QStringLiteral("/user"), [this](const RecordedRequest &request, QHttpServerResponder &responder) {
            // Needs a bearer access token that is known, not yet expired by now() and tied to an
            // active session; anything else gets 403.
            const auto sessionId = sessionOfBearer(request);
            if (!sessionId) {
                error(responder, 403, QStringLiteral("bad_jwt"),
                    QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid claims: token "
                                   "is expired"));
                return;
            }
            User *user = userById(m_sessions.at(*sessionId).userId);
            const QString password = bodyOf(request).value(QLatin1String("password")).toString();
            m_secretsSeen.append(password);
            if (password.size() < 6) {
                error(responder, 422, QStringLiteral("weak_password"),
                    QStringLiteral("Password should be at least 6 characters."));
                return;
            }
            // The same-password check follows the length check, so a short password equal to the
            // old one still gets weak_password.
            if (password == user->password) {
                error(responder, 422, QStringLiteral("same_password"),
                    QStringLiteral("New password should be different from the old password."));
                return;
            }
            user->password = password;
            json(responder, 200, userJson(*user));
        }));

    // Opened by the browser, so without the API key.
    route("GET", kPrefix + QStringLiteral("/authorize"),
        [this](const RecordedRequest &request, QHttpServerResponder &responder) {
            // Refused unless a provider is named, the redirect parses as a URL with a scheme, a
            // challenge is given and the method is s256 in any letter case.
            const QUrl redirect(request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
            const QString challenge
                = request.query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
            if (request.query.queryItemValue(QStringLiteral("provider")).isEmpty() || !redirect.isValid()
                || redirect.scheme().isEmpty() || challenge.isEmpty()
                || request.query.queryItemValue(QStringLiteral("code_challenge_method")).toLower()
                    != QLatin1String("s256")) {
                error(responder, 400, QStringLiteral("validation_failed"), QStringLiteral("Invalid authorize request"));
                return;
            }
            // With no provider account set, every well-formed authorize request is refused as
            // provider_disabled.
            if (m_providerAccount.isEmpty()) {
                error(responder, 400, QStringLiteral("provider_disabled"), QStringLiteral("Unsupported provider"));
                return;
            }
            // A first sign-in with the provider makes the account (it has no password of its own).
            if (!userByEmail(m_providerAccount)) {
                addUser(m_providerAccount, QUuid::createUuid().toString(QUuid::WithoutBraces));
            }
            // Answers 302 to the redirect with a one-time code added to its existing query; the
            // code carries the challenge for the later pkce exchange.
            QUrl callback = redirect;
            QUrlQuery query(callback);
            query.addQueryItem(QStringLiteral("code"), issueAuthCode(m_providerAccount, challenge));
            callback.setQuery(query);
            responder.write(
                QByteArray(), { { "Location", callback.toEncoded() } }, QHttpServerResponder::StatusCode::Found);
        });

    route("POST", kPrefix + QStringLiteral("/logout"),
        guarded(QStringLiteral("/logout"), [this](const RecordedRequest &request, QHttpServerResponder &responder) {
            // Logout deactivates the whole session, so its access and refresh tokens stop working
            // together; the reply is 204 with an empty body.
            const auto sessionId = sessionOfBearer(request);
            if (!sessionId) {
                error(responder, 403, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT: token is expired"));
                return;
            }
            m_sessions.at(*sessionId).active = false;
            reply(responder, 204, QByteArray(), QByteArray());
        }));
}

FakeHostedAuthServer::~FakeHostedAuthServer() = default;

// Each user gets a fresh random id and starts confirmed; this method does not check for a
// duplicate email.
QString FakeHostedAuthServer::addUser(const QString &email, const QString &password)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_users[id] = User { id, email, password, true };
    return id;
}

// Linear scan by email; nullopt when no user has that address.
std::optional<QString> FakeHostedAuthServer::passwordOf(const QString &email) const
{
    for (const auto &[id, user] : m_users) {
        if (user.email == email) {
            return user.password;
        }
    }
    return std::nullopt;
}

// One pending failure per path: a second call for the same path replaces the first.
void FakeHostedAuthServer::failNext(const QString &path, int status, const QString &errorCode, const QString &message)
{
    m_failures[path] = Failure { status, errorCode, message };
}

// The failure is erased once sent, so only the next guarded request to that path fails.
bool FakeHostedAuthServer::injectedFailure(const QString &path, QHttpServerResponder &responder)
{
    const auto failure = m_failures.find(path);
    if (failure == m_failures.end()) {
        return false;
    }
    error(responder, failure->second.status, failure->second.errorCode, failure->second.message);
    m_failures.erase(failure);
    return true;
}

// Holding is turned off first so replayed refreshes are not parked again, and the queue is moved
// out so it is empty before any reply; each then gets answered in arrival order.
void FakeHostedAuthServer::releaseHeldRefreshes()
{
    m_holdingRefreshes = false;
    auto held = std::move(m_heldRefreshes);
    m_heldRefreshes.clear();
    for (auto &[body, responder] : held) {
        handleRefresh(body, *responder);
    }
}

// Works like the refresh release; the returned count includes every parked sign-in, whatever the
// state of its connection.
int FakeHostedAuthServer::releaseHeldSignIns()
{
    m_holdingSignIns = false;
    auto held = std::move(m_heldSignIns);
    m_heldSignIns.clear();
    for (auto &[request, responder] : held) {
        handleToken(request, *responder);
    }
    return int(held.size());
}

// A negative count releases all; otherwise the first count requests, clamped to the queue size, so
// count 5 with 2 held releases 2 and the rest stay parked.
int FakeHostedAuthServer::releaseHeldCodeExchanges(int count)
{
    const auto end = m_heldCodeExchanges.begin()
        + std::ptrdiff_t(
            count < 0 ? m_heldCodeExchanges.size() : std::min(m_heldCodeExchanges.size(), std::size_t(count)));
    std::vector<HeldRequest> answering(
        std::make_move_iterator(m_heldCodeExchanges.begin()), std::make_move_iterator(end));
    m_heldCodeExchanges.erase(m_heldCodeExchanges.begin(), end);
    // Answered now, not held again.
    const bool holding = std::exchange(m_holdingCodeExchanges, false);
    int answered = 0;
    for (HeldRequest &held : answering) {
        // Requests whose client has disconnected are dropped without a reply and left out of the
        // returned count.
        if (held.connection && held.connection->state() == QAbstractSocket::ConnectedState) {
            handleToken(held.request, *held.responder);
            ++answered;
        }
    }
    // Holding is restored afterwards, so exchanges arriving later are still parked.
    m_holdingCodeExchanges = holding;
    return answered;
}

// Counts requests recorded for the token path by their grant_type query item, such as
// "refresh_token".
int FakeHostedAuthServer::tokenRequestCount(const QString &grantType) const
{
    int count = 0;
    for (const RecordedRequest &request : requests(kPrefix + QStringLiteral("/token"))) {
        if (request.query.queryItemValue(QStringLiteral("grant_type")) == grantType) {
            ++count;
        }
    }
    return count;
}

// False for an unknown token; a token already used in rotation still reports its session's state.
bool FakeHostedAuthServer::isSessionActive(const QString &refreshToken) const
{
    const auto token = m_refreshTokens.find(refreshToken);
    return token != m_refreshTokens.end() && m_sessions.at(token->second.sessionId).active;
}

// Sessions whose user id matches no user are skipped; the tokens of ended sessions stay in the
// maps but fail the active check.
void FakeHostedAuthServer::revokeSessionsOf(const QString &email)
{
    for (auto &[id, session] : m_sessions) {
        const auto user = m_users.find(session.userId);
        if (user != m_users.end() && user->second.email == email) {
            session.active = false;
        }
    }
}

// An unknown email stores an empty user id, which the pkce exchange rejects as
// flow_state_not_found because no user has that id.
QString FakeHostedAuthServer::issueAuthCode(const QString &email, const QString &codeChallenge)
{
    const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces);
    User *user = userByEmail(email);
    m_authCodes[code] = AuthCode { user ? user->id : QString(), codeChallenge };
    m_secretsSeen.append(code);
    return code;
}

// Appends a freshly issued code to the request's redirect, tied to its code challenge, in the form
// the pkce exchange expects.
QUrl FakeHostedAuthServer::emailLink(const EmailLinkRequest &request)
{
    QUrl link(request.redirectTo);
    QUrlQuery query(link);
    query.addQueryItem(QStringLiteral("code"), issueAuthCode(request.email, request.codeChallenge));
    link.setQuery(query);
    return link;
}

void FakeHostedAuthServer::handleToken(const RecordedRequest &request, QHttpServerResponder &responder)
{
    const QString grant = request.query.queryItemValue(QStringLiteral("grant_type"));
    const QJsonObject body = bodyOf(request);
    if (grant == QLatin1String("password")) {
        const QString password = body.value(QLatin1String("password")).toString();
        // Recorded even when the sign-in is then held or refused.
        m_secretsSeen.append(password);
        if (m_holdingSignIns) {
            // Moving the responder to the heap keeps the connection answerable after this handler
            // returns; releaseHeldSignIns replays the stored request through this method.
            m_heldSignIns.emplace_back(request, std::make_unique<QHttpServerResponder>(std::move(responder)));
            return;
        }
        User *user = userByEmail(body.value(QLatin1String("email")).toString());
        // An unknown address and a wrong password get the same answer.
        if (!user || user->password != password) {
            error(responder, 400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
            return;
        }
        if (!user->confirmed) {
            error(responder, 400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
            return;
        }
        json(responder, 200, issueSession(user->id));
        return;
    }
    if (grant == QLatin1String("refresh_token")) {
        if (m_holdingRefreshes) {
            m_heldRefreshes.emplace_back(body, std::make_unique<QHttpServerResponder>(std::move(responder)));
            return;
        }
        handleRefresh(body, responder);
        return;
    }
    if (grant == QLatin1String("pkce")) {
        if (m_holdingCodeExchanges) {
            // The socket is tracked so a released exchange whose client has disconnected can be
            // skipped.
            QPointer<QTcpSocket> connection(responder.socket());
            m_heldCodeExchanges.push_back(
                { request, std::make_unique<QHttpServerResponder>(std::move(responder)), connection });
            return;
        }
        const QString code = body.value(QLatin1String("auth_code")).toString();
        const QString verifier = body.value(QLatin1String("code_verifier")).toString();
        const auto flow = m_authCodes.find(code);
        if (flow == m_authCodes.end() || !userById(flow->second.userId)) {
            error(responder, 404, QStringLiteral("flow_state_not_found"),
                QStringLiteral("invalid flow state, no valid flow state found"));
            return;
        }
        // S256 check: SHA-256 of the verifier, base64url-encoded without padding, must equal the
        // challenge stored with the code.
        const QString challenge
            = QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (challenge != flow->second.challenge) {
            error(responder, 400, QStringLiteral("bad_code_verifier"),
                QStringLiteral("code challenge does not match previously saved code verifier"));
            return;
        }
        const QString userId = flow->second.userId;
        // The code is erased only on success, so a wrong verifier leaves it usable for another
        // attempt.
        m_authCodes.erase(flow);
        json(responder, 200, issueSession(userId));
        return;
    }
    // Any other grant_type, including a missing one, gets 400.
    error(responder, 400, QStringLiteral("unsupported_grant_type"), QStringLiteral("unsupported_grant_type"));
}

// Rotation: a known, unused refresh token of an active session is marked used and a new access and
// refresh pair is issued in the same session.
void FakeHostedAuthServer::handleRefresh(const QJsonObject &body, QHttpServerResponder &responder)
{
    const QString presented = body.value(QLatin1String("refresh_token")).toString();
    const auto token = m_refreshTokens.find(presented);
    // Checked before the reuse test, so reusing a token after its session has ended reports not
    // found rather than already used.
    if (token == m_refreshTokens.end() || !m_sessions.at(token->second.sessionId).active) {
        error(responder, 400, QStringLiteral("refresh_token_not_found"),
            QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        return;
    }
    if (token->second.used) {
        // Reuse of a rotated token: someone else may hold it, so the whole session ends.
        m_sessions.at(token->second.sessionId).active = false;
        error(responder, 400, QStringLiteral("refresh_token_already_used"),
            QStringLiteral("Invalid Refresh Token: Already Used"));
        return;
    }
    // Marked before the new pair is issued, so presenting it a second time counts as reuse.
    token->second.used = true;
    const Session &session = m_sessions.at(token->second.sessionId);
    json(responder, 200, issueSession(session.userId, token->second.sessionId));
}

// Reads the text after "Bearer " (7 characters); the token must exist, expire strictly after now()
// and belong to an active session.
std::optional<QString> FakeHostedAuthServer::sessionOfBearer(const RecordedRequest &request) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer ")) {
        return std::nullopt;
    }
    const auto token = m_accessTokens.find(QString::fromUtf8(authorization.mid(7)));
    if (token == m_accessTokens.end() || token->second.expiresAt <= now()
        || !m_sessions.at(token->second.sessionId).active) {
        return std::nullopt;
    }
    return token->second.sessionId;
}

// An empty sessionId starts a new active session, otherwise the new tokens join the given one;
// older tokens of the session keep working until they expire or, for refresh tokens, are used.
QJsonObject FakeHostedAuthServer::issueSession(const QString &userId, const QString &sessionId)
{
    QString id = sessionId;
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_sessions[id] = Session { userId, true };
    }
    const QString accessToken = token("at");
    const QString refreshToken = token("rt");
    // expires_at is now() plus the lifetime in epoch seconds: a lifetime of 3600 at time t gives t
    // + 3600, and expires_in is 3600.
    const QDateTime expiresAt = now().addSecs(m_accessTokenLifetime);
    m_accessTokens[accessToken] = AccessToken { id, expiresAt };
    m_refreshTokens[refreshToken] = RefreshToken { id, false };
    return QJsonObject {
        { QStringLiteral("access_token"), accessToken },
        { QStringLiteral("token_type"), QStringLiteral("bearer") },
        { QStringLiteral("expires_in"), double(m_accessTokenLifetime) },
        { QStringLiteral("expires_at"), double(expiresAt.toSecsSinceEpoch()) },
        { QStringLiteral("refresh_token"), refreshToken },
        { QStringLiteral("user"), userJson(*userById(userId)) },
    };
}

// created_at is the time of this call, not the time the user was added.
QJsonObject FakeHostedAuthServer::userJson(const User &user) const
{
    return QJsonObject {
        { QStringLiteral("id"), user.id },
        { QStringLiteral("aud"), QStringLiteral("authenticated") },
        { QStringLiteral("role"), QStringLiteral("authenticated") },
        { QStringLiteral("email"), user.email },
        { QStringLiteral("app_metadata"), QJsonObject { { QStringLiteral("provider"), QStringLiteral("email") } } },
        { QStringLiteral("user_metadata"), QJsonObject() },
        { QStringLiteral("created_at"), now().toString(Qt::ISODate) },
    };
}

FakeHostedAuthServer::User *FakeHostedAuthServer::userById(const QString &id)
{
    const auto user = m_users.find(id);
    return user == m_users.end() ? nullptr : &user->second;
}

FakeHostedAuthServer::User *FakeHostedAuthServer::userByEmail(const QString &email)
{
    for (auto &[id, user] : m_users) {
        if (user.email == email) {
            return &user;
        }
    }
    return nullptr;
}

// Values look like fake-at-<counter>-<16 hex digits>; the counter keeps them unique within this
// server and the random part differs across servers.
QString FakeHostedAuthServer::token(const char *kind)
{
    const QString value = QStringLiteral("fake-%1-%2-%3")
                              .arg(QLatin1String(kind))
                              .arg(++m_counter)
                              .arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
    m_secretsSeen.append(value);
    return value;
}

// The error body repeats the HTTP status as code, next to error_code and msg.
void FakeHostedAuthServer::error(
    QHttpServerResponder &responder, int status, const QString &errorCode, const QString &message)
{
    json(responder, status,
        QJsonObject { { QStringLiteral("code"), status }, { QStringLiteral("error_code"), errorCode },
            { QStringLiteral("msg"), message } });
}

// The body is written as compact JSON.
void FakeHostedAuthServer::json(QHttpServerResponder &responder, int status, const QJsonObject &body)
{
    reply(responder, status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}
