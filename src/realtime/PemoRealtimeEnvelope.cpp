/*
 * Parses one inbound message and checks, in order, that it is JSON, that it is an object and that
 * its "type" is text. It throws with an empty path at the first check that fails.
 */
#include "realtime/PemoRealtimeEnvelope.h"

#include "realtime/PemoRealtimeDecodingError.h"

PemoRealtimeEnvelope PemoRealtimeEnvelope::decode(QByteArrayView json)
{
    using Kind = PemoRealtimeDecodingError::Kind;
    JSONValue::ParseError error;
    const std::optional<JSONValue> document = JSONValue::parse(json, &error);
    if (!document) {
        throw PemoRealtimeDecodingError(Kind::dataCorrupted, {},
            QStringLiteral("The given data was not valid JSON: %1 at byte %2.")
                .arg(error.description)
                .arg(error.offset));
    }
    const JSONValue::Object *members = document->objectMembers();
    if (!members) {
        throw PemoRealtimeDecodingError(
            Kind::typeMismatch, {}, QStringLiteral("Expected to decode a JSON object but found another kind instead."));
    }
    // A missing "type" and a "type" of another kind both end in the same error.
    std::optional<QString> type = members->value(QStringLiteral("type")).stringValue();
    if (!type) {
        throw PemoRealtimeDecodingError(Kind::dataCorrupted, {}, missingTypeFieldDescription);
    }
    return { std::move(*type), *members };
}
