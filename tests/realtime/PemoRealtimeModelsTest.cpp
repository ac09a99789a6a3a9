/*
 * Checks the realtime models' JSON forms: each model written with jsonObject and read back with
 * fromJSON through serialized text is equal and hashes alike, only present fields are written, and
 * equality and hashing follow every field. fromJSON is strict: a form that doesn't fit throws
 * PemoRealtimeDecodingError carrying a kind (keyNotFound, typeMismatch or dataCorrupted) and the
 * coding path of the bad member. The envelope decoder has two failure groups, a missing type
 * versus a parser failure. Enumerations map to and from their raw values exactly.
 */
#include "realtime/PemoRealtimeModels.h"

#include "realtime/PemoRealtimeDecodingError.h"

#include <gtest/gtest.h>

using ErrorKind = PemoRealtimeDecodingError::Kind;

namespace {

// A text that does not parse to an object records a test failure but returns an empty object, so
// the calling test goes on and fails at its own check.
JSONValue::Object object(const QByteArray &text)
{
    const std::optional<JSONValue> value = JSONValue::parse(text);
    EXPECT_TRUE(value && value->objectMembers()) << text.toStdString();
    return value && value->objectMembers() ? *value->objectMembers() : JSONValue::Object();
}

// Written as JSON text and read back, the model is the same and hashes alike.
template<typename Model> void expectRoundTrip(const Model &model)
{
    // The model goes through serialized bytes and not just the object, so number writing and
    // parsing are part of the round trip. qHash with the nonzero seed 3 checks that equal models
    // hash alike under a seed.
    const QByteArray text = JSONValue::jsonData(model.jsonObject());
    const Model read = Model::fromJSON(object(text));
    EXPECT_EQ(read, model) << text.toStdString();
    EXPECT_EQ(qHash(read, 3), qHash(model, 3));
}

template<typename Model> QStringList memberNames(const Model &model)
{
    // The expected key lists below are alphabetical, so comparing them also pins the order the
    // keys come back in.
    return model.jsonObject().keys();
}

// Sets all thirteen fields, which is why its written form has 13 members.
const PemoDesktopActionPayload fullPayload { PemoDesktopActionType::openApplication, QStringLiteral("7"), 10.5, -3.0,
    2560, 1440, QStringLiteral("hello"), QStringLiteral("Return"), -120.0, QStringLiteral("Files"),
    QStringLiteral("org.example.Files"), QStringLiteral("Open Files"), QStringLiteral("you asked") };

// Sets all fourteen fields. The aliases are in a set order, which the equality test relies on.
const PemoGroundingCandidatePayload fullCandidate { QStringLiteral("t1"), QStringLiteral("7"), PemoGroundingSource::ocr,
    PemoGroundingRole::textField, QStringLiteral("Search"), { QStringLiteral("find"), QStringLiteral("buscar") }, true,
    false, { 1, 2, 30, 40 }, { 16, 22 }, 0.875, 3.5, QStringLiteral("Files"), QStringLiteral("Home") };

} // namespace

