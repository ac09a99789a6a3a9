#pragma once

#include "account/AuthSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// What the hosted authentication service sends back, read without trusting it: the JSON body of an answer, its
// two error shapes, and the parameters it puts into a browser callback URL. Quoted texts are trimmed to a sane
// length; sessions are read by AuthSession::fromServiceReply, which range-checks their numbers.
class HostedAuthReply
{
public:
    static constexpr qsizetype maximumMessageLength = 300;

    // The body of an answer with HTTP `status`: on 2xx its JSON object (an empty body gives an empty object, a body
    // that is not an object an invalid response), otherwise the service's error.
    static AuthOutcome<QJsonObject> read(int status, const QByteArray &body);

    // An error answer in either shape: {"code": 400, "error_code": "...", "msg": "..."} or the OAuth
    // {"error": "...", "error_description": "..."} (newer API versions: {"code": "...", "message": "..."}).
    static AuthError apiError(int status, const QJsonObject &body);

    // The parameters of a callback URL, from its query and then its fragment (form-encoded, "+" is a space). Any
    // web page can open such a link, so the texts of an error in it are not taken: only that there is one.
    struct CallbackParameters {
        QString code;
        bool carriesError = false; // an error instead of a code
    };
    static CallbackParameters callbackParameters(const QUrl &url);

    // `text` on one line, cut to maximumMessageLength characters.
    static QString trimmedMessage(QString text);
};
