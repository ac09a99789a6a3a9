// The intake store: saving on change, one stored draft per account, reset, and research runs that a newer run,
// a change of account or a reset supersede.

#include "onboarding/PemoOnboardingIntakeStore.h"

#include "core/UserDefaults.h"
#include "support/FileObstacles.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <memory>

namespace {

using Phase = PemoOnboardingContextResearchState::Phase;
using Source = PemoOnboardingContextSource;

// The key a store uses when no account is known; the table below shows every account's key as this
// value, a dot and the email exactly as given.
const QString base = PemoOnboardingIntakeStore::baseStorageKey;

// The fixture owns the defaults and a VirtualScheduler, so deferred saves and research completions
// happen only when a test advances or drains the scheduler.
class PemoOnboardingIntakeStoreTest : public ::testing::Test
{
protected:
    // The email lambda captures this, not the current value, so the store reads whatever email the
    // test holds at the moment it asks; tests change account simply by assigning email.
    PemoOnboardingIntakeStore makeStore(const QString &key = base, bool loadPersisted = true)
    {
        return PemoOnboardingIntakeStore(
            defaults(), key, loadPersisted, [this] { return email; }, scheduler);
    }
    UserDefaults &defaults() { return environment.defaults(); }
    // Returns nullopt when the key holds nothing, which is how the tests prove that loading,
    // switching or resetting wrote nothing.
    std::optional<QByteArray> stored(const QString &key) { return defaults().data(key); }

    // Changes only preferredName from the default, so comparing against a stored draft checks one
    // field that tells drafts apart.
    static PemoOnboardingIntakeDraft named(const QString &name)
    {
        PemoOnboardingIntakeDraft draft = PemoOnboardingIntakeDraft::defaultDraft();
        draft.preferredName = name;
        return draft;
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    std::optional<QString> email; // what the auth manager reports
};

} // namespace

TEST_F(PemoOnboardingIntakeStoreTest, StartsFromTheStoredOrDefaultDraftWithoutWritingAndSavesEveryEdit)
{
    // Seed the base key before any store exists, so each store below can be checked for whether it
    // reads or ignores this entry.
    defaults().setData(base, *named(QStringLiteral("Ana")).encoded());

    // The constructor key is used as given here: "other" holds nothing, so this store starts from
    // the default even though base holds a draft.
    auto fresh = std::make_unique<PemoOnboardingIntakeStore>(
        defaults(), QStringLiteral("other"), true, [] { return std::nullopt; }, scheduler);
    EXPECT_EQ(fresh->draft(), PemoOnboardingIntakeDraft::defaultDraft());
    EXPECT_FALSE(stored(QStringLiteral("other"))) << "loading writes nothing";

    // With loadPersisted false the store ignores the stored Ana draft, and building it leaves the
    // base entry exactly as seeded.
    PemoOnboardingIntakeStore notLoading(
        defaults(), base, false, [] { return std::nullopt; }, scheduler);
    EXPECT_EQ(notLoading.draft(), PemoOnboardingIntakeDraft::defaultDraft());
    EXPECT_EQ(stored(base), named(QStringLiteral("Ana")).encoded());

    PemoOnboardingIntakeStore store(
        defaults(), base, true, [] { return std::nullopt; }, scheduler);
    EXPECT_EQ(store.draft().preferredName, QStringLiteral("Ana"));
    EXPECT_EQ(store.contextResearchState().phase(), Phase::idle);

    QSignalSpy changes(&store, &PemoOnboardingIntakeStore::draftChanged);
    auto draft = store.draft();
    draft.selectedContextSources.append(Source::notes);
    store.setDraft(draft);
    EXPECT_EQ(changes.count(), 1);
    // Advancing by exactly draftSaveDelay fires the deferred save; before that the base key would
    // still hold the seeded Ana draft.
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(base)), draft) << "saved shortly after, whole";

    draft.primaryGoal = QStringLiteral("Ship it");
    store.setDraft(draft);
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(base)), draft);
    // Setting the same draft again emits no draftChanged, so the count stays at the two real
    // edits.
    store.setDraft(draft);
    EXPECT_EQ(changes.count(), 2) << "an equal draft publishes no change";
}

