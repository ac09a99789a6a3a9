/*
 * Checks how inbound realtime messages are read: each input is JSON text that
 * PemoRealtimeEnvelope::decode turns into an envelope, which PemoRealtimeInboundMessage::interpret
 * then maps to a kind plus its text, audio, point directive or desktop action request. The cases
 * cover text members and their fallbacks, strict standard base64 audio, point directives taken
 * from a nested object or the message itself, and action requests with id aliases, flat or nested
 * payloads and approval derived from risk. A message whose members don't fit comes out as
 * Kind::ignored with its optional results unset. It does not raise an error.
 */
#include "realtime/PemoRealtimeInboundMessage.h"

#include <gtest/gtest.h>

using Kind = PemoRealtimeInboundMessage::Kind;

namespace {

// Both steps always run. Decode throws on text that is not an object with a string "type" (see the
// models test), so every input here is well-formed and only the interpretation varies.
PemoRealtimeInboundMessage interpret(const QByteArray &json)
{
    return PemoRealtimeInboundMessage::interpret(PemoRealtimeEnvelope::decode(json));
}

// Wraps bare members, such as "\"id\":\"r\"", into {"type":"desktop.action_request","id":"r"} and
// keeps only the parsed request, so a rejected request reads as std::nullopt.
std::optional<PemoDesktopActionRequest> request(const QByteArray &members)
{
    return interpret("{\"type\":\"desktop.action_request\"," + members + "}").desktopActionRequest;
}

} // namespace

TEST(PemoRealtimeInboundMessageTest, TextMessagesReadTheirMemberOrItsFallbackAndMustNotBeEmpty)
{
    // The text field is an empty QString for kinds that carry no text, and for ignored messages.
    struct Case {
        QByteArray json;
        Kind kind;
        QString text;
    };
    // The primary member is used only when it is a string: a number or null falls back to the
    // second member ("text" for transcripts, "finalText" for text_done), but an empty string is
    // taken and then ignored. Deltas have no fallback, errors need a string message, types match
    // exactly (case and trailing space count), unknown types are ignored, and extra members never
    // block a known type.
    const Case cases[] = {
        { "{\"type\":\"assistant.user_transcript\",\"transcript\":\"open mail\",\"text\":\"other\"}",
            Kind::userTranscript, QStringLiteral("open mail") },
        { "{\"type\":\"assistant.user_transcript\",\"transcript\":12,\"text\":\"fallback\"}", Kind::userTranscript,
            QStringLiteral("fallback") },
        { "{\"type\":\"assistant.user_transcript\",\"transcript\":null,\"text\":\"fallback\"}", Kind::userTranscript,
            QStringLiteral("fallback") },
        // Present and empty wins over the fallback, and fires nothing.
        { "{\"type\":\"assistant.user_transcript\",\"transcript\":\"\",\"text\":\"fallback\"}", Kind::ignored, {} },
        { "{\"type\":\"assistant.text_delta\",\"delta\":\" spaced \"}", Kind::assistantTextDelta,
            QStringLiteral(" spaced ") },
        { "{\"type\":\"assistant.text_delta\",\"delta\":\"\"}", Kind::ignored, {} },
        { "{\"type\":\"assistant.text_delta\",\"text\":\"no delta\"}", Kind::ignored, {} },
        { "{\"type\":\"assistant.text_done\",\"text\":\"done\",\"finalText\":\"other\"}", Kind::assistantTextDone,
            QStringLiteral("done") },
        { "{\"type\":\"assistant.text_done\",\"finalText\":\"final\"}", Kind::assistantTextDone,
            QStringLiteral("final") },
        { "{\"type\":\"assistant.error\",\"message\":\"quota\"}", Kind::assistantError, QStringLiteral("quota") },
        { "{\"type\":\"assistant.error\",\"message\":{\"text\":\"quota\"}}", Kind::ignored, {} },
        { "{\"type\":\"assistant.audio_done\",\"extra\":1}", Kind::assistantAudioDone, {} },
        { "{\"type\":\"ready\",\"session\":\"s\"}", Kind::ready, {} },
        { "{\"type\":\"Ready\"}", Kind::ignored, {} },
        { "{\"type\":\"assistant.text_delta \",\"delta\":\"x\"}", Kind::ignored, {} },
        { "{\"type\":\"turn.interrupt\"}", Kind::ignored, {} },
    };
    for (const Case &c : cases) {
        // Names the JSON of the failing case in the test output, because every case runs in one
        // loop.
        SCOPED_TRACE(c.json.toStdString());
        const PemoRealtimeInboundMessage message = interpret(c.json);
        EXPECT_EQ(message.kind, c.kind);
        EXPECT_EQ(message.text, c.text);
    }
}

