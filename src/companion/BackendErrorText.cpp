/*
 * Turns a backend error body into text to quote. Chat bodies are split into lines with the
 * event-stream reader and rejoined with line feeds, speech bodies are decoded as strict UTF-8, and
 * both are cut by truncated.
 */
#include "companion/BackendErrorText.h"

#include "companion/ServerSentEventsReader.h"

#include <QStringDecoder>

QString BackendErrorText::truncated(const QString &text, qsizetype limit)
{
    if (text.size() <= limit) {
        return text;
    }
    // With "abcd" and a limit of 3 the result is "abc…", so the ellipsis is added after the limit.
    return text.left(limit) + QStringLiteral("…");
}

QString BackendErrorText::chatErrorBody(const QByteArray &body, qsizetype limit)
{
    QByteArray joined;
    ServerSentEventsReader reader(body.size() + 1);
    const auto append = [&joined](QByteArrayView line) {
        if (!joined.isEmpty()) {
            joined.append('\n');
        }
        joined.append(line);
        return true;
    };
    reader.feed(body, append);
    reader.finish(append);
    return truncated(QString::fromUtf8(joined), limit);
}

QString BackendErrorText::speechErrorBody(const QByteArray &body, qsizetype limit)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    // A body that is not valid UTF-8 yields the fixed text rather than a partly decoded one.
    if (decoder.hasError()) {
        return QStringLiteral("Unknown error");
    }
    return truncated(text, limit);
}
