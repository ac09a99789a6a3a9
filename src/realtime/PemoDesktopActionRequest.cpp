/*
 * Converts a desktop action request to and from its JSON object, and hashes it. The nested payload
 * is handed to PemoDesktopActionPayload's own jsonObject, fromJSON and qHash. Each function
 * handles the same six fields in the struct's order.
 */
#include "realtime/PemoDesktopActionRequest.h"

#include "realtime/PemoRealtimeFormReader.h"
#include "realtime/PemoRealtimeHasher.h"

JSONValue::Object PemoDesktopActionRequest::jsonObject() const
{
    // requiresApproval is written even when false, because fromJSON reads it with the required
    // boolean reader; only reason may be left out.
    JSONValue::Object object { { QStringLiteral("id"), JSONValue::string(id) },
        { QStringLiteral("actionType"), JSONValue::string(rawValue(actionType)) },
        { QStringLiteral("riskLevel"), JSONValue::string(rawValue(riskLevel)) },
        { QStringLiteral("requiresApproval"), JSONValue::boolean(requiresApproval) },
        { QStringLiteral("payload"), JSONValue::object(payload.jsonObject()) } };
    JSONValue::insertIfPresent(object, QStringLiteral("reason"), reason);
    return object;
}

PemoDesktopActionRequest PemoDesktopActionRequest::fromJSON(
    const JSONValue::Object &object, const QStringList &codingPath)
{
    const PemoRealtimeFormReader reader(object, codingPath);
    return {
        reader.string(QStringLiteral("id")),
        reader.enumeration<PemoDesktopActionType>(QStringLiteral("actionType")),
        reader.enumeration<PemoDesktopActionRisk>(QStringLiteral("riskLevel")),
        reader.boolean(QStringLiteral("requiresApproval")),
        PemoDesktopActionPayload::fromJSON(
            reader.object(QStringLiteral("payload")), reader.pathTo(QStringLiteral("payload"))),
        reader.optionalString(QStringLiteral("reason")),
    };
}

size_t qHash(const PemoDesktopActionRequest &request, size_t seed)
{
    // The payload's hash is computed with the same seed and folded in whole, so requests that
    // compare equal hash equally.
    return PemoRealtimeHasher(seed)
        .add(request.id)
        .add(request.actionType)
        .add(request.riskLevel)
        .add(request.requiresApproval)
        .addHash(qHash(request.payload, seed))
        .add(request.reason)
        .value();
}