TEST_F(PemoOnboardingIntakeStoreTest, EachAccountHasItsOwnKeyAndSwitchingNeverWritesBack)
{
    // Missing, empty and whitespace-only emails all fall back to base; any other email is appended
    // verbatim, so the two case variants get different keys.
    const struct {
        std::optional<QString> email;
        QString key;
    } keys[] = {
        { std::nullopt, base },
        { QString(), base },
        { QStringLiteral(" \n\t"), base },
        { QStringLiteral("Ana@Example.com"), base + QStringLiteral(".Ana@Example.com") },
        { QStringLiteral("ana@example.com"), base + QStringLiteral(".ana@example.com") },
    };
    for (const auto &k : keys) {
        EXPECT_EQ(PemoOnboardingIntakeStore::storageKey(k.email), k.key);
    }

    // The constructor's customKey lasts only until the first updateStorageScope, which moves the
    // store onto the per-account key.
    PemoOnboardingIntakeStore store = makeStore(QStringLiteral("customKey"));
    store.updateStorageScope(QStringLiteral("a@x.com"));
    store.setDraft(named(QStringLiteral("A")));
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    const auto aBytes = stored(base + QStringLiteral(".a@x.com"));
    ASSERT_TRUE(aBytes);

    // B's key holds nothing, so the store shows the default instead of carrying A's answers
    // across.
    store.updateStorageScope(QStringLiteral("b@x.com"));
    EXPECT_EQ(store.draft(), PemoOnboardingIntakeDraft::defaultDraft()) << "never the previous account's answers";
    EXPECT_FALSE(stored(base + QStringLiteral(".b@x.com"))) << "the loaded draft is not written back";
    // No advance before the next switch, so this edit is still pending when the account changes.
    store.setDraft(named(QStringLiteral("B")));

    store.updateStorageScope(QStringLiteral("a@x.com"));
    EXPECT_EQ(store.draft().preferredName, QStringLiteral("A"));
    // Reloading A returns A's saved name and leaves A's stored bytes untouched, so B's pending
    // edit did not land under A's key.
    EXPECT_EQ(stored(base + QStringLiteral(".a@x.com")), aBytes);

    // No account: the base key, whatever key the store began with.
    store.updateStorageScope(std::nullopt);
    // The instance storageKey() reports the key in use, unlike the static overload that derives a
    // key from an email.
    EXPECT_EQ(store.storageKey(), base);
    EXPECT_EQ(store.draft(), PemoOnboardingIntakeDraft::defaultDraft());
}

TEST_F(PemoOnboardingIntakeStoreTest, EmailsThatDifferOnlyInCaseOrSeparatorsKeepSeparateDraftsOnDisk)
{
    const QStringList emails {
        QStringLiteral("ana@x.com"),
        QStringLiteral("Ana@x.com"),
        QStringLiteral("a/b@x.com"),
        QStringLiteral("a\\b@x.com"),
        QStringLiteral("a%2Fb@x.com"),
        QStringLiteral("a%5Cb@x.com"),
        QStringLiteral("a"),
        QStringLiteral("a/b"),
    };
    {
        // The store lives only inside this block, and sync runs with no scheduler advance, so
        // every draft has to reach the file without waiting out the save delay.
        PemoOnboardingIntakeStore store = makeStore();
        for (const QString &address : emails) {
            // Each switch moves to a new key before the next setDraft, so every address should own
            // exactly one draft.
            store.updateStorageScope(address);
            store.setDraft(named(address));
        }
        defaults().sync();
    }
    // A fresh reader of the same file finds every draft under its own key.
    UserDefaults reopened(defaults().filePath());
    for (const QString &address : emails) {
        // Each draft's preferredName is its own address, so two addresses sharing a key would show
        // up here as the wrong name.
        EXPECT_EQ(PemoOnboardingIntakeStore::loadDraft(reopened, PemoOnboardingIntakeStore::storageKey(address))
                      .preferredName,
            address);
    }
}

