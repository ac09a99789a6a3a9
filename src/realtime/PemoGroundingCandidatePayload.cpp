/*
 * Converts a grounding candidate to and from its JSON object and hashes it. jsonObject writes the
 * required members, with the enumerations as their raw text and rect and anchor as nested objects,
 * then passes the three optional members to insertIfPresent. fromJSON reads every member through
 * one PemoRealtimeFormReader, so a missing or mistyped member throws PemoRealtimeDecodingError
 * with its path and no candidate is made. Rect and anchor are read by their own fromJSON under the
 * paths "rect" and "anchor".
 */
#include "realtime/PemoGroundingCandidatePayload.h"

#include "realtime/PemoRealtimeFormReader.h"
#include "realtime/PemoRealtimeHasher.h"

JSONValue::Object PemoGroundingCandidatePayload::jsonObject() const
{
    JSONValue::Array aliasValues;
    aliasValues.reserve(std::size_t(aliases.size()));
    for (const QString &alias : aliases) {
        aliasValues.push_back(JSONValue::string(alias));
    }
    // Each key here is the name fromJSON reads back, so renaming a key means renaming it in both
    // places.
    JSONValue::Object object { { QStringLiteral("targetId"), JSONValue::string(targetId) },
        { QStringLiteral("displayId"), JSONValue::string(displayId) },
        { QStringLiteral("source"), JSONValue::string(rawValue(source)) },
        { QStringLiteral("role"), JSONValue::string(rawValue(role)) },
        { QStringLiteral("label"), JSONValue::string(label) },
        { QStringLiteral("aliases"), JSONValue::array(std::move(aliasValues)) },
        { QStringLiteral("isInteractive"), JSONValue::boolean(isInteractive) },
        { QStringLiteral("rect"), JSONValue::object(rect.jsonObject()) },
        { QStringLiteral("anchor"), JSONValue::object(anchor.jsonObject()) },
        { QStringLiteral("confidence"), JSONValue::number(confidence) },
        { QStringLiteral("prominenceScore"), JSONValue::number(prominenceScore) } };
    JSONValue::insertIfPresent(object, QStringLiteral("isEnabled"), isEnabled);
    JSONValue::insertIfPresent(object, QStringLiteral("appName"), appName);
    JSONValue::insertIfPresent(object, QStringLiteral("windowTitle"), windowTitle);
    return object;
}

PemoGroundingCandidatePayload PemoGroundingCandidatePayload::fromJSON(
    const JSONValue::Object &object, const QStringList &codingPath)
{
    const PemoRealtimeFormReader reader(object, codingPath);
    // This is aggregate initialization, so the values must follow the struct's field order:
    // isEnabled sits between isInteractive and rect, and moving a field in the header means moving
    // its read here.
    return {
        reader.string(QStringLiteral("targetId")),
        reader.string(QStringLiteral("displayId")),
        reader.enumeration<PemoGroundingSource>(QStringLiteral("source")),
        reader.enumeration<PemoGroundingRole>(QStringLiteral("role")),
        reader.string(QStringLiteral("label")),
        reader.stringList(QStringLiteral("aliases")),
        reader.boolean(QStringLiteral("isInteractive")),
        reader.optionalBoolean(QStringLiteral("isEnabled")),
        PemoPixelRect::fromJSON(reader.object(QStringLiteral("rect")), reader.pathTo(QStringLiteral("rect"))),
        PemoPixelPoint::fromJSON(reader.object(QStringLiteral("anchor")), reader.pathTo(QStringLiteral("anchor"))),
        reader.number(QStringLiteral("confidence")),
        reader.number(QStringLiteral("prominenceScore")),
        reader.optionalString(QStringLiteral("appName")),
        reader.optionalString(QStringLiteral("windowTitle")),
    };
}

size_t qHash(const PemoGroundingCandidatePayload &candidate, size_t seed)
{
    // Feeds in every field that the defaulted operator== compares, so equal candidates hash alike;
    // rect and anchor are hashed with the same seed and mixed in through addHash.
    return PemoRealtimeHasher(seed)
        .add(candidate.targetId)
        .add(candidate.displayId)
        .add(candidate.source)
        .add(candidate.role)
        .add(candidate.label)
        .add(candidate.aliases)
        .add(candidate.isInteractive)
        .add(candidate.isEnabled)
        .addHash(qHash(candidate.rect, seed))
        .addHash(qHash(candidate.anchor, seed))
        .add(candidate.confidence)
        .add(candidate.prominenceScore)
        .add(candidate.appName)
        .add(candidate.windowTitle)
        .value();
}
