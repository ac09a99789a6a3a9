// The intake draft: its options, its initializer, its equality and the JSON form it is stored in.

#include "onboarding/PemoOnboardingIntakeDraft.h"

#include "core/UserDefaults.h"
#include "services/PemoPersonalityPreset.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using Channel = PemoOnboardingHowDidYouHearOption;
using Source = PemoOnboardingContextSource;

// Builds a draft with every text empty, no channel, no sources and no preset, so a test can set
// just the member it cares about. The language defaults to english because the encoded form
// carries it even when everything else is empty.
PemoOnboardingIntakeDraft emptyDraft(const QString &language = QStringLiteral("english"))
{
    return PemoOnboardingIntakeDraft(QString(), language, std::nullopt, QString(), {}, std::nullopt);
}

// Sets all six members. The name is padded with spaces, the goal holds quotes, a newline and a
// non-ASCII character, and the three sources are out of their declared order. Encoding and
// equality are therefore exercised on text that needs escaping and on an order that must be kept.
PemoOnboardingIntakeDraft fullDraft()
{
    return PemoOnboardingIntakeDraft(QStringLiteral("  Ana María  "), QStringLiteral("latin_american_spanish"),
        Channel::xTwitter, QStringLiteral("Ship the \"launch\"\nby Friday ✨"),
        { Source::notes, Source::email, Source::screenshots }, QStringLiteral("playful"));
}

// Records a non-fatal failure and prints the bytes when they are not a JSON object. In that case
// QJsonDocument::object() returns an empty object, so the comparisons that follow fail too, rather
// than the test stopping here.
QJsonObject objectOf(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    EXPECT_TRUE(document.isObject()) << bytes.toStdString();
    return document.object();
}

} // namespace

// Raw values match exactly, with no case folding and no trimming. A display title such as "X", a
// capitalised spelling or a leading space all give nullopt.
TEST(PemoOnboardingIntakeOptions, RawValuesParseExactlyAndTitlesAreTheShownNames)
{
    EXPECT_EQ(fromRawValue<Channel>(QStringLiteral("x_twitter")), Channel::xTwitter);
    EXPECT_EQ(fromRawValue<Channel>(QStringLiteral("X")), std::nullopt) << "a title is not a raw value";
    EXPECT_EQ(fromRawValue<Channel>(QStringLiteral("LinkedIn")), std::nullopt);
    EXPECT_EQ(fromRawValue<Channel>(QStringLiteral("linkedin")), Channel::linkedIn);
    EXPECT_EQ(fromRawValue<Channel>(QStringLiteral(" other")), std::nullopt);
    EXPECT_EQ(fromRawValue<Source>(QStringLiteral("Calendar")), std::nullopt);
    EXPECT_EQ(fromRawValue<Source>(QStringLiteral("screenshots")), Source::screenshots);
    EXPECT_EQ(fromRawValue<PemoPersonalityPreset>(QStringLiteral("Warm")), std::nullopt);

    // A title is the shown name and can be unrelated to the raw value: the case whose raw value is
    // x_twitter is titled "X".
    EXPECT_EQ(title(Channel::xTwitter), QStringLiteral("X"));
    EXPECT_EQ(title(Channel::friendOrWordOfMouth), QStringLiteral("Friend or word of mouth"));
    EXPECT_EQ(title(Channel::appStore), QStringLiteral("App Store"));
    EXPECT_EQ(title(Source::email), QStringLiteral("Email"));

    // Every case round-trips through its raw value, and the raw values are those the stored drafts hold.
    QStringList channels;
    // allCases yields the cases in declaration order. The joined string below therefore pins both
    // the set of raw values and their order, and adding, removing or reordering a case changes it.
    for (const Channel channel : allCases<Channel>()) {
        EXPECT_EQ(fromRawValue<Channel>(rawValue(channel)), channel);
        channels.append(rawValue(channel));
    }
    EXPECT_EQ(channels.join(u' '),
        QStringLiteral("tiktok youtube instagram x_twitter reddit linkedin "
                       "friend_or_word_of_mouth coworker event app_store google_search other"));
    QStringList sources;
    for (const Source source : allCases<Source>()) {
        EXPECT_EQ(fromRawValue<Source>(rawValue(source)), source);
        sources.append(rawValue(source));
    }
    EXPECT_EQ(sources.join(u' '), QStringLiteral("calendar email files browser messages contacts notes screenshots"));
}