TEST_F(PemoOnboardingIntakeStoreTest, AnUnreadableStoredDraftReadsAsTheDefaultAndIsLeftInPlace)
{
    // A JSON object with only two fields, stored as data, which the store is expected to treat as
    // unreadable and replace with the default in memory.
    const QByteArray broken = R"({"preferredName":"Ana","primaryGoal":""})";
    const QString key = base + QStringLiteral(".ana@x.com");
    defaults().setData(key, broken);
    // A string value instead of data under a per-account key, the second kind of entry that must
    // read as the default.
    defaults().setString(base + QStringLiteral(".text@x.com"), QStringLiteral("{}"));

    PemoOnboardingIntakeStore store = makeStore(key);
    EXPECT_EQ(store.draft(), PemoOnboardingIntakeDraft::defaultDraft());
    store.updateStorageScope(QStringLiteral("text@x.com"));
    EXPECT_EQ(store.draft(), PemoOnboardingIntakeDraft::defaultDraft()) << "a value that is not data";
    store.updateStorageScope(QStringLiteral("ana@x.com"));
    EXPECT_EQ(store.draft(), PemoOnboardingIntakeDraft::defaultDraft());
    // Falling back to the default in memory leaves both stored entries untouched.
    EXPECT_EQ(stored(key), broken) << "reading never overwrites";
    EXPECT_EQ(defaults().string(base + QStringLiteral(".text@x.com")), QStringLiteral("{}"));

    // The first edit after the fallback schedules an ordinary save, which replaces the broken
    // entry once the delay passes.
    store.setDraft(named(QStringLiteral("Ana")));
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(key)), named(QStringLiteral("Ana"))) << "the next save does";
}

TEST_F(PemoOnboardingIntakeStoreTest, ResetRemovesTheStoredDraftAndTheNextEditWritesFromTheDefault)
{
    PemoOnboardingIntakeStore store = makeStore();
    store.updateStorageScope(QStringLiteral("ana@x.com"));
    // No advance, so a save for Ana is still pending when reset runs.
    store.setDraft(named(QStringLiteral("Ana")));
    const QString key = store.storageKey();

    // reset keeps the account's key but clears the draft to the default and removes the stored
    // entry at once.
    store.reset();
    EXPECT_EQ(store.storageKey(), key);
    EXPECT_EQ(store.draft(), PemoOnboardingIntakeDraft::defaultDraft());
    EXPECT_FALSE(stored(key));

    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    EXPECT_FALSE(stored(key)) << "a save still waiting at the reset is dropped";

    // Even an assignment of the draft it already holds is saved.
    store.setDraft(store.draft());
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    // The entry comes back holding the default draft itself, so after a reset the key is written
    // again.
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(key)), PemoOnboardingIntakeDraft::defaultDraft());
    auto draft = store.draft();
    draft.howDidYouHear = PemoOnboardingHowDidYouHearOption::event;
    // A real field edit after that is saved the usual way, replacing the default on disk.
    store.setDraft(draft);
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(key)), draft);
}

TEST_F(PemoOnboardingIntakeStoreTest, ADraftThatCannotBeEncodedIsNotSavedAndPersistSaysSo)
{
    PemoOnboardingIntakeStore store = makeStore();
    store.setDraft(named(QStringLiteral("Ana")));
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    const auto saved = stored(base);
    ASSERT_TRUE(saved);

    // QChar(0xD800) is an unpaired surrogate, so this name cannot be encoded; the pending save
    // must write nothing and keep the earlier Ana bytes.
    store.setDraft(named(QString(QChar(0xD800))));
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    EXPECT_EQ(stored(base), saved) << "nothing written";
    // persist writes now, without the scheduler, and returns false because the current draft still
    // cannot be encoded.
    EXPECT_FALSE(store.persist());
    store.setDraft(named(QStringLiteral("Bea")));
    // Once the draft can be encoded again, persist succeeds at once with no scheduler advance.
    EXPECT_TRUE(store.persist());
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(base)), named(QStringLiteral("Bea")));
}

