/*
 * Speaks the streaming transcription service's side of the conversation. It builds the socket
 * address with the audio format, optional keyterms and token, produces compact JSON control
 * messages, and decodes each inbound text into an InboundMessage. Decoding is strict about types
 * but lenient about presence: absent or null members keep their defaults, wrong-typed ones throw
 * the shared decoding failure, and an unrecognised type string yields the ignored kind rather than
 * an error.
 */
#include "voice/AssemblyAIStreamingProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace AssemblyAIStreamingProtocol {

namespace {

BuddyTranscriptionError decodingFailure()
{
    return BuddyTranscriptionError(QStringLiteral("AssemblyAI sent a message that could not be read."));
}

// A member that is absent or null counts as absent; any other type than the expected one fails the decoding.
std::optional<QJsonValue> optionalMember(const QJsonObject &object, const QString &name, QJsonValue::Type type)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // A number where a string is expected, for example, throws rather than being converted.
    if (value.type() != type) {
        throw decodingFailure();
    }
    return value;
}

// The largest magnitude a JSON number carries exactly in any implementation; a turn number beyond it cannot name
// a turn reliably, and refusing it keeps every later conversion and increment far from the limits of qint64.
constexpr double maximumExactJsonInteger = 9007199254740991.0; // 2^53 - 1

QString percentEncoded(const QString &value)
{
    // Every reserved character is encoded, so the brackets, quotes and commas of the keyterms
    // JSON, or characters of the token, cannot break the query at & or =.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QByteArray controlMessage(const QString &type)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("type"), type } }).toJson(QJsonDocument::Compact);
}

} // namespace

QUrl makeStreamingWebSocketURL(
    const QUrl &endpoint, const std::optional<QString> &temporaryToken, const QStringList &keyterms)
{
    // A relative or host-less endpoint is refused before any query is built.
    if (!endpoint.isValid() || endpoint.host().isEmpty()) {
        throw BuddyTranscriptionError(QStringLiteral("AssemblyAI websocket URL is invalid."));
    }
    QStringList items { QStringLiteral("sample_rate=16000"), QStringLiteral("encoding=pcm_s16le"),
        QStringLiteral("format_turns=true"), QStringLiteral("speech_model=u3-rt-pro") };
    QJsonArray terms;
    // Blank terms are dropped: keyterms {" alpha ", " "} become ["alpha"], and a list that is all
    // blank adds no keyterms_prompt item at all.
    for (const QString &term : keyterms) {
        const QString trimmed = term.trimmed();
        if (!trimmed.isEmpty()) {
            terms.append(trimmed);
        }
    }
    if (!terms.isEmpty()) {
        items.append(QStringLiteral("keyterms_prompt=")
            + percentEncoded(QString::fromUtf8(QJsonDocument(terms).toJson(QJsonDocument::Compact))));
    }
    if (temporaryToken) {
        items.append(QStringLiteral("token=") + percentEncoded(*temporaryToken));
    }
    QUrl url = endpoint;
    // The path is replaced rather than appended, so any path on the configured endpoint is
    // discarded; the fragment is cleared as well.
    url.setPath(QStringLiteral("/v3/ws"));
    // The items are already percent-encoded, so the joined text is set as it stands, parsed
    // strictly.
    url.setQuery(items.join(u'&'), QUrl::StrictMode);
    url.setFragment(QString());
    if (!url.isValid()) {
        throw BuddyTranscriptionError(QStringLiteral("AssemblyAI websocket URL could not be created."));
    }
    return url;
}

QByteArray forceEndpointMessage()
{
    return controlMessage(QStringLiteral("ForceEndpoint"));
}

QByteArray terminateMessage()
{
    return controlMessage(QStringLiteral("Terminate"));
}

InboundMessage decodeInboundMessage(const QByteArray &utf8)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw decodingFailure();
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString()) {
        throw decodingFailure();
    }
    // The type is compared lower-cased, so "Turn" and "TURN" both decode as turn; any other type
    // returns the ignored kind with default fields.
    const QString kind = type.toString().toLower();
    InboundMessage message;
    if (kind == QStringLiteral("begin")) {
        message.kind = InboundMessage::Kind::begin;
    } else if (kind == QStringLiteral("termination")) {
        message.kind = InboundMessage::Kind::termination;
    } else if (kind == QStringLiteral("turn")) {
        message.kind = InboundMessage::Kind::turn;
        if (const auto transcript = optionalMember(object, QStringLiteral("transcript"), QJsonValue::String)) {
            message.transcript = transcript->toString().trimmed();
        }
        if (const auto order = optionalMember(object, QStringLiteral("turn_order"), QJsonValue::Double)) {
            const double value = order->toDouble();
            // Only whole numbers within 2^53-1 pass: 3.0 becomes turn 3, while 3.5, NaN or 1e300
            // throw the decoding failure.
            if (!std::isfinite(value) || std::trunc(value) != value || std::abs(value) > maximumExactJsonInteger) {
                throw decodingFailure();
            }
            message.turnOrder = qint64(value);
        }
        if (const auto end = optionalMember(object, QStringLiteral("end_of_turn"), QJsonValue::Bool)) {
            message.endOfTurn = end->toBool();
        }
        if (const auto formatted = optionalMember(object, QStringLiteral("turn_is_formatted"), QJsonValue::Bool)) {
            message.turnIsFormatted = formatted->toBool();
        }
    } else if (kind == QStringLiteral("error")) {
        message.kind = InboundMessage::Kind::error;
        const auto error = optionalMember(object, QStringLiteral("error"), QJsonValue::String);
        const auto text = optionalMember(object, QStringLiteral("message"), QJsonValue::String);
        // The "error" member wins over "message"; with neither present, a fixed generic text is
        // used, so errorText is never empty for an error message.
        message.errorText = error ? error->toString()
            : text                ? text->toString()
                                  : QStringLiteral("AssemblyAI returned an error.");
    }
    return message;
}

} // namespace AssemblyAIStreamingProtocol
