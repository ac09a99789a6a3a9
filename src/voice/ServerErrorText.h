#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace ServerErrorText {

// Longest stretch of a server's own text that goes into an error message or a log line.
inline constexpr qsizetype maximumLength = 300;

// The text cut to maximumLength characters, with an ellipsis when something was cut.
inline QString truncated(const QString &text)
{
    if (text.size() <= maximumLength) {
        return text;
    }
    return text.left(maximumLength) + QStringLiteral("…");
}

// The bytes as UTF-8 text; none when they are not valid UTF-8.
inline std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace ServerErrorText