TEST(PemoRealtimeInboundMessageTest, AudioIsStrictStandardBase64)
{
    // A std::nullopt in bytes means the text must be rejected. An empty QByteArray means it
    // decodes to no bytes.
    struct Case {
        const char *value;
        std::optional<QByteArray> bytes;
    };
    // Only padded groups of four characters from the standard alphabet pass. Missing padding,
    // whitespace anywhere, the URL-safe characters, padding before data, more than two padding
    // characters, a second padded group after the first, and non-ASCII text all fail. The empty
    // string is accepted and gives empty bytes.
    const Case cases[] = {
        { "AAA=", QByteArray(2, '\0') },
        { "AQID", QByteArray("\x01\x02\x03") },
        { "/+8=", QByteArray("\xFF\xEF") },
        { "AQ==", QByteArray("\x01") },
        { "AQIDBA==", QByteArray("\x01\x02\x03\x04") },
        { "", QByteArray() },
        { "AAA", std::nullopt },
        { "AAA=\n", std::nullopt },
        { "AA A=", std::nullopt },
        { " AAA=", std::nullopt },
        { "_-8=", std::nullopt },
        { "AA=A", std::nullopt },
        { "A===", std::nullopt },
        { "====", std::nullopt },
        { "AQ==AQ==", std::nullopt },
        { "AQ\xC3\xA9=", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The decoder takes a QString, so each case goes through fromUtf8 and the two UTF-8 bytes
        // in the last case become one non-ASCII character.
        EXPECT_EQ(PemoRealtimeInboundMessage::decodeStrictBase64(QString::fromUtf8(c.value)), c.bytes);
    }
    // A long chunk decodes whole.
    const QByteArray pcm = QByteArray::fromHex("00ff7f80").repeated(6000);
    // 6000 repeats of 4 bytes make 24,000 bytes, which encode to 32,000 characters. This shows
    // that no length limit cuts a chunk that size.
    EXPECT_EQ(PemoRealtimeInboundMessage::decodeStrictBase64(QString::fromLatin1(pcm.toBase64())), pcm);

    // With no chunkBase64 member, audio comes from audioBase64.
    const PemoRealtimeInboundMessage chunk = interpret("{\"type\":\"assistant.audio_delta\",\"audioBase64\":\"AAA=\"}");
    EXPECT_EQ(chunk.kind, Kind::assistantAudioChunk);
    EXPECT_EQ(chunk.audio, QByteArray(2, '\0'));
    // When both members are present, chunkBase64 wins, so this yields one byte and not two.
    EXPECT_EQ(interpret("{\"type\":\"assistant.audio_delta\",\"chunkBase64\":\"AQ==\",\"audioBase64\":\"AAA=\"}").audio,
        QByteArray("\x01"));
    // Nothing to play, or nothing decodable: the chunk is dropped.
    for (const QByteArray &json : { QByteArray("{\"type\":\"assistant.audio_delta\",\"chunkBase64\":\"\"}"),
             QByteArray("{\"type\":\"assistant.audio_delta\",\"chunkBase64\":\"AAA=\\n\"}"),
             QByteArray("{\"type\":\"assistant.audio_delta\",\"chunkBase64\":7,\"audioBase64\":\"@@@@\"}"),
             QByteArray("{\"type\":\"assistant.audio_delta\"}") }) {
        // An empty chunk decodes successfully to no bytes and is still ignored. A rejected or
        // missing chunk also gives Kind::ignored, never an error.
        EXPECT_EQ(interpret(json).kind, Kind::ignored) << json.toStdString();
    }
}

TEST(PemoRealtimeInboundMessageTest, PointDirectivesComeFromThePointObjectOrTheMessageItself)
{
    // The nested point object is read alone, so its displayId "7" wins over the outer "9". The
    // empty label is accepted, and the fractional capture sizes are truncated toward zero: 2559.9
    // becomes 2559 and -1.5 becomes -1, where the models' own fromJSON rejects a non-whole capture
    // size.
    const std::optional<PemoRealtimePointDirective> nested = interpret(
        "{\"type\":\"desktop.point\",\"point\":{\"displayId\":\"7\",\"x\":400.5,\"y\":300,\"label\":\"\","
        "\"captureWidth\":2559.9,\"captureHeight\":-1.5,\"targetId\":\"t1\",\"source\":\"model\"},\"displayId\":\"9\"}")
                                                                 .pointDirective;
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested,
        (PemoRealtimePointDirective {
            QStringLiteral("7"), 400.5, 300, QString(), 2559, -1, QStringLiteral("t1"), QStringLiteral("model") }));

    // When "point" is not an object, the members come from the message itself. There, the
    // out-of-range captureWidth 1e300 and the numeric targetId become absent fields and don't
    // reject the directive, so only the four required fields are set.
    const std::optional<PemoRealtimePointDirective> flat = interpret(
        "{\"type\":\"desktop.point\",\"point\":\"not an object\",\"displayId\":\"9\",\"x\":1,\"y\":2,\"label\":\"ok\","
        "\"captureWidth\":1e300,\"targetId\":5}")
                                                               .pointDirective;
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, (PemoRealtimePointDirective { QStringLiteral("9"), 1, 2, QStringLiteral("ok") }));

    // displayId and label must be strings (empty is fine, null is not) and x and y must be
    // numbers. The last case shows that a nested point missing displayId does not borrow the outer
    // one.
    for (const QByteArray &members : { QByteArray("\"displayId\":\"7\",\"x\":\"1\",\"y\":2,\"label\":\"\""),
             QByteArray("\"displayId\":7,\"x\":1,\"y\":2,\"label\":\"\""),
             QByteArray("\"displayId\":\"7\",\"x\":1,\"label\":\"\""),
             QByteArray("\"displayId\":\"7\",\"x\":1,\"y\":2,\"label\":null"),
             QByteArray("\"point\":{\"x\":1,\"y\":2,\"label\":\"\"},\"displayId\":\"7\"") }) {
        SCOPED_TRACE(members.toStdString());
        const PemoRealtimeInboundMessage message = interpret("{\"type\":\"desktop.point\"," + members + "}");
        EXPECT_EQ(message.kind, Kind::ignored);
        EXPECT_FALSE(message.pointDirective);
    }
}

