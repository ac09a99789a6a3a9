// The reply-tag parser, the spoken-text shaping and the transcript normaliser, as tables of replies.

#include "companion/AssistantResponseText.h"

#include <gtest/gtest.h>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

using Coordinate = std::optional<QPointF>;
using Text = std::optional<QString>;

// One row of the reply table: an empty optional means the parser must give nullopt for that part,
// and `label` holds "none" when the reply ends in [POINT:none].
struct ParseCase {
    const char *name;
    QString reply;
    QString spoken;
    Text copy;
    Coordinate coordinate;
    Text label;
    std::optional<qint64> screen;
};

// gtest prints this name, rather than the struct's raw bytes, when a row fails.
void PrintTo(const ParseCase &parseCase, std::ostream *out)
{
    *out << parseCase.name;
}

class ParseAssistantResponseTest : public ::testing::TestWithParam<ParseCase>
{
};

// Each part is compared on its own, so a failing row reports which field differs.
TEST_P(ParseAssistantResponseTest, SplitsTheReply)
{
    const ParseCase &c = GetParam();
    const AssistantResponseParseResult result = AssistantResponseText::parseAssistantResponse(c.reply);
    EXPECT_EQ(result.spokenText, c.spoken);
    EXPECT_EQ(result.copyText, c.copy);
    EXPECT_EQ(result.coordinate, c.coordinate);
    EXPECT_EQ(result.elementLabel, c.label);
    EXPECT_EQ(result.screenNumber, c.screen);
}

// [POINT:none] gives no coordinate but the element label "none", which the rows expect through
// this constant.
const QString none = QStringLiteral("none");

// Rows are named case0, case1 and so on by their index, because the descriptive names contain
// spaces that gtest does not allow in test names. In "first closing tag ends the block", only
// "one" is taken as copy text. Removing the first block leaves two spaces between "a" and "b". The
// second block stays in the spoken text as written. An overflowing screen number gives no screen
// but keeps the label "tab".
INSTANTIATE_TEST_SUITE_P(Replies, ParseAssistantResponseTest,
    ::testing::Values(
        ParseCase { "copy none then point none", u"html is the structure of a web page. [COPY:none][POINT:none]"_s,
            u"html is the structure of a web page."_s, {}, {}, none, {} },
        ParseCase { "spanish copy none then point none",
            u"html es la estructura base de una pagina web. [COPY:none][POINT:none]"_s,
            u"html es la estructura base de una pagina web."_s, {}, {}, none, {} },
        ParseCase { "labelled point", u"open the color inspector. [COPY:none][POINT:1100,42:color inspector]"_s,
            u"open the color inspector."_s, {}, QPointF(1100, 42), u"color inspector"_s, {} },
        ParseCase { "spanish labelled point with accents",
            u"mira el menú source control arriba. [COPY:none][POINT:285,11:menú control]"_s,
            u"mira el menú source control arriba."_s, {}, QPointF(285, 11), u"menú control"_s, {} },
        ParseCase { "screen suffix", u"that's on your other monitor. [COPY:none][POINT:400,300:terminal:screen2]"_s,
            u"that's on your other monitor."_s, {}, QPointF(400, 300), u"terminal"_s, 2 },
        ParseCase { "spanish screen suffix",
            u"eso está en tu otro monitor. [COPY:none][POINT:400,300:terminal:screen2]"_s,
            u"eso está en tu otro monitor."_s, {}, QPointF(400, 300), u"terminal"_s, 2 },
        ParseCase { "space after the comma and no label", u"right there. [POINT:12, 34]"_s, u"right there."_s, {},
            QPointF(12, 34), {}, {} },
        ParseCase { "screen suffix without a label reads as the label", u"over here [POINT:5,6:screen2]"_s,
            u"over here"_s, {}, QPointF(5, 6), u"screen2"_s, {} },
        ParseCase { "label is trimmed of spaces", u"see [POINT:1,2:save button  ]  \n"_s, u"see"_s, {}, QPointF(1, 2),
            u"save button"_s, {} },
        ParseCase { "screen number that overflows parses as none",
            u"there [POINT:1,2:tab:screen99999999999999999999999]"_s, u"there"_s, {}, QPointF(1, 2), u"tab"_s, {} },
        ParseCase { "label with a colon does not match", u"at [POINT:1,2:10:30 meeting]"_s,
            u"at [POINT:1,2:10:30 meeting]"_s, {}, {}, {}, {} },
        ParseCase {
            "lower-case point is plain text", u"look [point:1,2:menu]"_s, u"look [point:1,2:menu]"_s, {}, {}, {}, {} },
        ParseCase { "point tag followed by words is plain text", u"look [POINT:1,2:menu] up there"_s,
            u"look [POINT:1,2:menu] up there"_s, {}, {}, {}, {} },
        ParseCase { "mixed-case copy block with spaces in the tags",
            u"here you go. [ Copy ]\n  Hola Ana, gracias.\n[/ cOpY ][POINT:940,512:botón responder]"_s,
            u"here you go."_s, u"Hola Ana, gracias."_s, QPointF(940, 512), u"botón responder"_s, {} },
        ParseCase { "copy block text is joined around", u"before [COPY]x[/COPY]after"_s, u"before after"_s, u"x"_s, {},
            {}, {} },
        ParseCase { "first closing tag ends the block", u"a [COPY]one[/COPY] b [COPY]two[/COPY] c"_s,
            u"a  b [COPY]two[/COPY] c"_s, u"one"_s, {}, {}, {} },
        ParseCase { "blank copy block gives no copy text", u"nothing [COPY] \n\t [/COPY][POINT:none]"_s, u"nothing"_s,
            {}, {}, none, {} },
        ParseCase { "copy none keeps a copy block in the text", u"hi [COPY]text[/COPY] [copy : NONE ]"_s,
            u"hi [COPY]text[/COPY]"_s, {}, {}, {}, {} },
        ParseCase { "no tags at all", u"  just an answer.\n"_s, u"just an answer."_s, {}, {}, {}, {} },
        ParseCase { "only tags", u"[COPY]ls -la[/COPY][POINT:3,4:terminal]"_s, QString(), u"ls -la"_s, QPointF(3, 4),
            u"terminal"_s, {} }),
    [](const ::testing::TestParamInfo<ParseCase> &caseInfo) { return "case" + std::to_string(caseInfo.index); });

