// The reader of the auth service's answers: every number is range-checked before it becomes an integer or an
// expiry, and every shape the service (or something pretending to be it) may send gives a value or a refusal.

#include "account/HostedAuthReply.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The fixed arrival time that every expected expiry is counted from: 1'700'000'000 seconds after
// the epoch, in UTC. A lifetime of "3600" is therefore expected to give 1'700'003'600.
const QDateTime kReceivedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// Builds a successful token reply with expires_in pasted in raw, so a case can send a number, a
// quoted string or null. A non-empty extra is spliced in just before "user" and must end with its
// own comma; the default empty extra leaves the body well formed.
QByteArray sessionReply(const QString &expiresIn, const QString &extra = QString())
{
    // The two-argument arg replaces %1 and %2 in a single pass, so text inside expiresIn is never
    // substituted a second time.
    return QStringLiteral(R"({"access_token":"a","refresh_token":"r","token_type":"bearer","expires_in":%1,%2
        "user":{"id":"u1","email":"ada@example.com"}})")
        .arg(expiresIn, extra)
        .toUtf8();
}

} // namespace

TEST(HostedAuthReplyTest, ASessionsLifetimeIsRangeCheckedAndCountsFromItsArrival)
{
    // One lifetime as the service sends it, and the absolute expiry the session must get from it.
    struct Case {
        const char *expiresIn;
        std::optional<double> expiresAt; // none: refused
    };
    // "3600.9" expects the same expiry as "3600", so a fraction is dropped, not rounded up. "0"
    // expires at the moment of arrival. 31622401 is one second past 366 days (366 × 86400 =
    // 31622400). A quoted number and null are refused even though the reply itself reads fine.
    const Case cases[] = {
        { "3600", 1'700'003'600.0 },
        { "3600.9", 1'700'003'600.0 },
        { "0", 1'700'000'000.0 },
        { "1e300", std::nullopt },
        { "-1", std::nullopt },
        { "31622401", std::nullopt }, // over a year
        { "\"3600\"", std::nullopt },
        { "null", std::nullopt },
    };
    // The reply is read as a success in every case, so any refusal here comes from
    // fromServiceReply alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expiresIn);
        // The service's own "expires_at" is read against its clock and plays no part.
        const auto reply = HostedAuthReply::read(
            200, sessionReply(QString::fromLatin1(c.expiresIn), QStringLiteral("\"expires_at\":1e300,")));
        // ASSERT inside the loop ends the whole test, not just this case.
        ASSERT_TRUE(reply.succeeded());
        const auto session = AuthSession::fromServiceReply(reply.value(), kReceivedAt);
        // Presence is checked first: a session where a refusal was expected, or the reverse, fails
        // before any value is compared.
        ASSERT_EQ(session.has_value(), c.expiresAt.has_value());
        if (session) {
            // Compared exactly; every expected value is a whole number of seconds.
            EXPECT_EQ(session->expiresAt, *c.expiresAt);
            // What is stored comes back as it was.
            const auto stored = AuthSession::fromStorage(session->toJson());
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->expiresAt, session->expiresAt);
            EXPECT_EQ(stored->refreshToken, QStringLiteral("r"));
        }
    }

    // A stored record with an expiry that is no time is refused too.
    QJsonObject broken = AuthSession::fromServiceReply(
        HostedAuthReply::read(200, sessionReply(QStringLiteral("60"))).value(), kReceivedAt)
                             ->toJson();
    // Starts from a valid stored 60-second session and changes only expires_at, so the refusal can
    // come from that field alone.
    broken.insert(QStringLiteral("expires_at"), 1e300);
    EXPECT_FALSE(AuthSession::fromStorage(broken));
    // With the field gone altogether, storage must refuse rather than give a session with no
    // expiry.
    broken.remove(QStringLiteral("expires_at"));
    EXPECT_FALSE(AuthSession::fromStorage(broken));
}

TEST(HostedAuthReplyTest, ErrorShapesAndBrokenBodies)
{
    // The status and body sent, the error kind expected, and the code and message it must carry.
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        AuthError::Kind kind;
        QString code;
        QString message;
    };
    // Each error shape maps its own field names onto code and message. A numeric code leaves code
    // empty, so only a string field supplies it. The message is trimmed and its inner whitespace
    // collapsed: "  spaced\n out  " gives "spaced out". An HTML page on 502 is still an Api error,
    // with nothing quoted from it. On 200, a JSON array or truncated JSON is InvalidResponse.
    const Case cases[] = {
        { "gotrue", 400, R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
            AuthError::Kind::Api, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials") },
        { "oauth", 400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})",
            AuthError::Kind::Api, QStringLiteral("invalid_grant"),
            QStringLiteral("Invalid Refresh Token: Already Used") },
        { "numeric code only", 422, R"({"code":1e300,"message":"  spaced\n out  "})", AuthError::Kind::Api, QString(),
            QStringLiteral("spaced out") },
        { "html error page", 502, "<html>Bad gateway</html>", AuthError::Kind::Api, QString(), QString() },
        { "not an object", 200, "[1,2]", AuthError::Kind::InvalidResponse, QString(), QString() },
        { "not json", 200, "{\"access_token\":", AuthError::Kind::InvalidResponse, QString(), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = HostedAuthReply::read(c.status, c.body);
        // Every case must fail, including the two with status 200 whose body is not a JSON object.
        ASSERT_FALSE(reply.succeeded());
        EXPECT_EQ(reply.error().kind, c.kind);
        EXPECT_EQ(reply.error().code, c.code);
        EXPECT_EQ(reply.error().message, c.message);
    }
    // A 204 with an empty body is a success, so an empty body is not refused on its own.
    EXPECT_TRUE(HostedAuthReply::read(204, QByteArray()).succeeded());

    // Quoted texts are cut to a sane length.
    const QString longText(5000, u'x');
    // A 5000-character msg must still produce an error, with its message cut to exactly
    // maximumMessageLength characters.
    const auto longError
        = HostedAuthReply::read(400, QJsonDocument(QJsonObject { { QStringLiteral("msg"), longText } }).toJson());
    EXPECT_EQ(longError.error().message.size(), HostedAuthReply::maximumMessageLength);
}

