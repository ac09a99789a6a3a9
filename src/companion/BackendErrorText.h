#pragma once

#include <QByteArray>
#include <QString>

// What the backend clients quote from an error reply of the backend: the text shown and logged, never longer
// than the caller's limit.
namespace BackendErrorText {

// The text cut to `limit` characters, with an ellipsis when something was cut.
QString truncated(const QString &text, qsizetype limit);
// A "/chat" error body: its lines (split at LF, CR or CRLF, empty ones dropped) joined by line feeds, cut to
// `limit` characters.
QString chatErrorBody(const QByteArray &body, qsizetype limit);
// A "/tts" error body as UTF-8 text ("Unknown error" when it is not UTF-8), cut to `limit` characters.
QString speechErrorBody(const QByteArray &body, qsizetype limit);

} // namespace BackendErrorText
