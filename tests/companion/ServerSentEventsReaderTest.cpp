/*
 * Tests the reader that splits a server-sent-events byte stream into lines however the bytes
 * arrive, and the reply assembler that builds the reply text from text-delta events. The reader is
 * given chunks through feed and stops when the line callback returns false or a line grows past
 * its length cap; finish hands over a last line that has no line ending. The helpers send lines
 * either into a list or into the assembler, so the line splitting and the reply rules are tested
 * on their own and together. The last test compares the assembler with Qt's JSON parser on many
 * delta shapes.
 */
#include "companion/ServerSentEventsReader.h"

#include "companion/ClaudeAPI.h"
#include "support/FakeBackendServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Every callback returns true so the reader never stops early, and finish passes on a last line
// that lacks a line ending.
QList<QByteArray> linesOf(const QList<QByteArray> &pieces)
{
    ServerSentEventsReader reader;
    QList<QByteArray> lines;
    const auto collect = [&lines](QByteArrayView line) {
        lines.append(line.toByteArray());
        return true;
    };
    for (const QByteArray &piece : pieces) {
        reader.feed(piece, collect);
    }
    reader.finish(collect);
    return lines;
}

// The reply a whole stream assembles to, fed in the given pieces.
QString assemble(const QList<QByteArray> &pieces)
{
    ServerSentEventsReader reader;
    ClaudeAPI::ReplyAssembler assembler;
    const auto consume = [&assembler](QByteArrayView line) {
        return assembler.consumeLine(line);
    };
    for (const QByteArray &piece : pieces) {
        // When feed returns false, whether because the assembler stopped consuming or because a
        // line grew too long, the text so far is the reply and finish is skipped.
        if (!reader.feed(piece, consume)) {
            return assembler.text();
        }
    }
    // finish gives the assembler the last line even when the stream ends without a line ending.
    reader.finish(consume);
    return assembler.text();
}

QByteArray delta(const QJsonObject &deltaObject)
{
    return FakeBackendServer::event({ { QStringLiteral("type"), QStringLiteral("content_block_delta") },
        { QStringLiteral("delta"), deltaObject } });
}

QByteArray textDelta(const QString &text)
{
    return delta({ { QStringLiteral("type"), QStringLiteral("text_delta") }, { QStringLiteral("text"), text } });
}

} // namespace

// LF, CRLF and lone CR each end a line, and the empty lines they leave, including the leading CRs
// of the third input, never reach the callback.
TEST(ServerSentEventsReaderTest, EveryLineEndingGivesTheSameLinesAndEmptyLinesAreDropped)
{
    const QList<QByteArray> expected { "event: a", "data: 1", "data: 2" };
    for (const QByteArray &text : { QByteArray("event: a\ndata: 1\n\ndata: 2\n"),
             QByteArray("event: a\r\ndata: 1\r\n\r\ndata: 2"), QByteArray("\r\revent: a\rdata: 1\r\rdata: 2\r") }) {
        EXPECT_EQ(linesOf({ text }), expected) << text.toStdString();
    }
}

// Every split into two pieces, and one byte at a time, must give the same reply, so a cut between
// CR and LF must not add a line and a cut inside a multi-byte character must still decode
// correctly.
TEST(ServerSentEventsReaderTest, AStreamSplitAtAnyByteGivesTheSameReply)
{
    // Multi-byte characters, CRLF endings and a keep-alive comment, so cuts land inside each of them.
    QByteArray stream = FakeBackendServer::textStream({ QStringLiteral("¡Hola"), QStringLiteral(", mundo! "),
        QStringLiteral("🇲🇽 listo"), QStringLiteral("\n[POINT:10,20:ok]") });
    stream.replace("\n", "\r\n");
    const QString expected = QStringLiteral("¡Hola, mundo! 🇲🇽 listo\n[POINT:10,20:ok]");
    ASSERT_EQ(assemble({ stream }), expected);
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        ASSERT_EQ(assemble({ stream.left(cut), stream.mid(cut) }), expected) << "cut at " << cut;
    }
    QList<QByteArray> bytes;
    for (const char c : stream) {
        bytes.append(QByteArray(1, c));
    }
    EXPECT_EQ(assemble(bytes), expected);
}

