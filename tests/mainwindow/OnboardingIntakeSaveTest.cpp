// The intake's Save without widgets: the language and personality applied with their fallbacks, the intake
// completed only by a draft that reached the disk, and a failed save reported and cleared by the next one.

#include "mainwindow/OnboardingIntakeSave.h"

#include "core/UserDefaults.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace {

using Language = AssistantLanguageOption;

// languageKey is where setLanguage stores the raw language value, which commit falls back to.
// personalityKey is read back to check which preset commit applied.
const QString languageKey = QStringLiteral("selectedAssistantLanguageOption");
const QString personalityKey = QStringLiteral("selectedPersonalityPreset");
// The only account in these tests. The constructor scopes the store to it and the store's account
// supplier returns it, so storageKey(email) is the key the draft is written under and the key a
// successful save must remove.
const QString email = QStringLiteral("ana@example.test");

// Everything but the name, language and personality is fixed, so rows and rounds differ only in
// the fields commit maps or the save cannot write.
PemoOnboardingIntakeDraft draftOf(
    const QString &name, const QString &language, std::optional<QString> personality = std::nullopt)
{
    return PemoOnboardingIntakeDraft(name, language, PemoOnboardingHowDidYouHearOption::reddit,
        QStringLiteral("Plan my week"), { PemoOnboardingContextSource::calendar }, std::move(personality));
}

// The store and the save share environment.defaults(). The save reaches the rest of the app only
// through the four callbacks, so these tests need no widgets or companion.
class OnboardingIntakeSaveTest : public ::testing::Test
{
protected:
    // Runs before any test body, so every draft key below is the per-account key rather than the
    // base key.
    OnboardingIntakeSaveTest() { store.updateStorageScope(email); }

    // The language as the companion keeps it: in memory for the failure text, stored for the draft's fallback.
    void setLanguage(Language language)
    {
        current = language;
        environment.defaults().setString(languageKey, rawValue(language));
    }

    // Records the save's state at each changed callback. The defaulted == lets a whole QList of
    // them be compared in one EXPECT_EQ.
    struct Snapshot {
        bool isSubmitting;
        std::optional<QString> error;
        bool operator==(const Snapshot &) const = default;
    };

    TestEnvironment environment;
    VirtualScheduler scheduler;
    PemoOnboardingIntakeStore store { environment.defaults(), PemoOnboardingIntakeStore::baseStorageKey, true,
        [] { return std::optional(email); }, scheduler };
    // Starts as English. Row three relies on this: an unknown language leaves it unchanged.
    Language current = Language::english;
    int completions = 0;
    QList<Snapshot> changes;
    // Declared after store and current, so members are built in an order where the store exists
    // before the save that refers to it. applyLanguage goes through setLanguage, so a committed
    // language changes both memory and the stored fallback.
    OnboardingIntakeSave save { store,
        { .applyLanguage = [this](Language language) { setLanguage(language); },
            .language = [this] { return current; },
            .markCompleted = [this] { ++completions; },
            .changed =
                [this] {
                    // Reads save when the callback fires, so each snapshot shows the state of that
                    // moment.
                    changes.append({ save.isSubmitting(), save.error() });
                } } };
};

} // namespace

