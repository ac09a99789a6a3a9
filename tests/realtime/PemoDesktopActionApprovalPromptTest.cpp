/*
 * Checks the text of the desktop-action approval dialog built by
 * PemoDesktopActionApprovalPrompt::make, and its plainText helper. The first test covers localized
 * titles, button labels and the optional application line, for each action type and language. The
 * others feed network-style description, reason and name text through make or plainText and
 * compare the exact result. This shows how the text is stripped of controls and bounded by
 * graphemes, combining marks, code points and UTF-8 bytes. Each case builds a minimal request with
 * the local helper, so only the fields under test vary.
 */
#include "realtime/PemoDesktopActionApprovalPrompt.h"

#include "core/TextMetrics.h"
#include "realtime/PemoRealtimePlainText.h"

#include <gtest/gtest.h>

using Type = PemoDesktopActionType;

namespace {

// Sets the action type on both the request and its payload so the two agree; id, risk and approval
// flag keep their defaults because no prompt test here varies them.
PemoDesktopActionRequest request(Type type, const QString &description, std::optional<QString> reason = {})
{
    PemoDesktopActionRequest request;
    request.actionType = type;
    request.payload.actionType = type;
    request.payload.description = description;
    request.reason = std::move(reason);
    return request;
}

} // namespace

TEST(PemoDesktopActionApprovalPromptTest, TitlesAndButtonsInBothLanguages)
{
    struct Case {
        Type type;
        AssistantLanguageOption language;
        const char *title;
        const char *allow;
        const char *cancel;
    };
    // Types with no title of their own (scroll in English, click in Spanish) fall to the generic
    // desktop-action title, while the buttons stay the same for every type of one language.
    const Case cases[] {
        { Type::openApplication, AssistantLanguageOption::english, "Pemo wants to open an application", "Allow",
            "Cancel" },
        { Type::minimizeApplication, AssistantLanguageOption::english, "Pemo wants to minimize an application", "Allow",
            "Cancel" },
        { Type::scroll, AssistantLanguageOption::english, "Pemo wants to perform a desktop action", "Allow", "Cancel" },
        { Type::openApplication, AssistantLanguageOption::latinAmericanSpanish, "Pemo quiere abrir una aplicación",
            "Permitir", "Cancelar" },
        { Type::minimizeApplication, AssistantLanguageOption::latinAmericanSpanish,
            "Pemo quiere minimizar una aplicación", "Permitir", "Cancelar" },
        { Type::click, AssistantLanguageOption::latinAmericanSpanish, "Pemo quiere hacer una acción del escritorio",
            "Permitir", "Cancelar" },
    };
    // Every case passes no application name, so applicationLine must stay empty; only the Spanish
    // check after the loop supplies "Editor" to see the localized "Aplicación:" prefix.
    for (const Case &testCase : cases) {
        const auto prompt
            = PemoDesktopActionApprovalPrompt::make(request(testCase.type, QString()), std::nullopt, testCase.language);
        EXPECT_EQ(prompt.title, QString::fromUtf8(testCase.title));
        EXPECT_EQ(prompt.allowButtonText, QString::fromUtf8(testCase.allow));
        EXPECT_EQ(prompt.cancelButtonText, QString::fromUtf8(testCase.cancel));
        EXPECT_FALSE(prompt.applicationLine);
    }
    const auto spanish = PemoDesktopActionApprovalPrompt::make(request(Type::openApplication, QString()),
        QStringLiteral("Editor"), AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(spanish.applicationLine, QStringLiteral("Aplicación: Editor"));
}

// Text from the network can neither hide nor disguise what is asked: it arrives plain, in order, bounded.
TEST(PemoDesktopActionApprovalPromptTest, NetworkTextIsMadePlainAndBounded)
{
    struct Case {
        const char *name;
        QString description;
        std::optional<QString> reason;
        QString expected;
    };
    // Kept as a string so it can be appended both to a description here and to the application
    // name at the end of the test.
    const QString rlo = QString(QChar(0x202E));
    // Worked cuts: 700 x's keep 600 plus an ellipsis, and a 400-character reason keeps 300 plus
    // one, so reasons have a smaller bound than descriptions; in the control case the escape byte
    // goes but the printable "[31m" after it stays as literal text.
    const Case cases[] {
        { "surrounding blank lines go; an empty reason adds nothing", QStringLiteral("\n\n  Open the editor \n\n"),
            QString(), QStringLiteral("Open the editor") },
        { "a reason follows after a blank line", QStringLiteral("Open the editor"), QStringLiteral("  to write\n"),
            QStringLiteral("Open the editor\n\nto write") },
        { "markup stays literal text", QStringLiteral("<b>Open</b> <a href=\"x\">this</a> &amp;"), std::nullopt,
            QStringLiteral("<b>Open</b> <a href=\"x\">this</a> &amp;") },
        { "reordering characters are removed",
            QStringLiteral("Open ") + rlo + QStringLiteral("txt.exe") + QChar(0x2066) + QChar(0x200F) + QChar(0x2069),
            std::nullopt, QStringLiteral("Open txt.exe") },
        { "control characters are removed, tabs become spaces, CR LF one break",
            QStringLiteral("a\x01\x1b[31mb\tc\r\nd") + QChar(0x85) + QChar(0x7f), std::nullopt,
            QStringLiteral("a[31mb c\nd") },
        { "a long description is cut with an ellipsis", QString(700, u'x'), std::nullopt,
            QString(600, u'x') + QStringLiteral("…") },
        { "a long reason too", QStringLiteral("Open"), QString(400, u'y'),
            QStringLiteral("Open\n\n") + QString(300, u'y') + QStringLiteral("…") },
        { "a reason made only of control characters is none", QStringLiteral("Open"), QStringLiteral("\x01\x02 \x7f"),
            QStringLiteral("Open") },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Click is used so the title is the generic one; only informativeText is compared, built
        // as the description, a blank line, then the reason when one is left.
        const auto prompt
            = PemoDesktopActionApprovalPrompt::make(request(Type::click, testCase.description, testCase.reason),
                std::nullopt, AssistantLanguageOption::english);
        EXPECT_EQ(prompt.informativeText, testCase.expected);
    }

    // A user-perceived character is never split: the cut counts graphemes.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // With a limit of 2, three multi-code-point family characters become two whole ones plus the
    // ellipsis; a cut that counted code points or UTF-16 units would land inside the first.
    EXPECT_EQ(PemoDesktopActionApprovalPrompt::plainText(family.repeated(3), 2, true),
        family.repeated(2) + QStringLiteral("…"));
    // The application's name stays on one line.
    const auto prompt = PemoDesktopActionApprovalPrompt::make(request(Type::openApplication, QString()),
        QStringLiteral("Editor\nAllow everything") + rlo, AssistantLanguageOption::english);
    // The newline in the name became a space and the trailing reordering character was dropped, so
    // a name cannot open a second line that reads like part of the dialog.
    EXPECT_EQ(prompt.applicationLine, QStringLiteral("Application: Editor Allow everything"));
}

// What reaches the dialog is bounded in every measure, however the text is built: a flood of combining marks on
// one character keeps a few of them, one endless cluster is cut by code points, clusters of four-byte characters
// by bytes.
TEST(PemoDesktopActionApprovalPromptTest, CombiningMarksCodePointsAndBytesAreBounded)
{
    const QString acute = QString(QChar(0x0301));
    const qsizetype limit = PemoDesktopActionApprovalPrompt::maximumDescriptionLength;
    // A million marks on one base keep only maximumCombiningMarksPerCharacter of them and get no
    // ellipsis, since one grapheme is under the limit; in the next check three bases with nine
    // marks each keep four marks apiece, so the cap restarts at each base.
    EXPECT_EQ(PemoDesktopActionApprovalPrompt::plainText(QStringLiteral("a") + acute.repeated(1000000), limit, true),
        QStringLiteral("a") + acute.repeated(PemoRealtimePlainText::maximumCombiningMarksPerCharacter));
    // Marks count per character: the next base starts a new run.
    EXPECT_EQ(
        PemoDesktopActionApprovalPrompt::plainText((QStringLiteral("e") + acute.repeated(9)).repeated(3), limit, true),
        (QStringLiteral("e") + acute.repeated(4)).repeated(3));

    // One user-perceived character of a hundred thousand code points (Hangul leading consonants join).
    const QString cluster = QString(100000, QChar(0x1100));
    // The whole string is one grapheme, far under the grapheme limit, yet the result is the
    // ellipsis alone: the cluster is dropped entirely rather than kept in part.
    EXPECT_EQ(graphemeCount(cluster), 1);
    EXPECT_EQ(PemoDesktopActionApprovalPrompt::plainText(cluster, limit, true), QStringLiteral("…"));

    // A flag of seven four-byte code points, 28 bytes: 600 of them are 600 characters but too many bytes.
    const QString england = QString::fromUtf8("\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5"
                                              "\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF");
    // The flag is built from raw UTF-8, and everything after depends on it being one grapheme, so
    // this is an ASSERT and stops the test if it fails.
    ASSERT_EQ(graphemeCount(england), 1);
    // Exactly limit copies means the grapheme bound is never reached; only the UTF-8 byte bound
    // from forGraphemes(limit).utf8Bytes can cause the cut checked below.
    const QString flags = PemoDesktopActionApprovalPrompt::plainText(england.repeated(limit), limit, true);
    EXPECT_TRUE(flags.endsWith(QStringLiteral("…")));
    EXPECT_LE(flags.chopped(1).toUtf8().size(), PemoRealtimePlainText::forGraphemes(limit).utf8Bytes);
    // With the ellipsis removed, the length must be a whole multiple of one flag's UTF-16 size,
    // and at least 100 flags must survive the byte cut.
    EXPECT_TRUE(flags.chopped(1).startsWith(england.repeated(100))) << "cut between flags, never inside one";
    EXPECT_EQ(flags.chopped(1).size() % england.size(), 0);
}
