/*
 * Converts a point directive to and from a JSON object and hashes it. jsonObject writes the four
 * required members and passes each optional one through insertIfPresent. fromJSON reads the same
 * member names through PemoRealtimeFormReader. qHash feeds every field to PemoRealtimeHasher in
 * declaration order.
 */
#include "realtime/PemoRealtimePointDirective.h"

#include "realtime/PemoRealtimeFormReader.h"
#include "realtime/PemoRealtimeHasher.h"

JSONValue::Object PemoRealtimePointDirective::jsonObject() const
{
    JSONValue::Object object { { QStringLiteral("displayId"), JSONValue::string(displayId) },
        { QStringLiteral("x"), JSONValue::number(x) }, { QStringLiteral("y"), JSONValue::number(y) },
        { QStringLiteral("label"), JSONValue::string(label) } };
    JSONValue::insertIfPresent(object, QStringLiteral("captureWidth"), captureWidth);
    JSONValue::insertIfPresent(object, QStringLiteral("captureHeight"), captureHeight);
    JSONValue::insertIfPresent(object, QStringLiteral("targetId"), targetId);
    JSONValue::insertIfPresent(object, QStringLiteral("source"), source);
    return object;
}

PemoRealtimePointDirective PemoRealtimePointDirective::fromJSON(
    const JSONValue::Object &object, const QStringList &codingPath)
{
    const PemoRealtimeFormReader reader(object, codingPath);
    // This is aggregate initialization, so the order of these values must follow the order of the
    // struct's fields.
    return {
        reader.string(QStringLiteral("displayId")),
        reader.number(QStringLiteral("x")),
        reader.number(QStringLiteral("y")),
        reader.string(QStringLiteral("label")),
        reader.optionalInteger(QStringLiteral("captureWidth")),
        reader.optionalInteger(QStringLiteral("captureHeight")),
        reader.optionalString(QStringLiteral("targetId")),
        reader.optionalString(QStringLiteral("source")),
    };
}

size_t qHash(const PemoRealtimePointDirective &directive, size_t seed)
{
    // Every field compared by the defaulted operator== is fed here. An absent optional hashes
    // differently from a present one, and an x or y of -0 hashes like 0, which keeps equal
    // directives hashing alike.
    return PemoRealtimeHasher(seed)
        .add(directive.displayId)
        .add(directive.x)
        .add(directive.y)
        .add(directive.label)
        .add(directive.captureWidth)
        .add(directive.captureHeight)
        .add(directive.targetId)
        .add(directive.source)
        .value();
}
