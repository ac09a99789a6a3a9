/*
 * Converts the outcome of a desktop action request to and from the JSON object sent back to the
 * backend. It also hashes the outcome over the five fields that its defaulted operator== compares.
 */
#include "realtime/PemoDesktopActionResultPayload.h"

#include "realtime/PemoRealtimeFormReader.h"
#include "realtime/PemoRealtimeHasher.h"

JSONValue::Object PemoDesktopActionResultPayload::jsonObject() const
{
    // approved and executed are written even when false and are read back as required booleans, so
    // a refused request still states both. result and error are the optional pair.
    JSONValue::Object object { { QStringLiteral("requestId"), JSONValue::string(requestId) },
        { QStringLiteral("approved"), JSONValue::boolean(approved) },
        { QStringLiteral("executed"), JSONValue::boolean(executed) } };
    JSONValue::insertIfPresent(object, QStringLiteral("result"), result);
    JSONValue::insertIfPresent(object, QStringLiteral("error"), error);
    return object;
}

PemoDesktopActionResultPayload PemoDesktopActionResultPayload::fromJSON(
    const JSONValue::Object &object, const QStringList &codingPath)
{
    const PemoRealtimeFormReader reader(object, codingPath);
    // Fields are read in declaration order, as filling the struct by position needs.
    return {
        reader.string(QStringLiteral("requestId")),
        reader.boolean(QStringLiteral("approved")),
        reader.boolean(QStringLiteral("executed")),
        reader.optionalObject(QStringLiteral("result")),
        reader.optionalString(QStringLiteral("error")),
    };
}

size_t qHash(const PemoDesktopActionResultPayload &payload, size_t seed)
{
    return PemoRealtimeHasher(seed)
        .add(payload.requestId)
        .add(payload.approved)
        .add(payload.executed)
        .add(payload.result)
        .add(payload.error)
        .value();
}