TEST(PemoRealtimeModelsTest, FullAndMinimalModelsSurviveTheirJSONForms)
{
    expectRoundTrip(PemoRealtimePointDirective { QStringLiteral("7"), 400, 300.25, QStringLiteral("terminal"), 2560,
        1440, QStringLiteral("t1"), QStringLiteral("grounding") });
    // Uses -0.0 with the optional fields left out. Since -0 equals 0, this passes whichever zero
    // is written.
    expectRoundTrip(PemoRealtimePointDirective { QStringLiteral("7"), 0, -0.0, QString() });
    expectRoundTrip(fullPayload);
    expectRoundTrip(PemoDesktopActionPayload { PemoDesktopActionType::scroll });
    expectRoundTrip(PemoDesktopActionRequest { QStringLiteral("r1"), PemoDesktopActionType::openApplication,
        PemoDesktopActionRisk::explicitApproval, true, fullPayload, QStringLiteral("because") });
    expectRoundTrip(PemoDesktopActionRequest { QStringLiteral("r2"), PemoDesktopActionType::captureScreen,
        PemoDesktopActionRisk::read, false, { PemoDesktopActionType::captureScreen } });
    // The result holds arbitrary nested JSON, including an array with null, and must come back
    // unchanged.
    expectRoundTrip(PemoDesktopActionResultPayload { QStringLiteral("r1"), true, true,
        object("{\"ok\":true,\"appName\":\"Files\",\"nested\":{\"list\":[1,null,\"x\"]}}"), std::nullopt });
    // A rejected action has no result but has an error text.
    expectRoundTrip(PemoDesktopActionResultPayload {
        QStringLiteral("r1"), false, false, std::nullopt, QStringLiteral("The user rejected this desktop action.") });
    expectRoundTrip(fullCandidate);
    expectRoundTrip(PemoGroundingCandidatePayload { QStringLiteral("t2"), QStringLiteral("8") });
    expectRoundTrip(PemoPixelRect { -1.5, 2, 0, 1e6 });
    expectRoundTrip(PemoPixelPoint { 3, 4 });

    // Absent fields are left out, never written as null; every member keeps its field's name.
    EXPECT_EQ(memberNames(PemoRealtimePointDirective { QStringLiteral("7"), 1, 2, QStringLiteral("x") }),
        QStringList(
            { QStringLiteral("displayId"), QStringLiteral("label"), QStringLiteral("x"), QStringLiteral("y") }));
    // A default payload still writes actionType and description, the latter as an empty string.
    EXPECT_EQ(memberNames(PemoDesktopActionPayload {}),
        QStringList({ QStringLiteral("actionType"), QStringLiteral("description") }));
    EXPECT_EQ(memberNames(PemoDesktopActionResultPayload {}),
        QStringList({ QStringLiteral("approved"), QStringLiteral("executed"), QStringLiteral("requestId") }));
    // A default candidate writes 11 members against 14 for a full one, so three of its fields are
    // optional and are left out when absent.
    EXPECT_EQ(memberNames(PemoGroundingCandidatePayload {}).size(), 11);
    EXPECT_EQ(memberNames(fullCandidate).size(), 14);
    EXPECT_EQ(memberNames(fullPayload).size(), 13);
    // Exact bytes: compact, sorted keys, every required request member and the nested payload
    // present, and the absent reason left out rather than written as null.
    EXPECT_EQ(JSONValue::jsonData(PemoDesktopActionRequest {}.jsonObject()),
        QByteArray("{\"actionType\":\"point\",\"id\":\"\",\"payload\":{\"actionType\":\"point\",\"description\":\"\"},"
                   "\"requiresApproval\":false,\"riskLevel\":\"passive\"}"));
}

TEST(PemoRealtimeModelsTest, NullReadsAsAbsentAndEqualityFollowsEveryField)
{
    // null for an optional member reads the same as the member being absent.
    const PemoRealtimePointDirective directive
        = PemoRealtimePointDirective::fromJSON(object("{\"displayId\":\"7\",\"x\":1,\"y\":2,\"label\":\"\","
                                                      "\"captureWidth\":null,\"targetId\":null,\"source\":null}"));
    EXPECT_FALSE(directive.captureWidth);
    EXPECT_FALSE(directive.targetId);
    EXPECT_FALSE(directive.source);
    // The directive's label is "" and the expected one is a null QString. They compare equal
    // because QString equality treats null and empty alike.
    EXPECT_EQ(directive, (PemoRealtimePointDirective { QStringLiteral("7"), 1, 2, QString() }));

    // -0 and 0 are one value, and hash alike; a field that differs anywhere makes models differ.
    EXPECT_EQ(PemoPixelRect({ 0, -0.0, 1, 1 }), PemoPixelRect({ -0.0, 0, 1, 1 }));
    EXPECT_EQ(qHash(PemoPixelRect { 0, -0.0, 1, 1 }), qHash(PemoPixelRect { -0.0, 0, 1, 1 }));
    PemoGroundingCandidatePayload changed = fullCandidate;
    // Aliases are compared in order, so the same two names swapped make the models differ.
    changed.aliases = { QStringLiteral("buscar"), QStringLiteral("find") };
    EXPECT_NE(changed, fullCandidate);
    changed = fullCandidate;
    // An absent isEnabled differs from true, and here the hashes differ too.
    changed.isEnabled = std::nullopt;
    EXPECT_NE(changed, fullCandidate);
    EXPECT_NE(qHash(changed), qHash(fullCandidate));
    // A result object is compared by its members, so insertion order changes neither equality nor
    // hash.
    PemoDesktopActionResultPayload result { QStringLiteral("r"), true, true, object("{\"a\":1,\"b\":2}") };
    EXPECT_EQ(
        result, (PemoDesktopActionResultPayload { QStringLiteral("r"), true, true, object("{\"b\":2,\"a\":1}") }));
    EXPECT_EQ(qHash(result),
        qHash(PemoDesktopActionResultPayload { QStringLiteral("r"), true, true, object("{\"b\":2,\"a\":1}") }));
}

