#pragma once

#include <QByteArray>
#include <QString>

// The answers the transcription back ends give to a request read whole: the backend's "/transcribe-token" and the
// upload transcription service. Both throw BuddyTranscriptionError with the user-facing message.
namespace TranscriptionReply {

// Largest body read; a larger reply is aborted and reported with tooLargeText().
inline constexpr qint64 maximumTokenReplyBytes = 64 * 1024;
inline constexpr qint64 maximumTranscriptReplyBytes = 1024 * 1024;

QString tooLargeText(qint64 limit);

// The token of a 2xx JSON reply {"token": "..."}.
QString tokenFrom(int status, const QByteArray &body);
// The trimmed transcript of a 2xx reply: the "text" of a JSON object, or the body as plain text.
QString transcriptFrom(int status, const QByteArray &body);

} // namespace TranscriptionReply