TEST(PemoRealtimeInboundMessageTest, ARequestMayTightenTheApprovalItsRiskRequiresButNeverLoosenIt)
{
    struct Case {
        const char *risk;
        const char *requiresApproval; // the member's JSON, or null for none
        bool expected;
    };
    // Risk sets a floor. session_approval and explicit_approval always need approval. passive and
    // read need it only when requiresApproval is the JSON literal true. Any non-Boolean value,
    // such as a string, a number or null, is treated as absent.
    const Case cases[] = {
        { "passive", nullptr, false },
        { "read", nullptr, false },
        { "session_approval", nullptr, true },
        { "explicit_approval", nullptr, true },
        { "passive", "true", true },
        { "read", "true", true },
        { "passive", "false", false },
        // Whatever the message says, these risks are always asked.
        { "session_approval", "false", true },
        { "explicit_approval", "false", true },
        // Not a Boolean: the risk decides.
        { "read", "\"true\"", false },
        { "read", "1", false },
        { "explicit_approval", "0", true },
        { "explicit_approval", "null", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.risk) + " " + (c.requiresApproval ? c.requiresApproval : "-"));
        // The id and action type stay fixed, so only the risk and the optional requiresApproval
        // member change from case to case.
        QByteArray members
            = "\"id\":\"r\",\"actionType\":\"open_application\",\"riskLevel\":\"" + QByteArray(c.risk) + "\"";
        if (c.requiresApproval) {
            members += ",\"requiresApproval\":" + QByteArray(c.requiresApproval);
        }
        const std::optional<PemoDesktopActionRequest> parsed = request(members);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->requiresApproval, c.expected);
    }
}

