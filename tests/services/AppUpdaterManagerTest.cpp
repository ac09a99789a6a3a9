/*
 * Checks how AppUpdaterManager wraps an updater it owns: it mirrors the updater's can-check flag,
 * starts a check only while allowed, and turns reported outcomes into an UpdateCheckStatus. Each
 * case builds a Fixture that hands a FakeUpdater to the manager while keeping a raw pointer to it,
 * so the test can flip flags and emit the updater's signals directly, then read the status the
 * manager publishes.
 */
#include "services/AppUpdaterManager.h"

#include "support/FakeUpdater.h"
#include "support/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using Status = AppUpdaterManager::UpdateCheckStatus;

// The raw pointer is taken before the unique_ptr is moved into the manager, which leaves it empty;
// the fake lives only as long as manager does.
struct Fixture {
    explicit Fixture(bool canCheck = true)
    {
        auto updater = std::make_unique<FakeUpdater>();
        updater->setCanCheckForUpdates(canCheck);
        fake = updater.get();
        manager = std::make_unique<AppUpdaterManager>(std::move(updater));
    }
    FakeUpdater *fake = nullptr;
    std::unique_ptr<AppUpdaterManager> manager;
};

} // namespace

// The flag is read at construction and the change signal fires only on an actual change, so two
// identical updates give one signal.
TEST(AppUpdaterManagerTest, MirrorsTheUpdaterFlagFromTheStart)
{
    Fixture allowed(true);
    EXPECT_TRUE(allowed.manager->canCheckForUpdates());

    Fixture blocked(false);
    EXPECT_FALSE(blocked.manager->canCheckForUpdates());
    int changes = 0;
    QObject::connect(blocked.manager.get(), &AppUpdaterManager::canCheckForUpdatesChanged, [&] { ++changes; });
    blocked.fake->setCanCheckForUpdates(true);
    blocked.fake->setCanCheckForUpdates(true);
    EXPECT_TRUE(blocked.manager->canCheckForUpdates());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(blocked.fake->startCount, 0) << "constructing must not start the updater";
}

// A blocked check never reaches the updater and leaves the status idle; an allowed one calls it
// once and shows checking.
TEST(AppUpdaterManagerTest, UserCheckRunsOnlyWhileAllowed)
{
    Fixture blocked(false);
    blocked.manager->checkForUpdates();
    EXPECT_EQ(blocked.fake->checkCount, 0);
    EXPECT_EQ(blocked.manager->updateCheckStatus(), Status::idle());

    Fixture allowed(true);
    allowed.manager->checkForUpdates();
    EXPECT_EQ(allowed.fake->checkCount, 1);
    EXPECT_EQ(allowed.manager->updateCheckStatus(), Status::checking());
}

// A start error becomes a failed status carrying the updater's message and is logged; a clean
// start stays idle.
TEST(AppUpdaterManagerTest, FailedStartIsPublishedAndLogged)
{
    LogCapture log;
    Fixture fixture;
    fixture.fake->startError = QStringLiteral("no feed");
    fixture.manager->start();
    EXPECT_EQ(fixture.fake->startCount, 1);
    EXPECT_EQ(fixture.manager->updateCheckStatus(), Status::failed(QStringLiteral("no feed")));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Pemo: Failed to start the updater: no feed")));

    Fixture fine;
    fine.manager->start();
    EXPECT_EQ(fine.manager->updateCheckStatus(), Status::idle());
}

// The display version is trimmed, falling back to the trimmed second field, then to empty. A
// download failure reports failed even without a user check, while an abort reports failed only
// during one and otherwise leaves idle.
TEST(AppUpdaterManagerTest, OutcomesMoveTheStatus)
{
    struct Case {
        const char *name;
        bool userCheckFirst;
        std::function<void(FakeUpdater &)> report;
        Status expected;
    };
    const QString down = QStringLiteral("offline");
    const std::vector<Case> cases {
        { "found, display version trimmed", false,
            [](FakeUpdater &u) {
                Q_EMIT u.didFindValidUpdate({ QStringLiteral(" 1.4 \n"), QStringLiteral("140") });
            },
            Status::updateAvailable(QStringLiteral("1.4")) },
        { "found, blank display version falls back", true,
            [](FakeUpdater &u) {
                Q_EMIT u.didFindValidUpdate({ QStringLiteral(" \t"), QStringLiteral(" 1.4.0 ") });
            },
            Status::updateAvailable(QStringLiteral("1.4.0")) },
        { "found, both blank", true,
            [](FakeUpdater &u) {
                Q_EMIT u.didFindValidUpdate({ QString(), QStringLiteral("  ") });
            },
            Status::updateAvailable(QString()) },
        { "not found", true, [](FakeUpdater &u) { Q_EMIT u.didNotFindUpdate(); }, Status::noUpdateAvailable() },
        { "download failed", false,
            [&](FakeUpdater &u) {
                Q_EMIT u.failedToDownloadUpdate({ QStringLiteral("1.4"), QStringLiteral("1.4") }, down);
            },
            Status::failed(down) },
        { "abort while checking", true, [&](FakeUpdater &u) { Q_EMIT u.didAbortWithError(down); },
            Status::failed(down) },
        { "abort while idle", false, [&](FakeUpdater &u) { Q_EMIT u.didAbortWithError(down); }, Status::idle() },
    };
    for (const Case &c : cases) {
        Fixture fixture;
        // The user check puts the manager into checking before the outcome arrives.
        if (c.userCheckFirst) {
            fixture.manager->checkForUpdates();
        }
        c.report(*fixture.fake);
        EXPECT_EQ(fixture.manager->updateCheckStatus(), c.expected) << c.name;
    }
}

// An abort arriving after a found or not-found outcome keeps that outcome and emits no change.
TEST(AppUpdaterManagerTest, AbortAfterAnOutcomeKeepsIt)
{
    for (const Status &before : { Status::updateAvailable(QStringLiteral("2.0")), Status::noUpdateAvailable() }) {
        Fixture fixture;
        fixture.manager->checkForUpdates();
        if (before.kind() == Status::Kind::updateAvailable) {
            Q_EMIT fixture.fake->didFindValidUpdate({ QStringLiteral("2.0"), QStringLiteral("2.0") });
        } else {
            Q_EMIT fixture.fake->didNotFindUpdate();
        }
        int changes = 0;
        // Connected only after the outcome, so just the abort's effect is counted.
        QObject::connect(fixture.manager.get(), &AppUpdaterManager::updateCheckStatusChanged, [&] { ++changes; });
        Q_EMIT fixture.fake->didAbortWithError(QStringLiteral("late"));
        EXPECT_EQ(fixture.manager->updateCheckStatus(), before);
        EXPECT_EQ(changes, 0);
    }
}