// Trace of the last row: the empty language is unknown, so Spanish stays as it was. The unknown
// "sassy" preset becomes "warm", the same value stored when no personality is given.
TEST_F(OnboardingIntakeSaveTest, TheCommittedLanguageAndPersonalityAreMappedWithFallbacks)
{
    const struct {
        const char *name;
        Language before;
        QString language;
        std::optional<QString> personality;
        Language expectedLanguage;
        QString expectedPersonality;
    } rows[] = {
        { "spanish, no personality", Language::english, QStringLiteral("latin_american_spanish"), std::nullopt,
            Language::latinAmericanSpanish, QStringLiteral("warm") },
        { "english, grounded", Language::latinAmericanSpanish, QStringLiteral("english"), QStringLiteral("grounded"),
            Language::english, QStringLiteral("grounded") },
        { "unknown language keeps english", Language::english, QStringLiteral("klingon"), QStringLiteral("playful"),
            Language::english, QStringLiteral("playful") },
        { "unknown language keeps spanish, unknown preset", Language::latinAmericanSpanish, QString(),
            QStringLiteral("sassy"), Language::latinAmericanSpanish, QStringLiteral("warm") },
    };
    const QString key = PemoOnboardingIntakeStore::storageKey(email);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture lives across all rows, so the counter is reset for each row to count that
        // row's save alone.
        completions = 0;
        setLanguage(row.before);
        // Removed each row, so the "warm" in rows one and four can only come from commit, not from
        // an earlier row's value.
        environment.defaults().remove(personalityKey);
        const PemoOnboardingIntakeDraft draft = draftOf(QStringLiteral("Ana"), row.language, row.personality);
        store.setDraft(draft);
        // The draft must be on disk before the save. Only then does the missing key at the end
        // show that the save removed it.
        ASSERT_TRUE(store.flushDraft());
        ASSERT_TRUE(environment.defaults().contains(key));

        // Commit applies only the language and the personality. Completion and clearing the draft
        // wait for save().
        save.commit(draft);
        EXPECT_EQ(current, row.expectedLanguage);
        EXPECT_EQ(environment.defaults().string(personalityKey), row.expectedPersonality);
        EXPECT_EQ(completions, 0) << "nothing is written before the save";

        EXPECT_TRUE(save.save());
        EXPECT_EQ(completions, 1) << "saved whatever the language";
        EXPECT_FALSE(environment.defaults().contains(key));
        EXPECT_EQ(store.draft(), PemoOnboardingIntakeDraft::defaultDraft());
        EXPECT_FALSE(save.error());
    }
}

TEST_F(OnboardingIntakeSaveTest, AFailedSaveIsReportedInTheLanguageOfTheMomentKeepsTheDraftAndTheNextSaveClearsIt)
{
    // A lone surrogate cannot be written as UTF-8: the draft cannot be stored.
    const QString unwritable = QStringLiteral("Ana") + QChar(0xD800);
    for (const auto &[raw, expected] : {
             std::pair {
                 QStringLiteral("english"), QStringLiteral("I could not save this setup yet. Please try again.") },
             std::pair { QStringLiteral("latin_american_spanish"),
                 QStringLiteral("No pude guardar esta configuración todavía. Inténtalo de nuevo.") },
         }) {
        SCOPED_TRACE(raw.toStdString());
        // Cleared per round, so each language's own sequence of changes is compared without the
        // previous round's.
        changes.clear();
        const PemoOnboardingIntakeDraft draft = draftOf(unwritable, raw, QStringLiteral("grounded"));
        store.setDraft(draft);
        save.commit(draft);
        // The draft with the lone surrogate cannot be written, so save() returns false. The error
        // text follows the language commit just applied, which is the draft's.
        EXPECT_FALSE(save.save());
        EXPECT_EQ(save.error(), expected);
        EXPECT_FALSE(save.isSubmitting());
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(store.draft(), draft);
        EXPECT_EQ(environment.defaults().string(personalityKey), QStringLiteral("grounded")) << "left applied";
        // Committing clears the previous failure; the save is shown as running, then as failed.
        const QList<Snapshot> expectedChanges { { false, std::nullopt }, { true, std::nullopt }, { false, expected } };
        EXPECT_EQ(changes, expectedChanges);
    }

    // A writable name and no personality, in Spanish, so this save can reach the disk.
    const PemoOnboardingIntakeDraft fixed = draftOf(QStringLiteral("Ana"), QStringLiteral("latin_american_spanish"));
    store.setDraft(fixed);
    save.commit(fixed);
    // The Spanish failure from the last round is gone before save() runs.
    EXPECT_FALSE(save.error()) << "cleared as the commit starts";
    EXPECT_TRUE(save.save());
    EXPECT_FALSE(save.error());
    // One completion, not three: the two failed saves never called markCompleted.
    EXPECT_EQ(completions, 1);
}
