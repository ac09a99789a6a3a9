/*
 * Converts a desktop action's arguments to and from the wire's JSON object, and hashes them.
 * jsonObject and fromJSON mirror each other. jsonObject writes actionType as its raw text, writes
 * description directly and passes every other field through insertIfPresent. fromJSON reads the
 * same keys and requires only actionType and description. qHash covers the fields that the
 * defaulted operator== compares.
 */
#include "realtime/PemoDesktopActionPayload.h"

#include "realtime/PemoRealtimeFormReader.h"
#include "realtime/PemoRealtimeHasher.h"

JSONValue::Object PemoDesktopActionPayload::jsonObject() const
{
    // actionType and description are written directly because fromJSON reads both as required. The
    // raw text comes from PemoDesktopActionType's RawValues table, which the enumeration reader
    // uses to map it back.
    JSONValue::Object object { { QStringLiteral("actionType"), JSONValue::string(rawValue(actionType)) },
        { QStringLiteral("description"), JSONValue::string(description) } };
    JSONValue::insertIfPresent(object, QStringLiteral("displayId"), displayId);
    JSONValue::insertIfPresent(object, QStringLiteral("x"), x);
    JSONValue::insertIfPresent(object, QStringLiteral("y"), y);
    JSONValue::insertIfPresent(object, QStringLiteral("captureWidth"), captureWidth);
    JSONValue::insertIfPresent(object, QStringLiteral("captureHeight"), captureHeight);
    JSONValue::insertIfPresent(object, QStringLiteral("text"), text);
    JSONValue::insertIfPresent(object, QStringLiteral("key"), key);
    JSONValue::insertIfPresent(object, QStringLiteral("scrollDeltaY"), scrollDeltaY);
    JSONValue::insertIfPresent(object, QStringLiteral("appName"), appName);
    JSONValue::insertIfPresent(object, QStringLiteral("bundleId"), bundleId);
    JSONValue::insertIfPresent(object, QStringLiteral("reason"), reason);
    return object;
}

PemoDesktopActionPayload PemoDesktopActionPayload::fromJSON(
    const JSONValue::Object &object, const QStringList &codingPath)
{
    // Nested decoders extend the coding path: PemoDesktopActionRequest passes its reader's path to
    // "payload" here.
    const PemoRealtimeFormReader reader(object, codingPath);
    // The struct is filled by position, so the reads must stay in its declaration order. A new
    // field goes in at the same place here, in jsonObject and in qHash.
    return {
        reader.enumeration<PemoDesktopActionType>(QStringLiteral("actionType")),
        reader.optionalString(QStringLiteral("displayId")),
        reader.optionalNumber(QStringLiteral("x")),
        reader.optionalNumber(QStringLiteral("y")),
        reader.optionalInteger(QStringLiteral("captureWidth")),
        reader.optionalInteger(QStringLiteral("captureHeight")),
        reader.optionalString(QStringLiteral("text")),
        reader.optionalString(QStringLiteral("key")),
        reader.optionalNumber(QStringLiteral("scrollDeltaY")),
        reader.optionalString(QStringLiteral("appName")),
        reader.optionalString(QStringLiteral("bundleId")),
        reader.string(QStringLiteral("description")),
        reader.optionalString(QStringLiteral("reason")),
    };
}

// The hasher takes all thirteen fields in declaration order, so payloads that compare equal also
// hash equally, as a QHash key needs.
size_t qHash(const PemoDesktopActionPayload &payload, size_t seed)
{
    return PemoRealtimeHasher(seed)
        .add(payload.actionType)
        .add(payload.displayId)
        .add(payload.x)
        .add(payload.y)
        .add(payload.captureWidth)
        .add(payload.captureHeight)
        .add(payload.text)
        .add(payload.key)
        .add(payload.scrollDeltaY)
        .add(payload.appName)
        .add(payload.bundleId)
        .add(payload.description)
        .add(payload.reason)
        .value();
}
