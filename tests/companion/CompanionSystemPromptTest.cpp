// The system prompt: the fixed texts as written, the language phrase in both places, and its examples in the
// tag format the parser reads.

#include "companion/CompanionSystemPrompt.h"

#include "companion/AssistantResponseText.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads a prompt resource as UTF-8. If it cannot be opened, a non-fatal failure naming the
// resource is recorded and empty text is returned, so the checks that follow fail instead of
// crashing.
QString resourceText(const QString &name)
{
    // Loaded through the prompt builder first, so the resources are registered.
    (void)CompanionSystemPrompt::buildSystemPrompt(AssistantLanguageOption::english);
    // The leading colon makes QFile read from the Qt resource system, not from disk.
    QFile file(u":/prompts/"_s + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Counts Unicode code points rather than UTF-16 units, so a character outside the Basic
// Multilingual Plane counts once, where size() would count it twice.
qsizetype characterCount(const QString &text)
{
    return text.toUcs4().size();
}

// The three pieces are meant to be joined with the language phrase between them: the opening stops
// at "reply entirely in ", the rules start with ". " and stop at "must stay in ", and the body
// starts with ".".
TEST(CompanionSystemPromptTest, FixedTextsAreExactlyAsWritten)
{
    const QString opening = resourceText(u"opening.txt"_s);
    const QString rules = resourceText(u"language-rules.txt"_s);
    const QString body = resourceText(u"body.txt"_s);

    // These are code-point lengths, so any edit to a prompt resource has to be matched here.
    EXPECT_EQ(characterCount(opening), 353);
    EXPECT_TRUE(
        opening.startsWith(u"you're pemo, a friendly always-on companion that lives in the user's menu bar."_s));
    EXPECT_TRUE(opening.endsWith(u"this is an ongoing conversation — you remember everything they've said "
                                 u"before.\n\nrules:\n- reply entirely in "_s));

    EXPECT_EQ(characterCount(rules), 469);
    EXPECT_TRUE(rules.startsWith(u". treat the selected app language as a hard rule, not a soft preference.\n"_s));
    EXPECT_TRUE(rules.endsWith(u"but your explanation itself must stay in "_s));

    EXPECT_EQ(characterCount(body), 5087);
    EXPECT_TRUE(body.startsWith(u".\n- default to one short sentence."_s));
    EXPECT_TRUE(body.endsWith(u"- element is on screen 2 (not where cursor is): \"eso está en tu otro monitor, donde "
                              u"tienes la terminal abierta. [COPY:none][POINT:400,300:terminal:screen2]\""_s));
    EXPECT_TRUE(body.contains(u"- keep your default spoken reply tight — usually under about 140 characters."_s));
    EXPECT_TRUE(body.contains(u"format: [POINT:x,y:label] where x,y are integer pixel coordinates"_s));
    // A carriage return anywhere in the body, for example from a CRLF checkout of the resource,
    // fails this check.
    EXPECT_FALSE(body.contains(u'\r'));
}

// For each language, the full prompt must be exactly opening, phrase, rules, phrase and body, with
// nothing added or trimmed at the joins.
TEST(CompanionSystemPromptTest, LanguagePhraseEndsBothLanguageRules)
{
    const struct {
        AssistantLanguageOption language;
        QString phrase;
        QString otherPhrase;
    } cases[] = {
        { AssistantLanguageOption::english, u"english"_s, u"neutral latin american spanish"_s },
        { AssistantLanguageOption::latinAmericanSpanish, u"neutral latin american spanish"_s,
            u"reply entirely in english"_s },
    };
    const QString opening = resourceText(u"opening.txt"_s);
    const QString rules = resourceText(u"language-rules.txt"_s);
    const QString body = resourceText(u"body.txt"_s);
    for (const auto &c : cases) {
        const QString prompt = CompanionSystemPrompt::buildSystemPrompt(c.language);
        EXPECT_EQ(prompt, opening + c.phrase + rules + c.phrase + body);
        // These two checks pin down both joins, so the phrase has to land in both rule sentences
        // with the punctuation from the pieces around it.
        EXPECT_TRUE(prompt.contains(u"- reply entirely in "_s + c.phrase + u". treat"_s));
        EXPECT_TRUE(prompt.contains(u"must stay in "_s + c.phrase + u".\n- default"_s));
        // The Spanish case checks for the whole English instruction rather than the bare word
        // "english".
        EXPECT_FALSE(prompt.contains(c.otherPhrase));
    }
}

// The no-argument overload reads the stored language on each call, so changing the stored value
// between calls changes the next prompt.
TEST(CompanionSystemPromptTest, FollowsTheStoredLanguageOnEveryCall)
{
    TestEnvironment environment;
    environment.defaults().setString(u"selectedAssistantLanguageOption"_s, u"english"_s);
    EXPECT_TRUE(CompanionSystemPrompt::buildSystemPrompt().contains(u"reply entirely in english."_s));
    environment.defaults().setString(u"selectedAssistantLanguageOption"_s, u"latin_american_spanish"_s);
    EXPECT_TRUE(
        CompanionSystemPrompt::buildSystemPrompt().contains(u"reply entirely in neutral latin american spanish."_s));
}

TEST(CompanionSystemPromptTest, WorkedExamplesParseAsTaught)
{
    // Each example reply in the prompt sits between the first and last double quote of its line.
    const QString prompt = CompanionSystemPrompt::buildSystemPrompt(AssistantLanguageOption::english);
    // Only the text from the examples heading onward is searched, so list lines earlier in the
    // prompt are not taken as examples.
    const QString examples = prompt.mid(prompt.indexOf(u"\nexamples:\n"_s));
    // Matches lines that start with "- ", carry a label without quotes, then ": ", and capture
    // everything between the opening quote and the quote that ends the line; because the capture
    // is greedy, quotes inside the reply stay in it.
    static const QRegularExpression example(uR"re(^- [^"]*: "(.*)"$)re"_s, QRegularExpression::MultilineOption);

    QList<AssistantResponseParseResult> parsed;
    for (auto it = example.globalMatch(examples); it.hasNext();) {
        parsed.append(AssistantResponseText::parseAssistantResponse(it.next().captured(1)));
    }
    // Exactly five example lines are expected, so adding or removing an example changes this count
    // and the indexes below.
    ASSERT_EQ(parsed.size(), 5);
    EXPECT_EQ(parsed[0].coordinate, QPointF(1100, 42));
    EXPECT_EQ(parsed[0].elementLabel, u"inspector color"_s);
    EXPECT_EQ(parsed[1].elementLabel, u"none"_s);
    // The "none" label is parsed as a label with no coordinate.
    EXPECT_EQ(parsed[1].coordinate, std::nullopt);
    EXPECT_EQ(parsed[2].spokenText,
        u"mira el menú source control arriba. entra ahí y luego toca commit, o usa command option c."_s);
    EXPECT_EQ(parsed[3].copyText,
        u"Hola Ana, gracias por el seguimiento. Sí me sirve el jueves a las tres. Si quieres, "
        u"te confirmo por la mañana con los últimos detalles. Saludos."_s);
    EXPECT_EQ(parsed[3].elementLabel, u"botón responder"_s);
    // The screen2 suffix on the last example gives screen number 2 and leaves "terminal" as the
    // label.
    EXPECT_EQ(parsed[4].screenNumber, 2);
    EXPECT_EQ(parsed[4].elementLabel, u"terminal"_s);
}

} // namespace
