/*
 * Checks the message layer of the streaming protocol without a socket or event loop: building the
 * WebSocket address with its fixed query, the two outbound control messages, decoding inbound JSON
 * into kinds and fields, range checks on turn numbers, and how AssemblyAIStreamingTurnTranscript
 * orders turns that arrive without a number. Every check calls the free functions or the
 * transcript directly.
 */
#include "voice/AssemblyAIStreamingProtocol.h"

#include "voice/AssemblyAIStreamingTurnTranscript.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace AssemblyAIStreamingProtocol;

TEST(AssemblyAIStreamingProtocolTest, TheSocketAddressCarriesTheFixedQueryInOrder)
{
    const QUrl endpoint(QStringLiteral("wss://streaming.example.com"));
    // The token holds '+', '/' and '=', which must survive query encoding; the keyterms hold a
    // padded term, a null string and a plain one, to show trimming and the dropping of blanks.
    const QUrl url = makeStreamingWebSocketURL(
        endpoint, QStringLiteral("tok+/=en"), { QStringLiteral(" \nXcode  "), QString(), QStringLiteral("Vercel") });
    EXPECT_EQ(url.scheme(), QStringLiteral("wss"));
    EXPECT_EQ(url.path(), QStringLiteral("/v3/ws"));
    const QUrlQuery query(url);
    QStringList names;
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        names.append(item.first);
    }
    // The order of the item names is part of what is checked, not only their presence.
    EXPECT_EQ(
        names, (QStringList { "sample_rate", "encoding", "format_turns", "speech_model", "keyterms_prompt", "token" }));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("sample_rate")), QStringLiteral("16000"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("encoding")), QStringLiteral("pcm_s16le"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("format_turns")), QStringLiteral("true"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("speech_model")), QStringLiteral("u3-rt-pro"));
    // Only the two non-blank terms remain, trimmed, as a compact JSON array.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("keyterms_prompt"), QUrl::FullyDecoded),
        QStringLiteral("[\"Xcode\",\"Vercel\"]"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("tok+/=en"));

    // Blank terms give no keyterms item; an empty token still gives the token item.
    const QUrlQuery bare(makeStreamingWebSocketURL(endpoint, QString(), { QStringLiteral("  ") }));
    EXPECT_FALSE(bare.hasQueryItem(QStringLiteral("keyterms_prompt")));
    EXPECT_TRUE(bare.hasQueryItem(QStringLiteral("token")));
    EXPECT_EQ(bare.queryItemValue(QStringLiteral("token")), QString());
    // std::nullopt, unlike an empty token, leaves the token item out entirely.
    EXPECT_FALSE(
        QUrlQuery(makeStreamingWebSocketURL(endpoint, std::nullopt, {})).hasQueryItem(QStringLiteral("token")));

    // An empty endpoint is refused with the transcription error rather than giving a half-built
    // address.
    EXPECT_THROW(makeStreamingWebSocketURL(QUrl(), std::nullopt, {}), BuddyTranscriptionError);
}

TEST(AssemblyAIStreamingProtocolTest, ControlMessagesAreCompactJson)
{
    EXPECT_EQ(forceEndpointMessage(), QByteArray("{\"type\":\"ForceEndpoint\"}"));
    EXPECT_EQ(terminateMessage(), QByteArray("{\"type\":\"Terminate\"}"));
}