TEST(PemoRealtimeModelsTest, ReadingAFormThatDoesNotFitNamesTheMemberAndTheKindOfFault)
{
    // These request members leave out requiresApproval. The payload is the smallest valid one, so
    // each case can break exactly one thing.
    const QByteArray request = "\"id\":\"r\",\"actionType\":\"open_application\",\"riskLevel\":\"read\"";
    const QByteArray payload = "\"payload\":{\"actionType\":\"open_application\",\"description\":\"d\"}";
    struct Case {
        const char *what;
        std::function<void()> read;
        ErrorKind kind;
        QStringList path;
    };
    // Returns a closure so that the parse and the read run inside the try block below, once per
    // case.
    const auto requestFrom = [](const QByteArray &text) {
        return [text] {
            PemoDesktopActionRequest::fromJSON(object(text));
        };
    };
    // keyNotFound means a required member is absent. typeMismatch means the wrong JSON type, null
    // for a required member included. dataCorrupted means the right type with an invalid value: an
    // unknown or wrongly cased raw value, or an integer that is fractional or out of range. Paths
    // run from outer to inner member, and an array element shows as one component such as
    // "aliases[1]".
    const Case cases[] = {
        { "requiresApproval has no default in the form", requestFrom("{" + request + "," + payload + "}"),
            ErrorKind::keyNotFound, { QStringLiteral("requiresApproval") } },
        { "a case name is not a raw value",
            requestFrom(
                "{\"id\":\"r\",\"actionType\":\"openApplication\",\"riskLevel\":\"read\",\"requiresApproval\":true,"
                + payload + "}"),
            ErrorKind::dataCorrupted, { QStringLiteral("actionType") } },
        { "raw values match case-sensitively",
            requestFrom(
                "{\"id\":\"r\",\"actionType\":\"open_application\",\"riskLevel\":\"READ\",\"requiresApproval\":true,"
                + payload + "}"),
            ErrorKind::dataCorrupted, { QStringLiteral("riskLevel") } },
        { "requiresApproval as text", requestFrom("{" + request + ",\"requiresApproval\":\"true\"," + payload + "}"),
            ErrorKind::typeMismatch, { QStringLiteral("requiresApproval") } },
        { "a nested member of the wrong kind",
            requestFrom("{" + request
                + ",\"requiresApproval\":true,\"payload\":{\"actionType\":\"open_application\",\"description\":\"d\","
                  "\"x\":\"1\"}}"),
            ErrorKind::typeMismatch, { QStringLiteral("payload"), QStringLiteral("x") } },
        { "an integer that is not whole",
            [] {
                // Strict reading rejects 2.5 here, whereas interpreting an inbound message
                // truncates a fractional capture size.
                PemoRealtimePointDirective::fromJSON(
                    object("{\"displayId\":\"7\",\"x\":1,\"y\":2,\"label\":\"\",\"captureWidth\":2.5}"));
            },
            ErrorKind::dataCorrupted, { QStringLiteral("captureWidth") } },
        { "an integer out of range",
            [] {
                PemoRealtimePointDirective::fromJSON(
                    object("{\"displayId\":\"7\",\"x\":1,\"y\":2,\"label\":\"\",\"captureHeight\":1e300}"));
            },
            ErrorKind::dataCorrupted, { QStringLiteral("captureHeight") } },
        { "null for a required member",
            [] { PemoRealtimePointDirective::fromJSON(object("{\"displayId\":null,\"x\":1,\"y\":2,\"label\":\"\"}")); },
            ErrorKind::typeMismatch, { QStringLiteral("displayId") } },
        { "an alias that is not text",
            [] {
                // Starts from a valid full form and replaces one member, so the fault can only lie
                // in that member.
                JSONValue::Object form = fullCandidate.jsonObject();
                form.insert(QStringLiteral("aliases"),
                    JSONValue::array({ JSONValue::string(QStringLiteral("a")), JSONValue::number(1) }));
                PemoGroundingCandidatePayload::fromJSON(form);
            },
            ErrorKind::typeMismatch, { QStringLiteral("aliases[1]") } },
        { "a nested model missing a member",
            [] {
                JSONValue::Object form = fullCandidate.jsonObject();
                form.insert(QStringLiteral("rect"), JSONValue::object(object("{\"x\":1,\"y\":2,\"width\":3}")));
                PemoGroundingCandidatePayload::fromJSON(form);
            },
            ErrorKind::keyNotFound, { QStringLiteral("rect"), QStringLiteral("height") } },
        { "a snake_case role",
            [] {
                JSONValue::Object form = fullCandidate.jsonObject();
                form.insert(QStringLiteral("role"), JSONValue::string(QStringLiteral("static_text")));
                PemoGroundingCandidatePayload::fromJSON(form);
            },
            ErrorKind::dataCorrupted, { QStringLiteral("role") } },
        { "a result that is not an object",
            [] {
                PemoDesktopActionResultPayload::fromJSON(
                    object("{\"requestId\":\"r\",\"approved\":true,\"executed\":true,\"result\":[]}"));
            },
            ErrorKind::typeMismatch, { QStringLiteral("result") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            // A read that returns normally must count as a failure, since the case expects an
            // error.
            ADD_FAILURE() << "read without an error";
        } catch (const PemoRealtimeDecodingError &error) {
            EXPECT_EQ(error.kind(), c.kind) << error.description().toStdString();
            EXPECT_EQ(error.codingPath(), c.path);
        }
    }
}

TEST(PemoRealtimeModelsTest, TheEnvelopeKeepsEveryMemberAndHasTwoDistinctFailures)
{
    const PemoRealtimeEnvelope ready = PemoRealtimeEnvelope::decode("{\"type\":\"ready\"}");
    EXPECT_EQ(ready.type, QStringLiteral("ready"));
    // fields keeps the whole object, "type" included.
    EXPECT_EQ(ready.fields, object("{\"type\":\"ready\"}"));

    const QByteArray unknown = "{\"type\":\"session.updated\",\"x\":{\"deep\":[1,{\"k\":null}]},\"n\":-0}";
    // Unknown types are not rejected, and every member, however deep, is kept as parsed, -0
    // included.
    EXPECT_EQ(PemoRealtimeEnvelope::decode(unknown).fields, object(unknown));

    struct Case {
        QByteArray text;
        ErrorKind kind;
        bool missingType;
    };
    // The first five cases lack a string "type", null included, and fail with
    // missingTypeFieldDescription. The rest fail in the parser with another description: a top
    // level that is not an object gives typeMismatch, while truncated text, a duplicate key (even
    // with the same value), a number beyond double range and empty input give dataCorrupted. No
    // failure has a coding path.
    const Case cases[] = {
        { "{\"type\":1}", ErrorKind::dataCorrupted, true },
        { "{\"type\":null}", ErrorKind::dataCorrupted, true },
        { "{\"type\":{\"name\":\"ready\"}}", ErrorKind::dataCorrupted, true },
        { "{\"kind\":\"ready\"}", ErrorKind::dataCorrupted, true },
        { "{}", ErrorKind::dataCorrupted, true },
        // The decoder's own failures, before anyone looks for a type.
        { "[{\"type\":\"ready\"}]", ErrorKind::typeMismatch, false },
        { "\"ready\"", ErrorKind::typeMismatch, false },
        { "{\"type\":\"ready\"", ErrorKind::dataCorrupted, false },
        { "{\"type\":\"ready\",\"type\":\"ready\"}", ErrorKind::dataCorrupted, false },
        { "{\"type\":\"ready\",\"n\":1e400}", ErrorKind::dataCorrupted, false },
        { "", ErrorKind::dataCorrupted, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        try {
            PemoRealtimeEnvelope::decode(c.text);
            ADD_FAILURE() << "decoded";
        } catch (const PemoRealtimeDecodingError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.description() == PemoRealtimeEnvelope::missingTypeFieldDescription, c.missingType)
                << error.description().toStdString();
            EXPECT_TRUE(error.codingPath().isEmpty());
        }
    }
}

TEST(PemoRealtimeModelsTest, EnumerationsMatchTheirRawValuesExactly)
{
    EXPECT_EQ(fromRawValue<PemoDesktopActionType>(QStringLiteral("open_application")),
        PemoDesktopActionType::openApplication);
    // Action types accept only their exact snake_case raw value: camelCase, other letter cases, a
    // leading space and the empty string all fail.
    for (const char *text : { "openApplication", "Open_Application", "OPEN_APPLICATION", " open_application", "" }) {
        EXPECT_FALSE(fromRawValue<PemoDesktopActionType>(QString::fromLatin1(text))) << text;
    }
    // Grounding roles use camelCase raw values, so the snake_case spelling is rejected.
    EXPECT_EQ(fromRawValue<PemoGroundingRole>(QStringLiteral("staticText")), PemoGroundingRole::staticText);
    EXPECT_FALSE(fromRawValue<PemoGroundingRole>(QStringLiteral("static_text")));
    EXPECT_FALSE(fromRawValue<PemoGroundingSource>(QStringLiteral("OCR")));
    EXPECT_EQ(fromRawValue<PemoDesktopActionRisk>(QStringLiteral("session_approval")),
        PemoDesktopActionRisk::sessionApproval);

    // decltype of the const loop variable is a const enum type, so remove_const_t gives the type
    // fromRawValue is instantiated with.
    const auto roundTrips = [](auto cases) {
        for (const auto value : cases) {
            EXPECT_EQ(fromRawValue<std::remove_const_t<decltype(value)>>(rawValue(value)), value)
                << rawValue(value).toStdString();
        }
    };
    roundTrips(allCases<PemoDesktopActionType>());
    roundTrips(allCases<PemoDesktopActionRisk>());
    roundTrips(allCases<PemoGroundingRole>());
    roundTrips(allCases<PemoGroundingSource>());
    // Pinning the case counts makes this test fail when a case is added without being checked
    // here.
    EXPECT_EQ(allCases<PemoDesktopActionType>().size(), 12u);
    EXPECT_EQ(allCases<PemoGroundingRole>().size(), 14u);
}