TEST_F(PemoOnboardingIntakeStoreTest, ResearchUsesTheInputsOfItsStartAndPublishesOnALaterTurn)
{
    PemoOnboardingIntakeStore store = makeStore();
    QSignalSpy states(&store, &PemoOnboardingIntakeStore::contextResearchStateChanged);
    // The name has surrounding spaces; the summary below shows it trimmed.
    auto draft = named(QStringLiteral("  Ana  "));
    draft.selectedContextSources = { Source::email };
    store.setDraft(draft);
    email = QStringLiteral("ana@north-wind.io");

    // Not forced, but the state is idle, so a run starts and the phase turns to loading
    // immediately.
    store.refreshContextResearch(false);
    EXPECT_EQ(store.contextResearchState().phase(), Phase::loading);
    email = QStringLiteral("someone@else.com"); // read at the start, not later
    store.setDraft(named(QStringLiteral("Changed")));
    // Only draining the scheduler delivers the result; by then both the name and the email have
    // changed, yet the report below uses the ones from the start.
    scheduler.runPending();

    ASSERT_EQ(store.contextResearchState().phase(), Phase::ready);
    const PemoOnboardingContextReport &report = *store.contextResearchState().report();
    EXPECT_EQ(report.organizationName, QStringLiteral("North Wind"));
    EXPECT_EQ(report.summary, QStringLiteral("Ana's account already hints at North Wind as the main working context."));
    // The last supporting signal lists the sources selected before the start, here only Email.
    EXPECT_EQ(report.supportingSignals.last(), QStringLiteral("Preferred future memory sources: Email"));
    // One change to loading and one to ready.
    EXPECT_EQ(states.count(), 2);

    // Not forced: a ready research stays.
    store.refreshContextResearch(false);
    EXPECT_EQ(store.contextResearchState().phase(), Phase::ready);
    // The unforced call publishes no further state change.
    EXPECT_EQ(states.count(), 2);
}

TEST_F(PemoOnboardingIntakeStoreTest, OnlyTheLatestResearchIsPublished)
{
    PemoOnboardingIntakeStore store = makeStore();
    email = QStringLiteral("ana@first.com");
    // A forced start with the first email; the unforced call below finds the state loading and
    // starts nothing.
    store.refreshContextResearch(true);
    email = QStringLiteral("ana@second.com");
    store.refreshContextResearch(false); // loading: starts nothing
    // Forcing again supersedes the first run while the email reads second.com, so only this run
    // may publish.
    store.refreshContextResearch(true);
    email = QStringLiteral("ana@third.com");
    store.refreshContextResearch(false);
    // The spy is attached after all the starts, so it counts only what the drain publishes.
    QSignalSpy states(&store, &PemoOnboardingIntakeStore::contextResearchStateChanged);
    scheduler.runPending();
    ASSERT_EQ(store.contextResearchState().phase(), Phase::ready);
    // The organization name follows the surviving run's email, not the first or the third.
    EXPECT_EQ(store.contextResearchState().report()->organizationName, QStringLiteral("Second"));
    EXPECT_EQ(states.count(), 1) << "superseded runs publish nothing";
}

