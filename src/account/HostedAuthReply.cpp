/*
 * Turns raw answers of the hosted authentication service into checked values. read sorts a status
 * and body into a JSON object or an AuthError, and hands any non-2xx answer to apiError, which
 * takes the first non-empty text code and message from the keys of both error shapes.
 * callbackParameters merges a callback URL's query and fragment and reports either a code or only
 * that an error is present. trimmedMessage caps every quoted message.
 */
#include "account/HostedAuthReply.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QUrlQuery>

AuthOutcome<QJsonObject> HostedAuthReply::read(int status, const QByteArray &body)
{
    // The body is parsed before the status check so that an error answer's object can reach
    // apiError; an unparsable error body gives an empty object there, and the error then carries
    // only its status.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject object = document.object();
    if (status < 200 || status >= 300) {
        return apiError(status, object);
    }
    // An empty or whitespace-only 2xx body counts as an empty object. This check comes before the
    // parse check because such a body never parses.
    if (body.trimmed().isEmpty()) {
        return QJsonObject();
    }
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        AuthError error;
        error.kind = AuthError::Kind::InvalidResponse;
        return error;
    }
    return object;
}

AuthError HostedAuthReply::apiError(int status, const QJsonObject &body)
{
    AuthError error;
    error.kind = AuthError::Kind::Api;
    error.httpStatus = status;
    // Only texts are taken: a numeric "code" is the HTTP status again, which the reply itself already gives.
    for (const char *key : { "error_code", "code", "error" }) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty()) {
            error.code = value.toString().left(100);
            break;
        }
    }
    for (const char *key : { "msg", "message", "error_description" }) {
        const QJsonValue value = body.value(QLatin1String(key));
        // A whitespace-only message counts as absent, so the next key can still supply one.
        if (value.isString() && !value.toString().trimmed().isEmpty()) {
            error.message = trimmedMessage(value.toString());
            break;
        }
    }
    return error;
}

HostedAuthReply::CallbackParameters HostedAuthReply::callbackParameters(const QUrl &url)
{
    const auto formQuery = [](QString encoded) {
        // QUrlQuery does not read "+" as a space, so it is turned into "%20" first: "a+b" decodes
        // to "a b".
        return QUrlQuery(encoded.replace(u'+', QStringLiteral("%20")));
    };
    QUrlQuery parameters = formQuery(url.query(QUrl::FullyEncoded));
    const QUrlQuery fragment = formQuery(url.fragment(QUrl::FullyEncoded));
    for (const auto &[name, value] : fragment.queryItems(QUrl::FullyDecoded)) {
        // The query wins: a fragment item only fills a name the query lacks, so "?code=A#code=B"
        // gives code A.
        if (!parameters.hasQueryItem(name)) {
            parameters.addQueryItem(name, value);
        }
    }
    const auto parameter = [&](const char *name) {
        return parameters.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    CallbackParameters result;
    // Any of the three error keys being non-empty marks an error and leaves code empty, even when
    // a code is present too.
    result.carriesError = !parameter("error_description").isEmpty() || !parameter("error").isEmpty()
        || !parameter("error_code").isEmpty();
    if (!result.carriesError) {
        result.code = parameter("code");
    }
    return result;
}

QString HostedAuthReply::trimmedMessage(QString text)
{
    text = text.simplified();
    // Example: 350 characters after simplification keep the first 299 plus one closing character,
    // which is 300 in total.
    if (text.size() > maximumMessageLength) {
        text = text.left(maximumMessageLength - 1) + QChar(0x2026);
    }
    return text;
}
