/*
 * Turns one decoded envelope into a typed message. interpret switches on the envelope's type
 * string and reads members through small helpers that accept alias names and treat a member
 * without a value of the wanted kind as absent. Whenever a required member is missing, kind stays
 * ignored, so bad content is dropped instead of ending the session. Point directives and action
 * requests are read from a nested object when there is one, else from the envelope's own fields.
 * Audio chunks go through a strict base64 decoder built on a compile-time lookup table.
 */
#include "realtime/PemoRealtimeInboundMessage.h"

#include <array>

namespace {

// The first of `names` that holds text.
std::optional<QString> textMember(const JSONValue::Object &object, std::initializer_list<QLatin1StringView> names)
{
    // Names are tried in the order given, so with { "transcript", "text" } a text transcript wins
    // over text. A name whose member yields no string is skipped like a missing one.
    for (const QLatin1StringView name : names) {
        if (std::optional<QString> value = object.value(name).stringValue()) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<double> number(const JSONValue::Object &object, QLatin1StringView name)
{
    return object.value(name).numberValue();
}

std::optional<qint64> integer(const JSONValue::Object &object, QLatin1StringView name)
{
    return object.value(name).integerValue();
}

// The member when it is an object, else the object itself.
const JSONValue::Object &memberObjectOr(const JSONValue::Object &object, QLatin1StringView name)
{
    const auto it = object.constFind(name);
    if (it != object.cend()) {
        // A member that exists but is not an object also falls back to the outer object, so both
        // the nested and the flat form of a message are accepted.
        if (const JSONValue::Object *members = it->objectMembers()) {
            return *members;
        }
    }
    return object;
}

PemoRealtimeInboundMessage textMessage(PemoRealtimeInboundMessage::Kind kind, std::optional<QString> value)
{
    PemoRealtimeInboundMessage message;
    // Missing or empty text leaves the message ignored; for example, a delta of "" produces no
    // assistantTextDelta at all.
    if (value && !value->isEmpty()) {
        message.kind = kind;
        message.text = std::move(*value);
    }
    return message;
}

// Maps each ASCII code of the standard base64 alphabet to its 6-bit value, and every other code,
// '=' among them, to -1. Being constexpr, the table can be built at compile time.
constexpr std::array<qint8, 128> base64Values()
{
    std::array<qint8, 128> values {};
    for (auto &value : values) {
        value = -1;
    }
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int index = 0; index < 64; ++index) {
        values[std::size_t(alphabet[index])] = qint8(index);
    }
    return values;
}

} // namespace

PemoRealtimeInboundMessage PemoRealtimeInboundMessage::interpret(const PemoRealtimeEnvelope &envelope)
{
    using namespace Qt::StringLiterals;
    const QString &type = envelope.type;
    const JSONValue::Object &fields = envelope.fields;
    PemoRealtimeInboundMessage message;
    // Both "ready" and "assistant.audio_done" carry no members, so their kind is set without
    // reading anything.
    if (type == "ready"_L1) {
        message.kind = Kind::ready;
    } else if (type == "assistant.user_transcript"_L1) {
        message = textMessage(Kind::userTranscript, textMember(fields, { "transcript"_L1, "text"_L1 }));
    } else if (type == "assistant.text_delta"_L1) {
        message = textMessage(Kind::assistantTextDelta, textMember(fields, { "delta"_L1 }));
    } else if (type == "assistant.text_done"_L1) {
        message = textMessage(Kind::assistantTextDone, textMember(fields, { "text"_L1, "finalText"_L1 }));
    } else if (type == "assistant.audio_delta"_L1) {
        // The chunk is read from "chunkBase64", else from "audioBase64". Text that is not strict
        // base64, or that decodes to no bytes, leaves the message ignored.
        if (const std::optional<QString> chunk = textMember(fields, { "chunkBase64"_L1, "audioBase64"_L1 })) {
            std::optional<QByteArray> audio = decodeStrictBase64(*chunk);
            if (audio && !audio->isEmpty()) {
                message.kind = Kind::assistantAudioChunk;
                message.audio = std::move(*audio);
            }
        }
    } else if (type == "assistant.audio_done"_L1) {
        message.kind = Kind::assistantAudioDone;
    } else if (type == "assistant.error"_L1) {
        message = textMessage(Kind::assistantError, textMember(fields, { "message"_L1 }));
    } else if (type == "desktop.point"_L1) {
        // The assignment is the condition: kind is set only when parsing produced a value, and
        // otherwise the optional stays empty.
        if ((message.pointDirective = parsePointDirective(fields))) {
            message.kind = Kind::pointDirective;
        }
    } else if (type == "desktop.action_request"_L1) {
        if ((message.desktopActionRequest = parseDesktopActionRequest(fields))) {
            message.kind = Kind::desktopActionRequest;
        }
    }
    return message;
}

std::optional<PemoRealtimePointDirective> PemoRealtimeInboundMessage::parsePointDirective(
    const JSONValue::Object &fields)
{
    using namespace Qt::StringLiterals;
    const JSONValue::Object &point = memberObjectOr(fields, "point"_L1);
    std::optional<QString> displayId = textMember(point, { "displayId"_L1 });
    const std::optional<double> x = number(point, "x"_L1);
    const std::optional<double> y = number(point, "y"_L1);
    std::optional<QString> label = textMember(point, { "label"_L1 });
    // The four required members must all be present; captureWidth, captureHeight, targetId and
    // source stay optional and are passed on as they are.
    if (!displayId || !x || !y || !label) {
        return std::nullopt;
    }
    return PemoRealtimePointDirective { std::move(*displayId), *x, *y, std::move(*label),
        integer(point, "captureWidth"_L1), integer(point, "captureHeight"_L1), textMember(point, { "targetId"_L1 }),
        textMember(point, { "source"_L1 }) };
}

std::optional<PemoDesktopActionRequest> PemoRealtimeInboundMessage::parseDesktopActionRequest(
    const JSONValue::Object &fields)
{
    using namespace Qt::StringLiterals;
    const JSONValue::Object &request = memberObjectOr(fields, "request"_L1);
    const JSONValue::Object &payload = memberObjectOr(request, "payload"_L1);

    // The id comes from "id", else from "requestId"; "payload" members are read from the nested
    // payload object, or from the request itself when there is none.
    std::optional<QString> id = textMember(request, { "id"_L1, "requestId"_L1 });
    const std::optional<QString> actionTypeText = textMember(request, { "actionType"_L1 });
    const std::optional<QString> riskText = textMember(request, { "riskLevel"_L1 });
    if (!id || !actionTypeText || !riskText) {
        return std::nullopt;
    }
    // The action type and the risk must each name a known raw value; an unknown one rejects the
    // whole request instead of guessing.
    const std::optional<PemoDesktopActionType> actionType = fromRawValue<PemoDesktopActionType>(*actionTypeText);
    const std::optional<PemoDesktopActionRisk> risk = fromRawValue<PemoDesktopActionRisk>(*riskText);
    if (!actionType || !risk) {
        return std::nullopt;
    }
    // The message may ask for more caution than its risk class, never for less.
    const bool requiresApproval
        = riskRequiresApproval(*risk) || request.value("requiresApproval"_L1).boolValue().value_or(false);

    PemoDesktopActionPayload arguments;
    arguments.actionType = *actionType;
    arguments.displayId = textMember(payload, { "displayId"_L1 });
    arguments.x = number(payload, "x"_L1);
    arguments.y = number(payload, "y"_L1);
    arguments.captureWidth = integer(payload, "captureWidth"_L1);
    arguments.captureHeight = integer(payload, "captureHeight"_L1);
    arguments.text = textMember(payload, { "text"_L1 });
    arguments.key = textMember(payload, { "key"_L1 });
    arguments.scrollDeltaY = number(payload, "scrollDeltaY"_L1);
    arguments.appName = textMember(payload, { "appName"_L1 });
    arguments.bundleId = textMember(payload, { "bundleId"_L1 });
    // The description alone gets a default, an empty string; every other payload member stays
    // optional.
    arguments.description = textMember(payload, { "description"_L1 }).value_or(QString());
    arguments.reason = textMember(payload, { "reason"_L1 });
    // The two reasons fall back in opposite directions: the payload copy prefers the payload's own
    // reason, and the request copy prefers the request's. Both are therefore set when either
    // source has one. For example, a "reason" only in the payload fills both.
    if (!arguments.reason) {
        arguments.reason = textMember(request, { "reason"_L1 });
    }
    std::optional<QString> reason = textMember(request, { "reason"_L1 });
    if (!reason) {
        reason = arguments.reason;
    }
    return PemoDesktopActionRequest { std::move(*id), *actionType, *risk, requiresApproval, std::move(arguments),
        std::move(reason) };
}

std::optional<QByteArray> PemoRealtimeInboundMessage::decodeStrictBase64(QStringView text)
{
    // A static constexpr table is built once and shared by every call.
    static constexpr std::array<qint8, 128> values = base64Values();
    const qsizetype length = text.size();
    // Every four characters carry three bytes, so any other length is rejected; an empty text
    // decodes to an empty array.
    if (length % 4 != 0) {
        return std::nullopt;
    }
    if (length == 0) {
        return QByteArray();
    }
    const char16_t *units = text.utf16();
    // Only one or two trailing '=' count as padding. For example, eight characters ending in one
    // '=' give 8 / 4 * 3 - 1 = 5 bytes.
    const qsizetype padding = units[length - 1] != u'=' ? 0 : units[length - 2] != u'=' ? 1 : 2;
    QByteArray bytes(length / 4 * 3 - padding, Qt::Uninitialized);
    char *out = bytes.data();
    // Units at 128 or above are outside the table and read as -1. So does '=', which means padding
    // anywhere but the end is rejected.
    const auto value = [&](qsizetype index) -> int {
        const char16_t unit = units[index];
        return unit < 128 ? values[unit] : -1;
    };
    // The last group is decoded separately when it is padded, because it writes fewer than three
    // bytes.
    const qsizetype fullGroups = padding ? length / 4 - 1 : length / 4;
    for (qsizetype group = 0; group < fullGroups; ++group) {
        const qsizetype index = group * 4;
        const int a = value(index);
        const int b = value(index + 1);
        const int c = value(index + 2);
        const int d = value(index + 3);
        // The OR of the four values is negative exactly when one of them is -1.
        if ((a | b | c | d) < 0) {
            return std::nullopt;
        }
        // Four 6-bit values form a 24-bit group, which is written out as three bytes, most
        // significant first.
        const quint32 triple = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *out++ = char(triple >> 16);
        *out++ = char(triple >> 8);
        *out++ = char(triple);
    }
    if (padding) {
        const qsizetype index = length - 4;
        const int a = value(index);
        const int b = value(index + 1);
        // With two '=' the third character is padding, so it counts as 0 and only the top byte is
        // written. With one '=' it is a real character, and two bytes are written.
        const int c = padding == 1 ? value(index + 2) : 0;
        if ((a | b | c) < 0) {
            return std::nullopt;
        }
        const quint32 triple = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        *out++ = char(triple >> 16);
        if (padding == 1) {
            *out++ = char(triple >> 8);
        }
    }
    return bytes;
}