TEST_F(PemoOnboardingIntakeStoreTest, AChangeOfAccountOrAResetDropsTheResearchInFlight)
{
    PemoOnboardingIntakeStore store = makeStore();
    store.updateStorageScope(QStringLiteral("a@acme.com"));
    email = QStringLiteral("a@acme.com");
    store.refreshContextResearch(true);
    // The same account as the current scope, so the running research keeps loading.
    store.updateStorageScope(QStringLiteral("a@acme.com"));
    EXPECT_EQ(store.contextResearchState().phase(), Phase::loading) << "the same account changes nothing";

    // A's research comes back after the switch to B: it is not B's.
    email = QStringLiteral("b@globex.com");
    store.updateStorageScope(email);
    // Switching accounts puts research back to idle at once, and the earlier run's late result is
    // dropped when it completes.
    EXPECT_EQ(store.contextResearchState().phase(), Phase::idle);
    scheduler.runPending();
    EXPECT_EQ(store.contextResearchState().phase(), Phase::idle);

    // The state is idle, so an unforced refresh starts a fresh run with B's email.
    store.refreshContextResearch(false);
    scheduler.runPending();
    EXPECT_EQ(store.contextResearchState().report()->organizationName, QStringLiteral("Globex"));

    store.refreshContextResearch(true);
    // A reset while loading: the run's result never lands and the phase stays idle.
    store.reset();
    scheduler.runPending();
    EXPECT_EQ(store.contextResearchState().phase(), Phase::idle) << "reset leaves it idle for good";

    // A research whose store is gone delivers nowhere.
    {
        PemoOnboardingIntakeStore shortLived = makeStore();
        shortLived.refreshContextResearch(true);
    }
    // Draining after the short-lived store is gone must complete, with its pending run delivering
    // to nothing.
    scheduler.runPending();
}

TEST_F(PemoOnboardingIntakeStoreTest, TypingIsSavedOnceAfterAPauseAndFlushedAtOnceWhereNothingMayBeLost)
{
    PemoOnboardingIntakeStore store = makeStore();
    QSignalSpy writes(&defaults(), &UserDefaults::valueChanged);
    QString typed;
    // Nine keystrokes, each a full setDraft holding the text typed so far.
    for (const QChar key : QStringLiteral("Ana María")) {
        typed += key;
        store.setDraft(named(typed));
    }
    EXPECT_EQ(writes.count(), 0) << "no rewrite of the settings at every key";
    // Virtual time does not move while typing, so all nine edits fall inside one delay and yield a
    // single write holding the final text.
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    EXPECT_EQ(writes.count(), 1) << "one save for the whole burst";
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(base)), named(typed));

    // A step change, the questionnaire leaving the screen and quitting flush: the draft is on disk at once.
    store.setDraft(named(QStringLiteral("Bea")));
    // flushDraft writes the pending draft right away and returns true; the reopened reader proves
    // it reached the file.
    EXPECT_TRUE(store.flushDraft());
    UserDefaults reopened(defaults().filePath());
    EXPECT_EQ(PemoOnboardingIntakeStore::loadDraft(reopened, base).preferredName, QStringLiteral("Bea"));

    // A change of account first saves the previous account's typing under its own key.
    store.setDraft(named(QStringLiteral("Cleo")));
    email = QStringLiteral("cleo@x.com");
    store.updateStorageScope(email);
    // The switch saves Cleo under base at once, and the new account's key stays empty.
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(base)), named(QStringLiteral("Cleo")));
    EXPECT_FALSE(stored(base + QStringLiteral(".cleo@x.com")));
}

TEST_F(PemoOnboardingIntakeStoreTest, PersistReportsASettingsFileThatCannotBeWritten)
{
    PemoOnboardingIntakeStore store = makeStore();
    store.setDraft(named(QStringLiteral("Ana")));
    EXPECT_TRUE(store.persist());

    // The disk is full: the draft stays in memory and the save is reported as failed.
    const QString path = defaults().filePath();
    // While this FileSizeLimit object exists, writing the settings file is expected to fail.
    auto fullDisk = std::make_unique<FileSizeLimit>(16);
    store.setDraft(named(QStringLiteral("Bea")));
    EXPECT_FALSE(store.persist());
    EXPECT_FALSE(store.flushDraft());
    // The in-memory defaults already hold Bea even though the file write failed; only the return
    // values of persist and flushDraft report the failure.
    EXPECT_EQ(PemoOnboardingIntakeDraft::decoded(*stored(base)), named(QStringLiteral("Bea")));

    // Destroying the limit lets the next persist write Bea, which a fresh reader of the same path
    // finds.
    fullDisk.reset();
    EXPECT_TRUE(store.persist());
    UserDefaults reopened(path);
    EXPECT_EQ(PemoOnboardingIntakeStore::loadDraft(reopened, base).preferredName, QStringLiteral("Bea"));
}
