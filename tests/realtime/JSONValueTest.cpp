/*
 * Exercises JSONValue's strict parser, its compact writer, its typed reads, and its equality and
 * hashing. Most checks go through parsed(), which expects success; each parsed value is then
 * written again and read back to the same value. Rejected texts must leave an error with a
 * description and an offset within the text. Two limits are checked at their edges:
 * maximumNestingDepth for how deep brackets may nest, and maximumValueCount for how many values a
 * document may hold. Member names must be unique, and the writer refuses numbers JSON cannot
 * express.
 */
#include "realtime/JSONValue.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using Kind = JSONValue::Kind;

namespace {

// On failure it records a test failure with the text and the error description, then returns a
// default JSONValue so the caller keeps running and its own checks fail too.
JSONValue parsed(const QByteArray &text)
{
    JSONValue::ParseError error;
    const std::optional<JSONValue> value = JSONValue::parse(text, &error);
    EXPECT_TRUE(value) << text.toStdString() << ": " << error.description.toStdString();
    return value.value_or(JSONValue());
}

// For example, nested(3) is "[[[]]]": three arrays, one inside the next.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

TEST(JSONValueTest, AcceptsWhatTheGrammarAllowsAsTheRightKinds)
{
    struct Case {
        QByteArray text;
        Kind kind;
        QByteArray serialized;
    };
    // The expected texts show how the writer normalizes. Exponents are worked out ("-12.5e+3"
    // becomes "-12500"), whitespace is dropped, and object members come out sorted by name. A
    // 30-digit integer becomes the nearest double, written with 17 significant digits.
    const Case cases[] = {
        { "null", Kind::null, "null" },
        { "true", Kind::boolean, "true" },
        { "false", Kind::boolean, "false" },
        { "0", Kind::number, "0" },
        { "1", Kind::number, "1" },
        { "1.5", Kind::number, "1.5" },
        { "-0", Kind::number, "-0" },
        { "-12.5e+3", Kind::number, "-12500" },
        { "1E2", Kind::number, "100" },
        { "1e-2", Kind::number, "0.01" },
        { "123456789012345678901234567890", Kind::number, "1.2345678901234568e+29" },
        // Too small to tell from zero: zero, with its sign.
        { "1e-400", Kind::number, "0" },
        { "-1e-400", Kind::number, "-0" },
        { "5e-324", Kind::number, "5e-324" },
        { "\"12\"", Kind::string, "\"12\"" },
        { "\"\"", Kind::string, "\"\"" },
        { "\"\\u00e9\\uD83D\\ude00\\n\\/\\\"\\\\\\b\\f\\r\\t\"", Kind::string,
            "\"\xC3\xA9\xF0\x9F\x98\x80\\n/\\\"\\\\\\b\\f\\r\\t\"" },
        { "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\"", Kind::string,
            "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\"" },
        { "\"\\u0000\\u001f\"", Kind::string, "\"\\u0000\\u001f\"" },
        { "{}", Kind::object, "{}" },
        { "[]", Kind::array, "[]" },
        { " \t\r\n[ 1 , true , null , \"a\" , { } ] \n", Kind::array, "[1,true,null,\"a\",{}]" },
        { "{\"b\":{\"c\":[null]},\"a\":-1}", Kind::object, "{\"a\":-1,\"b\":{\"c\":[null]}}" },
        { nested(JSONValue::maximumNestingDepth), Kind::array, nested(JSONValue::maximumNestingDepth) },
    };
    for (const Case &c : cases) {
        // Only the first 60 bytes go into the trace, because the deepest nested case is long.
        SCOPED_TRACE(c.text.left(60).toStdString());
        const JSONValue value = parsed(c.text);
        EXPECT_EQ(value.kind(), c.kind);
        EXPECT_EQ(value.serialized(), c.serialized);
        // What the writer wrote reads back as the same value.
        EXPECT_EQ(parsed(value.serialized()), value);
    }
    // The sign needs its own check, because -0 and 0 compare equal and the serialization checks
    // above would not tell them apart.
    EXPECT_TRUE(std::signbit(*parsed("-0").numberValue()));
    EXPECT_FALSE(std::signbit(*parsed("0").numberValue()));
}

TEST(JSONValueTest, RejectsEverythingElseWithAnErrorAndNoValue)
{
    const QByteArray rejected[] = {
        "",
        " ",
        "[1,]",
        "{\"a\":1,}",
        "[1,,2]",
        "[,1]",
        "01",
        "-01",
        "00",
        "1.",
        ".5",
        "+1",
        "1e",
        "1e+",
        "-",
        "--1",
        "0x10",
        "NaN",
        "Infinity",
        "-Infinity",
        "nul",
        "True",
        "'a'",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\":}",
        "{1:2}",
        "{a:1}",
        "[1]x",
        "1 2",
        "/* */ 1",
        "[1] // c",
        "\xEF\xBB\xBF{}",
        "[",
        "{",
        "\"abc",
        "\"\\",
        "\"\\x\"",
        "\"\\u12G4\"",
        "\"\\u12\"",
        // Escaped surrogates must pair.
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"\\ud800x\"",
        "\"\\ude00\\ud83d\"",
        // Raw control characters in strings.
        "\"a\tb\"",
        "\"a\nb\"",
        QByteArray("\"a\0b\"", 5),
        "\"\x1f\"",
        // Invalid UTF-8: a bad continuation, overlong forms, an encoded surrogate, past U+10FFFF, cut short,
        // a stray continuation, and non-ASCII outside strings.
        "\"\xC3\x28\"",
        "\"\xC0\xAF\"",
        "\"\xE0\x80\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xE2\x82\"",
        "\"\x80\"",
        "\"\xFF\"",
        "[\xC3\xA9]",
        // Too large for a double.
        "1e400",
        "-1e400",
        "1.7976931348623159e308",
        "1e99999999999999999999",
        // One level too deep.
        nested(JSONValue::maximumNestingDepth + 1),
        "{\"a\":" + nested(JSONValue::maximumNestingDepth) + "}",
    };
    for (const QByteArray &text : rejected) {
        // The trace is shown in hex because many of these texts hold control bytes or invalid
        // UTF-8 that would garble the output.
        SCOPED_TRACE(text.left(60).toHex().toStdString());
        JSONValue::ParseError error;
        EXPECT_FALSE(JSONValue::parse(text, &error));
        EXPECT_FALSE(error.description.isEmpty());
        EXPECT_GE(error.offset, 0);
        EXPECT_LE(error.offset, text.size());
    }
    // Far deeper than the limit: an error, not a stack overflow.
    JSONValue::ParseError error;
    // A million brackets stop at the depth limit. The offset points at the first bracket too deep:
    // brackets 0 through maximumNestingDepth − 1 are accepted, and the next one, at index
    // maximumNestingDepth, fails.
    EXPECT_FALSE(JSONValue::parse(QByteArray(1'000'000, '['), &error));
    EXPECT_EQ(error.description, QStringLiteral("Nesting is too deep"));
    EXPECT_EQ(error.offset, JSONValue::maximumNestingDepth);
}

// A document of many small values costs what its values cost, not what its text allows: past the limit it is an
// error, found where the first value too many starts. Members and items count alike, the containers too.
TEST(JSONValueTest, ADocumentHoldsABoundedNumberOfValues)
{
    // Builds an array of count zeros, for example zeros(3) is "[0,0,0]"; together with the array
    // itself that makes count + 1 values.
    const auto zeros = [](qsizetype count) {
        return "[" + QByteArray("0,").repeated(count - 1) + "0]";
    };
    // The array plus maximumValueCount − 1 zeros comes to exactly maximumValueCount values, the
    // most a document may hold.
    const JSONValue largest = parsed(zeros(JSONValue::maximumValueCount - 1)); // and the array itself
    EXPECT_EQ(largest.arrayItems()->size(), std::size_t(JSONValue::maximumValueCount - 1));

    JSONValue::ParseError error;
    EXPECT_FALSE(JSONValue::parse(zeros(JSONValue::maximumValueCount), &error));
    EXPECT_EQ(error.description, QStringLiteral("Too many values"));
    // In zeros(N) the zero with index k sits at byte 1 + 2k. With N = maximumValueCount, the zero
    // with index N − 1 is the first value too many. For N = 3, "[0,0,0]" has its last zero at byte
    // 5 = 1 + 2 × 2.
    EXPECT_EQ(error.offset, 1 + 2 * (JSONValue::maximumValueCount - 1));

    // A whole message's worth of four-byte members: refused as soon as the limit is passed.
    QByteArray members = "{\"type\":\"x\"";
    // The names are i written in base 36, so each one differs and the duplicate-name check never
    // fires. Only the value limit can refuse the document.
    for (qsizetype i = 0; members.size() < 4 * 1024 * 1024; ++i) {
        members += ",\"" + QByteArray::number(i, 36) + "\":0";
    }
    members += "}";
    EXPECT_FALSE(JSONValue::parse(members, &error));
    EXPECT_EQ(error.description, QStringLiteral("Too many values"));
}

TEST(JSONValueTest, AMemberNameGivenTwiceRejectsTheWholeDocument)
{
    // The third text shows that names are compared after their escapes are decoded, so an escaped
    // spelling of a name already given counts as a duplicate.
    for (const QByteArray &text : { QByteArray("{\"type\":\"ready\",\"type\":\"assistant.error\"}"),
             QByteArray("{\"a\":{\"b\":1,\"b\":1}}"), QByteArray("[{\"x\":1,\"\\u0078\":2}]") }) {
        SCOPED_TRACE(text.toStdString());
        JSONValue::ParseError error;
        EXPECT_FALSE(JSONValue::parse(text, &error));
        EXPECT_EQ(error.description, QStringLiteral("Duplicate member name"));
    }
    // Names that differ only in letter case are different names.
    EXPECT_EQ(parsed("{\"a\":1,\"A\":2}").objectValue()->size(), 2);
}

TEST(JSONValueTest, TypedReadsNeverCoerceBetweenKinds)
{
    const JSONValue array = parsed("[1, true, null, \"12\", {\"k\":0}, [0]]");
    ASSERT_EQ(array.kind(), Kind::array);
    const JSONValue::Array &items = *array.arrayItems();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].kind(), Kind::number);
    EXPECT_EQ(items[1].kind(), Kind::boolean);
    EXPECT_EQ(items[2].kind(), Kind::null);
    EXPECT_EQ(items[3].kind(), Kind::string);
    EXPECT_EQ(items[4].kind(), Kind::object);
    EXPECT_EQ(items[5].kind(), Kind::array);

    // Each typed read gives a value only for its own kind. arrayItems() returns a pointer, which
    // is null for every kind but an array.
    for (std::size_t index = 0; index < items.size(); ++index) {
        SCOPED_TRACE(index);
        const JSONValue &value = items[index];
        EXPECT_EQ(value.numberValue().has_value(), index == 0);
        EXPECT_EQ(value.integerValue().has_value(), index == 0);
        EXPECT_EQ(value.boolValue().has_value(), index == 1);
        EXPECT_EQ(value.stringValue().has_value(), index == 3);
        EXPECT_EQ(value.objectValue().has_value(), index == 4);
        EXPECT_EQ(value.arrayItems() != nullptr, index == 5);
    }
    EXPECT_EQ(items[3].stringValue(), QStringLiteral("12"));
    // 0 and 1 are numbers, never Booleans; "true" text is text.
    EXPECT_FALSE(parsed("0").boolValue());
    EXPECT_FALSE(parsed("\"true\"").boolValue());
    // A missing member reads as nothing in every view.
    const JSONValue::Object object = *items[4].objectValue();
    EXPECT_FALSE(object.value(QStringLiteral("missing")).integerValue());
    EXPECT_EQ(object.value(QStringLiteral("k")).integerValue(), 0);
}