TEST(AssemblyAIStreamingProtocolTest, InboundMessagesDecodeByTheirLowerCasedType)
{
    using Kind = InboundMessage::Kind;
    struct Case {
        const char *json;
        Kind kind;
    };
    // Type matching ignores case, a known but unused type such as SpeechStarted decodes as ignored
    // rather than failing, and a null transcript still makes a turn.
    const Case cases[] = {
        { R"({"type":"Begin","id":"x"})", Kind::begin },
        { R"({"type":"BEGIN"})", Kind::begin },
        { R"({"type":"begin"})", Kind::begin },
        { R"({"type":"Termination"})", Kind::termination },
        { R"({"type":"SpeechStarted"})", Kind::ignored },
        { R"({"type":"Turn","transcript":null})", Kind::turn },
        { R"({"type":"Error"})", Kind::error },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeInboundMessage(QByteArray(c.json)).kind, c.kind);
    }

    // The transcript comes back trimmed, and a null turn_is_formatted reads as false.
    const InboundMessage turn = decodeInboundMessage(
        R"({"type":"Turn","transcript":"  hello there \n","turn_order":3,"end_of_turn":true,"turn_is_formatted":null})");
    EXPECT_EQ(turn.transcript, QStringLiteral("hello there"));
    EXPECT_EQ(turn.turnOrder, 3);
    EXPECT_TRUE(turn.endOfTurn);
    EXPECT_FALSE(turn.turnIsFormatted);

    // The error field wins over message, message is the fallback, and a fixed sentence covers a
    // message with neither.
    EXPECT_EQ(decodeInboundMessage(R"({"type":"Error","error":"bad","message":"other"})").errorText, "bad");
    EXPECT_EQ(decodeInboundMessage(R"({"type":"Error","message":"other"})").errorText, "other");
    EXPECT_EQ(decodeInboundMessage(R"({"type":"Error"})").errorText, "AssemblyAI returned an error.");

    // A missing type, text that is not JSON, a top-level array and fields of the wrong JSON type
    // (a string turn order, a numeric end_of_turn) all throw.
    for (const char *broken : { R"({"transcript":"no type"})", "not json", "[1]", R"({"type":"Turn","turn_order":"1"})",
             R"({"type":"Turn","end_of_turn":1})" }) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(decodeInboundMessage(QByteArray(broken)), BuddyTranscriptionError);
    }
}

TEST(AssemblyAIStreamingProtocolTest, TurnNumbersAreRangeCheckedBeforeConversion)
{
    struct Case {
        const char *turnOrder;
        std::optional<qint64> expected; // none: the message does not decode
    };
    // JSON numbers arrive as doubles, so only integral values within ±9007199254740991 (2^53 − 1,
    // the largest integer a double holds exactly) are accepted; 4.0 passes as 4, while 1.5,
    // anything beyond that bound and values near the qint64 limits are rejected before any
    // conversion.
    const Case cases[] = {
        { "0", 0 },
        { "-3", -3 },
        { "9007199254740991", 9007199254740991LL },
        { "-9007199254740991", -9007199254740991LL },
        { "4.0", 4 },
        { "9007199254740993", std::nullopt },
        { "9223372036854774784", std::nullopt },
        { "9223372036854775807", std::nullopt },
        { "-9223372036854775808", std::nullopt },
        { "1e300", std::nullopt },
        { "-1e300", std::nullopt },
        { "1.5", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.turnOrder);
        const QByteArray json = QByteArray(R"({"type":"Turn","transcript":"x","turn_order":)") + c.turnOrder + "}";
        if (c.expected) {
            EXPECT_EQ(decodeInboundMessage(json).turnOrder, c.expected);
        } else {
            EXPECT_THROW(decodeInboundMessage(json), BuddyTranscriptionError);
        }
    }
}

TEST(AssemblyAIStreamingProtocolTest, UnnumberedTurnsAfterTheLargestNumberStayInOrder)
{
    AssemblyAIStreamingTurnTranscript turns;
    // The first turn takes the largest exact number, so the unnumbered turns after it cannot be
    // given a larger one yet must still sort after it.
    EXPECT_TRUE(turns.apply(QStringLiteral("one"), 9007199254740991LL, true, false));
    for (const char *text : { "two", "three", "four" }) {
        EXPECT_TRUE(turns.apply(QString::fromLatin1(text), std::nullopt, true, false));
    }
    // A turn that has not ended returns false yet still shows in the running transcript.
    EXPECT_FALSE(turns.apply(QStringLiteral("five"), std::nullopt, false, false));
    EXPECT_EQ(turns.runningTranscript(), QStringLiteral("one two three four five"));
    // The turn in progress keeps its number until it ends.
    EXPECT_TRUE(turns.apply(QStringLiteral("Five."), std::nullopt, true, true));
    EXPECT_TRUE(turns.apply(QStringLiteral("six"), std::nullopt, true, false));
    EXPECT_EQ(turns.runningTranscript(), QStringLiteral("one two three four Five. six"));
}