TEST(PemoOnboardingIntakeDraft, InitializerDropsRepeatedSourcesButAssignmentAndEqualityKeepOrder)
{
    // Five entries with calendar and email repeated come out as three. Each source keeps the
    // position of its first appearance: calendar, email, files.
    const PemoOnboardingIntakeDraft draft(QString(), QStringLiteral("english"), std::nullopt, QString(),
        { Source::calendar, Source::email, Source::calendar, Source::email, Source::files }, std::nullopt);
    EXPECT_EQ(draft.selectedContextSources, (QList<Source> { Source::calendar, Source::email, Source::files }));

    PemoOnboardingIntakeDraft edited = draft;
    // Assigning the member directly skips the initializer, so a draft can hold repeats. Decoding
    // keeps such repeats too, as the round-trip test shows.
    edited.selectedContextSources = { Source::email, Source::email };
    EXPECT_EQ(edited.selectedContextSources.size(), 2) << "only the initializer removes repeats";

    PemoOnboardingIntakeDraft reordered = draft;
    reordered.selectedContextSources = { Source::email, Source::calendar, Source::files };
    // Equality compares the source list in order, not as a set.
    EXPECT_NE(reordered, draft) << "the same sources in another order are another draft";

    // Each field takes part; absent and present optionals differ.
    const PemoOnboardingIntakeDraft full = fullDraft();
    EXPECT_EQ(full, fullDraft());
    auto changed = full;
    // Resetting an optional makes the draft unequal, so an absent value never equals a present
    // one.
    changed.howDidYouHear.reset();
    EXPECT_NE(changed, full);
    changed = full;
    changed.selectedPersonalityPresetRawValue.reset();
    EXPECT_NE(changed, full);
    changed = full;
    // Trimming the padded name gives an unequal draft, so names compare exactly, whitespace
    // included.
    changed.preferredName = changed.preferredName.trimmed();
    EXPECT_NE(changed, full);
}

TEST(PemoOnboardingIntakeDraft, EncodesRequiredMembersAlwaysAndOptionalOnesOnlyWhenSet)
{
    // encoded returns an optional; nullopt means the draft could not be written, which only the
    // unicode test below provokes.
    const auto emptyBytes = emptyDraft().encoded();
    ASSERT_TRUE(emptyBytes);
    EXPECT_FALSE(emptyBytes->contains('\n')) << "compact, as the encoder writes by default";
    // Unset optionals are left out rather than written as null, so the empty draft has exactly the
    // four required members.
    EXPECT_FALSE(emptyBytes->contains("null"));
    const QJsonObject empty = objectOf(*emptyBytes);
    EXPECT_EQ(empty,
        (QJsonObject { { QStringLiteral("preferredName"), QString() },
            { QStringLiteral("preferredAssistantLanguageRawValue"), QStringLiteral("english") },
            { QStringLiteral("primaryGoal"), QString() },
            { QStringLiteral("selectedContextSources"), QJsonArray() } }));

    // With both optionals set there are six members. The channel and preset are stored as
    // raw-value strings, and the sources are stored in list order rather than declaration order.
    const QJsonObject full = objectOf(*fullDraft().encoded());
    EXPECT_EQ(full.size(), 6);
    EXPECT_EQ(full.value(QStringLiteral("howDidYouHear")), QStringLiteral("x_twitter"));
    EXPECT_EQ(full.value(QStringLiteral("selectedPersonalityPresetRawValue")), QStringLiteral("playful"));
    EXPECT_EQ(full.value(QStringLiteral("selectedContextSources")),
        (QJsonArray { QStringLiteral("notes"), QStringLiteral("email"), QStringLiteral("screenshots") }));
    EXPECT_EQ(full.value(QStringLiteral("preferredName")), QStringLiteral("  Ana María  ")) << "kept as typed";
}

TEST(PemoOnboardingIntakeDraft, DecodingWhatWasEncodedGivesTheSameDraft)
{
    // Checks that a language text outside the usual english value is stored and read back
    // unchanged.
    PemoOnboardingIntakeDraft repeated = emptyDraft(QStringLiteral("klingon"));
    // Repeats set by assignment survive the round trip, so decoding does not remove duplicates the
    // way the initializer does.
    repeated.selectedContextSources = { Source::email, Source::email };
    repeated.selectedPersonalityPresetRawValue = QStringLiteral("bold");
    PemoOnboardingIntakeDraft channelOnly = emptyDraft();
    channelOnly.howDidYouHear = Channel::other;
    PemoOnboardingIntakeDraft emoji = emptyDraft();
    emoji.preferredName = QStringLiteral("🦊 Zoë \\ \"/\" \t");
    // An empty preset text is present, not absent, and must come back present.
    emoji.selectedPersonalityPresetRawValue = QString();

    for (const PemoOnboardingIntakeDraft &draft : { emptyDraft(), fullDraft(), repeated, channelOnly, emoji }) {
        const auto bytes = draft.encoded();
        ASSERT_TRUE(bytes);
        // Each of the five drafts must decode to an equal draft. The bytes are printed on failure.
        EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*bytes), draft) << bytes->toStdString();
    }
}