TEST(PemoRealtimeInboundMessageTest, ActionRequestsReadAliasesFlatPayloadsAndDefaults)
{
    // The id under its alias; the payload read from the message itself.
    const std::optional<PemoDesktopActionRequest> flat
        = request("\"requestId\":\"r1\",\"actionType\":\"open_application\",\"riskLevel\":\"explicit_approval\","
                  "\"appName\":\"Files\",\"captureWidth\":1e300");
    ASSERT_TRUE(flat);
    PemoDesktopActionPayload flatPayload { PemoDesktopActionType::openApplication };
    flatPayload.appName = QStringLiteral("Files");
    // requiresApproval is true with no member because the risk is explicit_approval. The flat
    // payload holds only actionType and appName, the out-of-range captureWidth is left absent, and
    // reason stays unset.
    EXPECT_EQ(*flat,
        (PemoDesktopActionRequest { QStringLiteral("r1"), PemoDesktopActionType::openApplication,
            PemoDesktopActionRisk::explicitApproval, true, flatPayload, std::nullopt }));

    // A "request" object with its own "payload"; the payload's action type is the request's, never its own.
    const std::optional<PemoDesktopActionRequest> nested = interpret(
        "{\"type\":\"desktop.action_request\",\"id\":\"outer\",\"request\":{\"id\":\"r2\",\"requestId\":\"other\","
        "\"actionType\":\"minimize_application\",\"riskLevel\":\"passive\",\"reason\":\"tidy up\",\"payload\":{"
        "\"actionType\":\"click\",\"displayId\":\"7\",\"x\":1.5,\"y\":2,\"captureWidth\":99.9,\"captureHeight\":50,"
        "\"text\":\"t\",\"key\":\"k\",\"scrollDeltaY\":-3,\"appName\":\"Files\",\"bundleId\":\"org.example.Files\","
        "\"description\":\"Hide Files\"}}}")
                                                               .desktopActionRequest;
    // The request object's own "id" beats both its "requestId" and the outer "id". Its payload's
    // captureWidth 99.9 is truncated to 99, and the payload's last field takes the request's
    // reason.
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->id, QStringLiteral("r2"));
    // passive with no requiresApproval member, so no approval is asked.
    EXPECT_FALSE(nested->requiresApproval);
    EXPECT_EQ(nested->payload,
        (PemoDesktopActionPayload { PemoDesktopActionType::minimizeApplication, QStringLiteral("7"), 1.5, 2.0, 99, 50,
            QStringLiteral("t"), QStringLiteral("k"), -3.0, QStringLiteral("Files"),
            QStringLiteral("org.example.Files"), QStringLiteral("Hide Files"), QStringLiteral("tidy up") }));
    EXPECT_EQ(nested->reason, QStringLiteral("tidy up"));

    // A reason only inside the payload becomes the request's reason too.
    const std::optional<PemoDesktopActionRequest> payloadReason
        = request("\"id\":\"r3\",\"actionType\":\"open_application\",\"riskLevel\":\"read\","
                  "\"payload\":{\"reason\":\"inner\"}");
    ASSERT_TRUE(payloadReason);
    EXPECT_EQ(payloadReason->reason, QStringLiteral("inner"));
    EXPECT_EQ(payloadReason->payload.reason, QStringLiteral("inner"));
    // A reason is copied into the request but never into the payload's description, which stays
    // empty.
    EXPECT_EQ(payloadReason->payload.description, QString());

    // Each of these rejects the whole request: id missing or not a string, actionType missing or
    // not an exact snake_case raw value, riskLevel missing or unknown.
    for (const QByteArray &members : {
             QByteArray("\"actionType\":\"open_application\",\"riskLevel\":\"read\""),
             QByteArray("\"id\":5,\"actionType\":\"open_application\",\"riskLevel\":\"read\""),
             QByteArray("\"id\":\"r\",\"actionType\":\"Open_Application\",\"riskLevel\":\"read\""),
             QByteArray("\"id\":\"r\",\"actionType\":\"openApplication\",\"riskLevel\":\"read\""),
             QByteArray("\"id\":\"r\",\"actionType\":\"open_application\",\"riskLevel\":\"high\""),
             QByteArray("\"id\":\"r\",\"actionType\":\"open_application\""),
             QByteArray("\"id\":\"r\",\"riskLevel\":\"read\""),
         }) {
        SCOPED_TRACE(members.toStdString());
        EXPECT_FALSE(request(members));
    }
}