// parsePointTag reads only the POINT tag. The COPY block stays in the spoken text, copyText stays
// empty, and the space before the tag is trimmed.
TEST(ParsePointTagTest, LeavesCopyTagsInTheSpokenText)
{
    const AssistantResponseParseResult result
        = AssistantResponseText::parsePointTag(u"mira aquí [COPY]texto[/COPY] [POINT:10,20:botón]"_s);
    EXPECT_EQ(result.spokenText, u"mira aquí [COPY]texto[/COPY]"_s);
    EXPECT_EQ(result.copyText, std::nullopt);
    EXPECT_EQ(result.coordinate, QPointF(10, 20));
    EXPECT_EQ(result.elementLabel, u"botón"_s);
}

// One row for shapeSpokenReply: `detail` selects the larger length cap, and `expected` is the
// exact spoken text.
struct ShapeCase {
    const char *name;
    QString text;
    bool detail;
    QString expected;
};

class ShapeSpokenReplyTest : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(ShapeSpokenReplyTest, Shapes)
{
    EXPECT_EQ(AssistantResponseText::shapeSpokenReply(GetParam().text, GetParam().detail), GetParam().expected);
}

// Builds a string of `count` copies of one character for the length-cap rows.
QString repeated(QChar character, qsizetype count)
{
    return QString(count, character);
}