// Only an exact "data: [DONE]" line stops reading. Without a space after the colon neither the
// text nor the marker line counts, so only the delta after them reaches the reply. Lines that are
// not JSON objects, other delta types, and missing or non-string text add nothing, and the text is
// kept without trimming.
TEST(ServerSentEventsReaderTest, OnlyTextDeltasOnDataLinesMakeTheReply)
{
    const struct {
        const char *name;
        QByteArray stream;
        QString reply;
    } cases[] = {
        { "done marker stops reading",
            textDelta(QStringLiteral("a")) + "data: [DONE]\n" + textDelta(QStringLiteral("b")), QStringLiteral("a") },
        { "no marker: text to the end", textDelta(QStringLiteral("a")) + textDelta(QStringLiteral("b")),
            QStringLiteral("ab") },
        { "marker with trailing space is not the end",
            textDelta(QStringLiteral("a")) + "data: [DONE] \n" + textDelta(QStringLiteral("b")), QStringLiteral("ab") },
        { "no space after the colon",
            "data:" + textDelta(QStringLiteral("x")).mid(6) + "data:[DONE]\n" + textDelta(QStringLiteral("y")),
            QStringLiteral("y") },
        { "event names, comments and non-JSON skipped",
            "event: content_block_delta\n: ping\ndata: not json\ndata: [1,2]\n" + textDelta(QStringLiteral("z")),
            QStringLiteral("z") },
        { "other delta types and bad text add nothing",
            delta({ { QStringLiteral("type"), QStringLiteral("input_json_delta") },
                { QStringLiteral("text"), QStringLiteral("j") } })
                + delta({ { QStringLiteral("type"), QStringLiteral("text_delta") } })
                + delta({ { QStringLiteral("type"), QStringLiteral("text_delta") }, { QStringLiteral("text"), 5 } })
                + "data: {\"type\":\"content_block_delta\",\"delta\":\"text\"}\n" + textDelta(QStringLiteral("ok")),
            QStringLiteral("ok") },
        { "payload kept untrimmed", textDelta(QStringLiteral("  spaced  ")), QStringLiteral("  spaced  ") },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(assemble({ c.stream }), c.reply) << c.name;
    }
}

// An error event sets streamError to the error's message and adds no text.
TEST(ServerSentEventsReaderTest, ErrorEventsAndOversizedInputAreReported)
{
    ClaudeAPI::ReplyAssembler assembler;
    assembler.consumeLine(
        "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}");
    EXPECT_EQ(assembler.streamError(), QStringLiteral("Overloaded"));
    EXPECT_TRUE(assembler.text().isEmpty());

    // With a cap of 16, "data: this line" (15 bytes) is still held, but the next piece pushes the
    // unfinished line over the cap. From then on feed keeps returning false and no further line is
    // delivered, so only the first line is counted.
    ServerSentEventsReader reader(16);
    int lines = 0;
    const auto count = [&lines](QByteArrayView) {
        ++lines;
        return true;
    };
    EXPECT_TRUE(reader.feed("data: short\n", count));
    EXPECT_TRUE(reader.feed("data: this line", count));
    EXPECT_FALSE(reader.feed(" keeps going without an end", count));
    EXPECT_TRUE(reader.exceededLineLength());
    EXPECT_FALSE(reader.feed("\ndata: more\n", count));
    EXPECT_EQ(lines, 1);
}

// For each index and text variant, the expected reply is what QJsonDocument makes of the JSON
// after the six-byte "data: " prefix, or empty if it does not parse as an object. The assembler
// must agree exactly, including on escapes, surrogate pairs, malformed text, raw control
// characters and unterminated strings.
TEST(ServerSentEventsReaderTest, TheServicesUsualDeltaShapeReadsAsAnyJsonParserWould)
{
    const QByteArray prefix = R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)";
    const QList<QByteArray> texts {
        R"("plain")",
        R"("tab\there \"quoted\" back\\slash \/ \b\f\r\n")",
        R"("caf\u00e9 \ud83d\ude00")",
        "\"ni\xc3\xb1o \xf0\x9f\x87\xb2\xf0\x9f\x87\xbd\"",
        "\"bad \xc3\"",
        "\"raw\tcontrol\"",
        R"("bad \x escape")",
        R"("")",
        R"("unterminated)",
        R"("two" "strings")",
    };
    const QList<QByteArray> indexes { "0", "12", "01", "-1", "1.5" };
    for (const QByteArray &index : indexes) {
        for (const QByteArray &text : texts) {
            QByteArray line = prefix + text + "}}";
            // Some index forms, such as "01", are not valid JSON, so the whole line is expected to
            // give no text.
            line.replace(R"("index":0)", "\"index\":" + index);
            const QJsonDocument document = QJsonDocument::fromJson(line.mid(6));
            const QString expected = document.isObject()
                ? document.object()[QStringLiteral("delta")][QStringLiteral("text")].toString()
                : QString();
            EXPECT_EQ(assemble({ line }), expected) << line.toStdString();
        }
    }
}