TEST(JSONValueTest, IntegerReadsTruncateTowardZeroAndRefuseWhatDoesNotFit)
{
    // Integer reads truncate toward zero and accept only values from −2^63 up to, but not
    // including, 2^63. The lowest value is exact and accepted. 2^63 itself and the double just
    // below −2^63 are refused, and so are NaN and both infinities.
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double number;
        std::optional<qint64> integer;
    };
    const Case cases[] = {
        { 2.9, 2 },
        { -2.9, -2 },
        { -0.0, 0 },
        { 0.5, 0 },
        { 1e15, 1'000'000'000'000'000 },
        { -9223372036854775808.0, std::numeric_limits<qint64>::min() },
        { 9223372036854774784.0, 9223372036854774784 }, // the largest double below 2^63
        { 9223372036854775808.0, std::nullopt },
        { -9223372036854777856.0, std::nullopt },
        { 1e300, std::nullopt },
        { -1e300, std::nullopt },
        { infinity, std::nullopt },
        { -infinity, std::nullopt },
        { std::nan(""), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(JSONValue::number(c.number).integerValue(), c.integer);
    }
    // The decimal text is first turned into a double, and the nearest double is 2^63. So an
    // integer that fits in qint64 as text can still be refused.
    EXPECT_FALSE(parsed("9223372036854775807").integerValue()) << "rounds to 2^63";
    EXPECT_EQ(parsed("-9223372036854775808").integerValue(), std::numeric_limits<qint64>::min());
}

TEST(JSONValueTest, EqualityAndHashingFollowKindsAndIgnoreMemberOrder)
{
    // Checks that the two values compare equal and that they hash alike under the same seed, 7.
    const auto equalAndHashAlike = [](const JSONValue &left, const JSONValue &right) {
        EXPECT_EQ(left, right);
        EXPECT_EQ(qHash(left, 7), qHash(right, 7));
    };
    // 0 and −0 compare and hash alike, even though their signbit differs as the earlier test
    // shows.
    equalAndHashAlike(JSONValue::number(0), JSONValue::number(-0.0));
    equalAndHashAlike(parsed("{\"a\":1,\"b\":[true,{\"c\":null}]}"), parsed("{\"b\":[true,{\"c\":null}],\"a\":1}"));
    equalAndHashAlike(JSONValue::null(), parsed("null"));
    equalAndHashAlike(JSONValue::object({ { QStringLiteral("n"), JSONValue::number(-0.0) } }), parsed("{\"n\":0}"));

    EXPECT_FALSE(JSONValue::number(1) == JSONValue::boolean(true));
    EXPECT_FALSE(JSONValue::number(0) == JSONValue::null());
    EXPECT_FALSE(JSONValue::string(QStringLiteral("1")) == JSONValue::number(1));
    EXPECT_FALSE(parsed("[1,2]") == parsed("[2,1]"));
    EXPECT_FALSE(parsed("{\"a\":1}") == parsed("{\"a\":1,\"b\":1}"));
    EXPECT_FALSE(parsed("{\"a\":1}") == parsed("{\"b\":1}"));
    EXPECT_FALSE(parsed("[]") == parsed("{}"));
    // NaN is not equal to itself, following IEEE comparison.
    const JSONValue notANumber = JSONValue::number(std::nan(""));
    EXPECT_FALSE(notANumber == notANumber);

    // Different kinds with "the same" payload land in different buckets (with overwhelming likelihood).
    EXPECT_NE(qHash(parsed("[]")), qHash(parsed("{}")));
    EXPECT_NE(qHash(parsed("[1,2]")), qHash(parsed("[2,1]")));
    // Member hashes are combined per pair: swapping values between names changes the hash.
    EXPECT_NE(qHash(parsed("{\"a\":1,\"b\":2}")), qHash(parsed("{\"a\":2,\"b\":1}")));
}

TEST(JSONValueTest, TheWriterWritesCompactTextAndRefusesWhatJSONCannotSay)
{
    EXPECT_EQ(JSONValue::jsonData({ { QStringLiteral("type"), JSONValue::string(QStringLiteral("turn.interrupt")) } }),
        QByteArray("{\"type\":\"turn.interrupt\"}"));
    // Members are written sorted by name whatever their order in the call, and 1e21 is written as
    // "1e+21".
    EXPECT_EQ(JSONValue::jsonData({ { QStringLiteral("on"), JSONValue::boolean(true) },
                  { QStringLiteral("off"), JSONValue::boolean(false) }, { QStringLiteral("none"), JSONValue::null() },
                  { QStringLiteral("list"), JSONValue::array({ JSONValue::number(0.1), JSONValue::number(1e21) }) } }),
        QByteArray("{\"list\":[0.1,1e+21],\"none\":null,\"off\":false,\"on\":true}"));
    // Here only U+0001 is escaped; the other characters in this string are written as raw UTF-8.
    EXPECT_EQ(JSONValue::string(QStringLiteral("\x01\x7f\u2028\U0001F600")).serialized(),
        QByteArray("\"\\u0001\x7f\xE2\x80\xA8\xF0\x9F\x98\x80\""));

    // Infinities and NaN make serialized() throw SerializationError, even when they sit inside an
    // array.
    const JSONValue unwritable[] = {
        JSONValue::number(std::numeric_limits<double>::infinity()),
        JSONValue::number(std::nan("")),
        JSONValue::array({ JSONValue::number(-std::numeric_limits<double>::infinity()) }),
    };
    for (const JSONValue &value : unwritable) {
        EXPECT_THROW(value.serialized(), JSONValue::SerializationError);
    }
    // Unpaired surrogates cannot be UTF-8: they are written as "?", like everywhere else in the application.
    EXPECT_EQ(JSONValue::object({ { QString(QChar(0xDFFF)), JSONValue::string(QString(QChar(0xD800)) + u'a') } })
                  .serialized(),
        QByteArray("{\"?\":\"?a\"}"));
    // The writer nests exactly as deep as the parser reads back.
    const JSONValue deepest = parsed(nested(JSONValue::maximumNestingDepth));
    EXPECT_EQ(deepest.serialized(), nested(JSONValue::maximumNestingDepth));
    // One more array around the deepest readable value goes past maximumNestingDepth, so the
    // writer refuses it.
    EXPECT_THROW(JSONValue::array({ deepest }).serialized(), JSONValue::SerializationError);
}