// The errors the account forms meet read in the user's language; only a code we do not know shows the service's text.
TEST(HostedAuthReplyTest, KnownServiceErrorsReadInBothLanguages)
{
    // One error reply, and the English and Spanish texts it must be described with.
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QString english;
        QString spanish;
    };
    // The OAuth-style shape with "Invalid login credentials" maps to the same wrong-password text
    // as error_code invalid_credentials. A 429 with no code gets the general too-many-attempts
    // text, not the email one. An unknown code falls back to the service's msg in both languages.
    const Case cases[] = {
        { "wrong password", 400, R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
            QStringLiteral("Wrong email or password."), QStringLiteral("Correo o contraseña incorrectos.") },
        { "wrong password, older deployment", 400,
            R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
            QStringLiteral("Wrong email or password."), QStringLiteral("Correo o contraseña incorrectos.") },
        { "taken", 422, R"({"code":422,"error_code":"user_already_exists","msg":"User already registered"})",
            QStringLiteral("There is already an account with this email. Sign in instead."),
            QStringLiteral("Ya hay una cuenta con este correo. Inicia sesión.") },
        { "weak", 422, R"({"code":422,"error_code":"weak_password","msg":"Password should be at least 6 characters."})",
            QStringLiteral("This password is too weak. Choose a longer one."),
            QStringLiteral("Esta contraseña es demasiado débil. Elige una más larga.") },
        { "rate limit", 429,
            R"({"code":429,"error_code":"over_email_send_rate_limit","msg":"email rate limit exceeded"})",
            QStringLiteral("Too many emails were sent. Wait a few minutes and try again."),
            QStringLiteral("Se enviaron demasiados correos. Espera unos minutos y vuelve a intentarlo.") },
        { "rate limit without a code", 429, R"({"message":"Too many requests"})",
            QStringLiteral("Too many attempts. Wait a few minutes and try again."),
            QStringLiteral("Demasiados intentos. Espera unos minutos y vuelve a intentarlo.") },
        { "not confirmed", 400, R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})",
            QStringLiteral("Confirm your email first: open the link we sent you, then sign in."),
            QStringLiteral("Primero confirma tu correo: abre el enlace que te enviamos y luego inicia sesión.") },
        { "unknown code", 400, R"({"code":400,"error_code":"something_new","msg":"Something new went wrong"})",
            QStringLiteral("Something new went wrong"), QStringLiteral("Something new went wrong") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // error() is used without checking succeeded(); every case has an error status.
        const LocalizedText text = HostedAuthReply::read(c.status, c.body).error().localizedDescription();
        EXPECT_EQ(text.english, c.english);
        EXPECT_EQ(text.spanish, c.spanish);
    }
}

TEST(HostedAuthReplyTest, CallbackParametersComeFromTheQueryThenTheFragment)
{
    // A callback URL, the code expected from it, and whether it must be flagged as carrying an
    // error.
    struct Case {
        const char *url;
        QString code;
        bool carriesError;
    };
    // When both parts carry a code, the query's "q" wins over the fragment's "f". Any error or
    // error_code parameter empties the code, even one given in the same query. A URL with no
    // parameters gives an empty code and no error.
    const Case cases[] = {
        { "pemo://auth-callback?code=abc", QStringLiteral("abc"), false },
        { "pemo://auth-callback#code=frag", QStringLiteral("frag"), false },
        { "pemo://auth-callback?code=q#code=f", QStringLiteral("q"), false },
        // Any page can write an error's text: only that there is one is taken, and a code beside it is not.
        { "pemo://auth-callback#error=access_denied&error_description=The+user+said+no", QString(), true },
        { "pemo://auth-callback?code=abc&error_code=otp_expired", QString(), true },
        { "pemo://auth-callback?access_token=t&refresh_token=r", QString(), false }, // tokens are not a code
        { "pemo://auth-callback", QString(), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // Latin-1 is enough because every case URL is ASCII.
        const auto parameters = HostedAuthReply::callbackParameters(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(parameters.code, c.code);
        EXPECT_EQ(parameters.carriesError, c.carriesError);
    }
}