// A 99-letter sentence with its full stop at position 100, then a space and 99 more letters.
const QString firstSentence = repeated(u'a', 99) + u'.';
// This totals 100 + 1 + 99 = 200 characters. Without detail it is cut back to firstSentence; with
// detail all 200 fit.
const QString twoSentences = firstSentence + u' ' + repeated(u'b', 99);
// 200 letters without a space: a hard cut inside the word.
const QString oneLongWord = repeated(u'c', 200);
// Words only: cut at the last space of the first 160 characters.
const QString manyWords = QStringLiteral("palabra ").repeated(30);
// A quotation that ends inside the cap: the cut keeps the closing mark and adds a full stop after it.
const QString quoted = u"she said \"go home.\" "_s + repeated(u'd', 170);
// The curly closing mark follows "!"; the cut keeps "’" whole and puts the added full stop after
// it.
const QString quotedCurly = u"dijo ‘ya voy!’ "_s + repeated(u'e', 170);
// Emoji count as one character each: 150 of them fit the cap although they take 300 UTF-16 units.
const QString emoji = u"👋"_s.repeated(150);

// The word row counts as follows. "palabra " repeated 30 times is 240 characters. The first 160
// characters are exactly 20 words, with the last space at index 159. Cutting there and trimming
// leaves 20 words, followed by an added full stop. Text under the cap is only trimmed and
// collapsed onto one line, and blank text gives an empty QString.
INSTANTIATE_TEST_SUITE_P(Replies, ShapeSpokenReplyTest,
    ::testing::Values(ShapeCase { "first sentence of a long reply", twoSentences, false, firstSentence },
        ShapeCase { "whole reply under the detail cap", twoSentences, true, twoSentences },
        ShapeCase { "hard cut inside a word", oneLongWord, false, repeated(u'c', 160) + u'.' },
        ShapeCase {
            "cut at the last space", manyWords, false, QStringLiteral("palabra ").repeated(20).trimmed() + u'.' },
        ShapeCase { "after a closing straight quote", quoted, false, u"she said \"go home.\"."_s },
        ShapeCase { "after a closing curly quote", quotedCurly, false, u"dijo ‘ya voy!’."_s },
        ShapeCase { "lines and runs of spaces become one line", u"first line\n\n   second    line\r\n\n\tthird line"_s,
            false, u"first line second line third line"_s },
        ShapeCase { "short text keeps its missing full stop", u"  claro que sí "_s, false, u"claro que sí"_s },
        ShapeCase { "blank text", u" \n\t "_s, false, QString() },
        ShapeCase { "emoji are one character each", emoji, false, emoji }),
    [](const ::testing::TestParamInfo<ShapeCase> &caseInfo) { return "case" + std::to_string(caseInfo.index); });

// 161 emoji take 322 UTF-16 units, and a cut at 160 units would keep only 80 of them. The expected
// 160 emoji plus a full stop show that the count is by perceived characters.
TEST(ShapeSpokenReplyTest, CutCountsUserPerceivedCharacters)
{
    // 161 emoji: over the cap, no terminator and no space, so the first 160 emoji are kept whole.
    const QString text = u"👋"_s.repeated(161);
    EXPECT_EQ(AssistantResponseText::shapeSpokenReply(text, false), u"👋"_s.repeated(160) + u'.');
}

// The transcript is lowercased and stripped of accents (ó to o, ñ to n). Punctuation becomes word
// breaks: "what's" gives "what s". Runs of spaces collapse to one, the ends are trimmed, and a
// transcript of only punctuation yields an empty string.
TEST(NormalizeTranscriptTest, FoldsToBareWords)
{
    const struct {
        QString transcript;
        QString expected;
    } cases[] = {
        { u"¡Hola, Pemo! ¿Cómo estás?"_s, u"hola pemo como estas"_s },
        { u"  Hey,   THERE!\n  Pemo…  "_s, u"hey there pemo"_s },
        { u"Buenos días, señorita"_s, u"buenos dias senorita"_s },
        { u"what's up 2 you"_s, u"what s up 2 you"_s },
        { u"¿?¡!"_s, QString() },
    };
    // The transcript is streamed with each failure so that the failing row can be identified.
    for (const auto &c : cases) {
        EXPECT_EQ(AssistantResponseText::normalizeTranscriptForGreeting(c.transcript), c.expected)
            << c.transcript.toStdString();
    }
}

} // namespace
