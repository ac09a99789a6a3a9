#include "voice/TranscriptionReply.h"

#include "voice/BuddyTranscriptionError.h"
#include "voice/ServerErrorText.h"

#include <QJsonDocument>
#include <QJsonObject>

QString TranscriptionReply::tooLargeText(qint64 limit)
{
    return QStringLiteral("The transcription service sent a reply larger than %1 KB; it was not read.")
        .arg(limit / 1024);
}

QString TranscriptionReply::tokenFrom(int status, const QByteArray &body)
{
    if (status < 200 || status > 299) {
        const QString text = ServerErrorText::strictUtf8(body).value_or(QStringLiteral("unknown"));
        const QString message = QStringLiteral("Failed to fetch AssemblyAI token (HTTP %1): %2")
                                    .arg(status)
                                    .arg(ServerErrorText::truncated(text));
        if (status < 100) {
            throw BuddyTranscriptionError(message);
        }
        throw BuddyTranscriptionError(message, VoiceInputNotice::serviceRefused(status));
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue token = document.isObject() ? document.object().value(QStringLiteral("token")) : QJsonValue();
    if (!token.isString()) {
        throw BuddyTranscriptionError(QStringLiteral("Invalid token response from proxy."));
    }
    return token.toString();
}

QString TranscriptionReply::transcriptFrom(int status, const QByteArray &body)
{
    if (status < 200 || status > 299) {
        const QString message = QStringLiteral("OpenAI transcription failed: ")
            + ServerErrorText::truncated(ServerErrorText::strictUtf8(body).value_or(QStringLiteral("Unknown error")));
        // The service's answer to a key it does not take (missing, mistyped or revoked).
        if (status == 401 || status == 403) {
            throw BuddyTranscriptionError(message, VoiceInputNotice::uploadKeyRefused());
        }
        throw BuddyTranscriptionError(message);
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()
        && document.object().value(QStringLiteral("text")).isString()) {
        return document.object().value(QStringLiteral("text")).toString().trimmed();
    }
    const QString plain = ServerErrorText::strictUtf8(body).value_or(QString()).trimmed();
    if (plain.isEmpty()) {
        throw BuddyTranscriptionError(QStringLiteral("OpenAI transcription returned an empty transcript."));
    }
    return plain;
}