TEST(PemoOnboardingIntakeDraft, DecodingFailsAsAWholeOnMissingMembersWrongTypesAndUnknownOptions)
{
    // Serves as the baseline: each failure below differs from a valid shape like this one in a
    // single way.
    const QByteArray valid = R"({"preferredName":"Ana","preferredAssistantLanguageRawValue":"english",)"
                             R"("primaryGoal":"","selectedContextSources":["email"]})";
    ASSERT_TRUE(PemoOnboardingIntakeDraft::decoded(valid));

    // Each entry breaks one rule, and decoded must return nullopt for the whole draft, never a
    // partial one. The failures are: bytes that are not a JSON object; each of the four required
    // members missing; a required member that is null or of the wrong type; sources that are not
    // an array of exact raw values (one unknown entry sinks the whole list); a channel given as a
    // title or a number; and a non-string preset.
    const char *const failures[] = {
        "",
        "not json",
        "[]",
        "\"draft\"",
        "null",
        R"({"preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":[]})",
        R"({"preferredName":"","primaryGoal":"","selectedContextSources":[]})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","selectedContextSources":[]})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":""})",
        R"({"preferredName":null,"preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":[]})",
        R"({"preferredName":7,"preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":[]})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":1,"primaryGoal":"","selectedContextSources":[]})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":"email"})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":[null]})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":["Email"]})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":["email","fax"]})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":[],"howDidYouHear":"X"})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":[],"howDidYouHear":3})",
        R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":[],"selectedPersonalityPresetRawValue":true})",
        // An escaped lone surrogate is no text anyone typed, and it could not be written back.
        R"({"preferredName":"\ud800","preferredAssistantLanguageRawValue":"english","primaryGoal":"","selectedContextSources":[]})",
        "{\"preferredName\":\"\xff\xfe\",\"preferredAssistantLanguageRawValue\":\"english\",\"primaryGoal\":\"\","
        "\"selectedContextSources\":[]}",
    };
    // Covers every entry in the list, printing the bytes of whichever one decodes.
    for (const char *bytes : failures) {
        EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(QByteArray(bytes)), std::nullopt) << bytes;
    }
}

TEST(PemoOnboardingIntakeDraft, DecodingToleratesNullOptionalsUnknownMembersAndAnyLanguageOrPresetText)
{
    struct Case {
        const char *json;
        PemoOnboardingIntakeDraft expected;
    };
    PemoOnboardingIntakeDraft repeated = emptyDraft();
    repeated.selectedContextSources = { Source::email, Source::calendar, Source::email };
    PemoOnboardingIntakeDraft oddTexts = emptyDraft(QStringLiteral("French"));
    oddTexts.selectedPersonalityPresetRawValue = QStringLiteral("sarcastic");
    // Null optionals read as absent, unknown members of any shape are ignored, and repeated
    // sources are kept in order. The language and preset texts are taken as they stand, even a
    // capitalised language or a preset outside the known ones.
    const Case cases[] = {
        { R"({"howDidYouHear":null,"selectedPersonalityPresetRawValue":null,"preferredName":"","primaryGoal":"",)"
          R"("preferredAssistantLanguageRawValue":"english","selectedContextSources":[]})",
            emptyDraft() },
        { R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"",)"
          R"("selectedContextSources":[],"futureMember":{"nested":[1,2]},"version":2})",
            emptyDraft() },
        { R"({"preferredName":"","preferredAssistantLanguageRawValue":"english","primaryGoal":"",)"
          R"("selectedContextSources":["email","calendar","email"]})",
            repeated },
        { R"({"preferredName":"","preferredAssistantLanguageRawValue":"French","primaryGoal":"",)"
          R"("selectedContextSources":[],"selectedPersonalityPresetRawValue":"sarcastic"})",
            oddTexts },
    };
    for (const Case &c : cases) {
        // Each case must decode to its expected draft, with the JSON printed on failure.
        EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(QByteArray(c.json)), c.expected) << c.json;
    }
}

TEST(PemoOnboardingIntakeDraft, ATextThatIsNotValidUnicodeCannotBeEncoded)
{
    PemoOnboardingIntakeDraft draft = emptyDraft();
    // A lone high surrogate in the goal makes encoded return nullopt, while the full pair below
    // encodes. The optional preset gets the same check, so text members beyond the required ones
    // are validated too.
    draft.primaryGoal = QString(QChar(0xD83D)); // half of a surrogate pair
    EXPECT_EQ(draft.encoded(), std::nullopt);
    draft.primaryGoal = QStringLiteral("🦊");
    EXPECT_TRUE(draft.encoded());
    draft.selectedPersonalityPresetRawValue = QString(QChar(0xDC00));
    EXPECT_EQ(draft.encoded(), std::nullopt);
}

// The default draft is made once per process, so this runs in a child process of its own where nothing has
// asked for it yet.
TEST(PemoOnboardingIntakeDraftDeathTest, DefaultDraftKeepsTheLanguageOfItsFirstUse)
{
    // EXPECT_EXIT runs the block in a child process, and the child reports through its exit code.
    // The first call must fix the default at an otherwise empty draft in the Spanish language;
    // after the setting changes to english, the second call must still return that same draft.
    EXPECT_EXIT(
        {
            TestEnvironment environment;
            environment.defaults().setString(
                QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
            const PemoOnboardingIntakeDraft first = PemoOnboardingIntakeDraft::defaultDraft();
            environment.defaults().setString(
                QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
            const bool frozen = PemoOnboardingIntakeDraft::defaultDraft() == first
                && first == emptyDraft(QStringLiteral("latin_american_spanish"));
            std::exit(frozen ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
