/*
 * Exercises AppInstallLocationManager, which judges whether the running bundle sits in the
 * Applications folder under HOME, offers to move it there through alerts, copies and registers the
 * copy, starts it and quits once the copy holds the single-instance place. Each test gets a
 * private HOME inside a temporary directory, writes a bundle with useBundle and publishes it
 * through BundleInfo::setMain. The manager is built on first use with fakes for launching, desktop
 * entries, permissions, the single instance and time. Alerts are recorded in m_alerts and answered
 * from m_answers in order, so a test scripts its dialog choices before calling promptToMove. The
 * virtual scheduler drives the handover polling without real waiting.
 */
#include "permissions/AppInstallLocationManager.h"

#include "support/FakeApplicationLauncher.h"
#include "support/FakeDesktopEntryRegistrar.h"
#include "support/FakeSingleInstance.h"
#include "support/FakeSystemPermissions.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Error = AppInstallLocationManager::MoveToApplicationsError;

// Parent folders are made first so any nested path can be written; the ASSERT_TRUE leaves only
// this helper on failure, not the calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file reads as "<missing>" rather than empty, so a comparison against real content
    // fails visibly instead of matching an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// An earlier install of Pemo: what the move may replace.
void writeInstalledBundle(const QString &path)
{
    // The content differs from useBundle's "new executable", so a test can tell which copy ended
    // up in Applications; stale.txt exists only here, so a merge instead of a replacement would
    // leave it behind.
    writeFile(path + QStringLiteral("/bin/pemo"), "old executable");
    writeFile(path + QStringLiteral("/share/pemo/Info.plist"), "<plist/>");
    writeFile(path + QStringLiteral("/share/pemo/stale.txt"), "stale");
}

// A private HOME with a bundle the manager sees as the running one.
class InstallLocationTest : public ::testing::Test
{
protected:
    // HOME is pointed into the temporary root so applications() and the manager agree on the
    // folder; the home folder itself is only created when a helper writes beneath it.
    void SetUp() override
    {
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home()));
    }
    void TearDown() override { qputenv("HOME", m_previousHome); }

    QString home() const { return m_root.filePath(QStringLiteral("home")); }
    QString applications() const { return home() + QStringLiteral("/Applications"); }

    // Writes a bundle at `path` and makes it the running one.
    void useBundle(const QString &path, bool developmentMarker = false)
    {
        // Owner read, write and execute are set so the move test can check that the executable bit
        // survives the copy.
        writeFile(path + QStringLiteral("/bin/pemo"), "new executable");
        QFile::setPermissions(
            path + QStringLiteral("/bin/pemo"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(path + QStringLiteral("/share/pemo/Info.plist"),
            TestEnvironment::plistXml({ { QStringLiteral("CFBundleName"), QStringLiteral("Pemo") } }));
        writeFile(path + QStringLiteral("/share/pemo/assets/face.svg"), "<svg/>");
        // The empty development-build marker is what makes the build-tree case count as a
        // development build, and the move test checks that it is not carried into Applications.
        if (developmentMarker) {
            writeFile(path + QStringLiteral("/share/pemo/development-build"), "");
        }
        pointAt(path);
    }
    // Replaces the process-wide main bundle; the loop tests re-point it between cases while
    // keeping the same manager, which shows the manager looks the bundle up on each query.
    static void pointAt(const QString &path) { BundleInfo::setMain(std::make_shared<BundleInfo>(path)); }

    AppInstallLocationManager &manager()
    {
        // Built once per test and reused, so setters such as setPreferredLanguages stay in force
        // across loop iterations; the quit callback only counts, so a test can see whether the
        // manager would have ended the process.
        if (!m_manager) {
            m_manager = std::make_unique<AppInstallLocationManager>(
                m_launcher, m_desktopEntries, m_permissions, m_singleInstance, m_scheduler, [this] { ++m_quitCount; });
            m_manager->setPreferredLanguages([] { return QStringList { QStringLiteral("en-US") }; });
            m_manager->setAlertRunner([this](const AppInstallLocationManager::Alert &alert) {
                m_alerts.append(alert);
                // Once the scripted answers run out the runner returns -1, which the decline test
                // treats as a dialog closed without any button.
                return m_answers.isEmpty() ? -1 : m_answers.takeFirst();
            });
        }
        return *m_manager;
    }

    QStringList applicationsEntries() const
    {
        // Hidden entries are listed too, so a leftover staging or backup folder beside Pemo would
        // break the tests that expect only "Pemo".
        return QDir(applications()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TestEnvironment m_environment;
    QTemporaryDir m_root;
    QByteArray m_previousHome;
    FakeApplicationLauncher m_launcher;
    FakeDesktopEntryRegistrar m_desktopEntries;
    FakeSystemPermissions m_permissions;
    FakeSingleInstance m_singleInstance;
    VirtualScheduler m_scheduler;
    LogCapture m_log;
    // Declared after the fakes it holds references to, so it is destroyed before them.
    std::unique_ptr<AppInstallLocationManager> m_manager;
    QList<AppInstallLocationManager::Alert> m_alerts;
    QList<int> m_answers;
    int m_quitCount = 0;
};

} // namespace

// Development build only with the marker; installed only when the resolved bundle path is
// Applications/Pemo, so the same name elsewhere or another name inside Applications does not
// count, while symbolic links on either side are resolved.
TEST_F(InstallLocationTest, LocationIsJudgedFromTheResolvedBundlePath)
{
    struct Case {
        const char *name;
        std::function<QString()> arrange; // returns the bundle path to run from
        bool developmentBuild;
        bool installed;
    };
    const std::vector<Case> cases {
        { "build tree",
            [&] {
                useBundle(m_root.filePath(QStringLiteral("build/Pemo")), true);
                return m_root.filePath(QStringLiteral("build/Pemo"));
            },
            true, false },
        { "installed",
            [&] {
                useBundle(applications() + QStringLiteral("/Pemo"));
                return applications() + QStringLiteral("/Pemo");
            },
            false, true },
        { "elsewhere under the same name",
            [&] {
                useBundle(m_root.filePath(QStringLiteral("Downloads/Pemo")));
                return m_root.filePath(QStringLiteral("Downloads/Pemo"));
            },
            false, false },
        { "other name inside Applications",
            [&] {
                useBundle(applications() + QStringLiteral("/Pemo-old"));
                return applications() + QStringLiteral("/Pemo-old");
            },
            false, false },
        { "run through a link to the installed copy",
            [&] {
                useBundle(applications() + QStringLiteral("/Pemo"));
                const QString link = m_root.filePath(QStringLiteral("Desktop/Pemo"));
                QDir().mkpath(QFileInfo(link).absolutePath());
                QFile::link(applications() + QStringLiteral("/Pemo"), link);
                return link;
            },
            false, true },
        { "Applications itself a link",
            [&] {
                // The bundle is given by its real path while Applications is a link to its parent,
                // so the check must resolve applications() as well as the bundle path.
                const QString real = m_root.filePath(QStringLiteral("disk/Apps"));
                useBundle(real + QStringLiteral("/Pemo"));
                QDir().mkpath(home());
                QFile::link(real, applications());
                return real + QStringLiteral("/Pemo");
            },
            false, true },
    };
    for (const Case &c : cases) {
        // Clearing the whole root between cases removes the previous HOME as well, so an earlier
        // Applications/Pemo cannot make the next case look installed.
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
        // For the link case this replaces the path useBundle set with the link's path, so the
        // manager has to resolve it itself.
        pointAt(c.arrange());
        EXPECT_EQ(manager().isRunningFromDerivedData(), c.developmentBuild) << c.name;
        EXPECT_EQ(manager().isInstalledInApplications(), c.installed) << c.name;
        EXPECT_EQ(manager().installLocationStatus(),
            c.installed ? InstallLocationStatus::inApplications : InstallLocationStatus::elsewhere)
            << c.name;
        EXPECT_EQ(manager().shouldOfferMoveAtLaunch(), !c.developmentBuild && !c.installed) << c.name;
    }
}

// A path under /media or /run/media is a mounted volume whatever the second argument, while a
// "media" folder deeper inside a home path does not count.
TEST_F(InstallLocationTest, RemovableMediaComesFirstInTheStatus)
{
    using S = InstallLocationStatus;
    EXPECT_EQ(AppInstallLocationManager::installLocationStatus(QStringLiteral("/media/ana/USB/Pemo"), false),
        S::mountedVolume);
    EXPECT_EQ(AppInstallLocationManager::installLocationStatus(QStringLiteral("/run/media/ana/USB/Pemo"), true),
        S::mountedVolume);
    EXPECT_EQ(
        AppInstallLocationManager::installLocationStatus(QStringLiteral("/home/ana/media/Pemo"), false), S::elsewhere);
    EXPECT_EQ(AppInstallLocationManager::installLocationStatus(QStringLiteral("/home/ana/Applications/Pemo"), true),
        S::inApplications);
}

// Recovery is needed only for an installed copy that lacks accessibility trust and whose stored
// flag says settings were opened; a missing flag behaves like false.
TEST_F(InstallLocationTest, AccessibilityRecoveryOnlyForAnInstalledUntrustedCopySentToSettingsBefore)
{
    struct Case {
        bool installed;
        bool trusted;
        std::optional<bool> openedSettings;
        bool expected;
    };
    const std::vector<Case> cases {
        { .installed = true, .trusted = false, .openedSettings = true, .expected = true },
        { .installed = true, .trusted = false, .openedSettings = false, .expected = false },
        { .installed = true, .trusted = false, .openedSettings = std::nullopt, .expected = false },
        { .installed = true, .trusted = true, .openedSettings = true, .expected = false },
        { .installed = false, .trusted = false, .openedSettings = true, .expected = false },
    };
    for (const Case &c : cases) {
        QDir(m_root.path()).removeRecursively();
        useBundle(c.installed ? applications() + QStringLiteral("/Pemo") : m_root.filePath(QStringLiteral("x/Pemo")));
        m_permissions.accessibility = c.trusted;
        if (c.openedSettings) {
            m_environment.defaults().setBoolean(
                AppInstallLocationManager::openedAccessibilitySettingsKey, *c.openedSettings);
        } else {
            // The key is removed rather than set to false so the missing-flag case is really
            // tested.
            m_environment.defaults().remove(AppInstallLocationManager::openedAccessibilitySettingsKey);
        }
        EXPECT_EQ(manager().needsAccessibilityPermissionRecovery(), c.expected)
            << c.installed << c.trusted << c.openedSettings.value_or(false);
    }
}

// Only the first preferred language decides, by its language part and regardless of case: "ES" is
// Spanish, "en-ES" is English despite a Spanish region, and an empty list falls back to English.
TEST_F(InstallLocationTest, AlertLanguageFollowsTheFirstPreferredSystemLanguage)
{
    struct Case {
        QStringList languages;
        bool spanish;
    };
    const std::vector<Case> cases {
        { { QStringLiteral("es-MX"), QStringLiteral("en-US") }, true },
        { { QStringLiteral("ES") }, true },
        { { QStringLiteral("en-ES"), QStringLiteral("es-ES") }, false },
        { {}, false },
    };
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    for (const Case &c : cases) {
        m_alerts.clear();
        manager().setPreferredLanguages([&] { return c.languages; });
        // No answer is queued, so the runner returns -1, nothing moves and exactly one alert is
        // shown per round.
        EXPECT_FALSE(manager().promptToMove());
        ASSERT_EQ(m_alerts.size(), 1);
        const auto &alert = m_alerts.first();
        if (c.spanish) {
            EXPECT_EQ(alert.messageText, QStringLiteral("Mueve Pemo a Applications"));
            EXPECT_EQ(
                alert.buttons, (QStringList { QStringLiteral("Mover a Applications"), QStringLiteral("Ahora no") }));
        } else {
            EXPECT_EQ(alert.messageText, QStringLiteral("Move Pemo to Applications"));
            EXPECT_EQ(
                alert.buttons, (QStringList { QStringLiteral("Move to Applications"), QStringLiteral("Not now") }));
        }
    }
}

// Answer 1 is the second button, "Not now": it stores the declined key and stops the launch offer;
// -1 stores nothing and the offer stays.
TEST_F(InstallLocationTest, DecliningRemembersTheAnswerAndADialogEndedWithoutAButtonStoresNothing)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    // "Not now" (or Escape, which presses it) is an answer; a dialog closed because the process is ending is not.
    for (const int answer : { 1, -1 }) {
        // The key is removed each round so the first round's stored answer cannot make the second
        // round pass.
        m_environment.defaults().remove(AppInstallLocationManager::declinedMoveKey);
        m_answers = { answer };
        EXPECT_FALSE(manager().promptToMove());
        EXPECT_EQ(m_environment.defaults().contains(AppInstallLocationManager::declinedMoveKey), answer == 1) << answer;
        EXPECT_EQ(manager().shouldOfferMoveAtLaunch(), answer != 1) << answer;
    }
    // Neither answer copies anything, starts a program or gives up the single-instance place.
    EXPECT_FALSE(QFileInfo::exists(applications() + QStringLiteral("/Pemo")));
    EXPECT_TRUE(m_launcher.starts.isEmpty());
    EXPECT_EQ(m_singleInstance.releaseCount, 0);
}

TEST_F(InstallLocationTest, MoveReplacesTheOldCopyStartsTheNewOneAndQuitsOnceItRuns)
{
    // Quotes, backslashes and spaces in the path reach the file system unchanged.
    const QString source = m_root.filePath(QStringLiteral("Down \"loads\" \\ x/Pemo"));
    // The source carries the development marker, which must not reach the destination.
    useBundle(source, true);
    // A folder inside the bundle that is a link to another one is copied as that link.
    QFile::link(QStringLiteral("assets"), source + QStringLiteral("/share/pemo/linked-assets"));
    writeInstalledBundle(applications() + QStringLiteral("/Pemo"));
    // Set beforehand so the test can see a successful move clear it.
    m_environment.defaults().setBoolean(AppInstallLocationManager::declinedMoveKey, true);
    // Answer 0 is the first button, "Move to Applications".
    m_answers = { 0 };
    // The copy must find nobody answering when it starts, or it hands its launch to this process and ends.
    bool releasedBeforeStart = false;
    // Records the single-instance state at the moment the copy is started, since the copy must
    // find the place already free.
    m_launcher.onStart = [&] {
        releasedBeforeStart = m_singleInstance.released;
    };

    // Returns true once the copy has been registered and started.
    EXPECT_TRUE(manager().promptToMove());

    const QString destination = applications() + QStringLiteral("/Pemo");
    EXPECT_EQ(readFile(destination + QStringLiteral("/bin/pemo")), "new executable");
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/bin/pemo")).isExecutable());
    EXPECT_EQ(readFile(destination + QStringLiteral("/share/pemo/assets/face.svg")), "<svg/>");
    // symLinkTarget gives the absolute resolved path, so this proves the relative link now points
    // inside the destination.
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/share/pemo/linked-assets")).symLinkTarget(),
        destination + QStringLiteral("/share/pemo/assets"));
    // stale.txt from the old install is gone, so the old copy was replaced rather than merged
    // into.
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/share/pemo/stale.txt")));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/share/pemo/development-build")));
    // Only Pemo is left in Applications: no staging or backup folder survives a successful move.
    EXPECT_EQ(applicationsEntries(), QStringList { QStringLiteral("Pemo") });
    EXPECT_FALSE(m_environment.defaults().contains(AppInstallLocationManager::declinedMoveKey));
    EXPECT_EQ(m_desktopEntries.registered, QStringList { destination });
    ASSERT_EQ(m_launcher.starts.size(), 1);
    EXPECT_EQ(m_launcher.starts[0].program, destination + QStringLiteral("/bin/pemo"));
    EXPECT_TRUE(m_launcher.starts[0].arguments.isEmpty());
    EXPECT_TRUE(releasedBeforeStart);
    // One alert only: the success path shows no second dialog.
    EXPECT_EQ(m_alerts.size(), 1);

    // This copy quits once the new one has become the running instance, and not before 0.3 s.
    m_singleInstance.claimedElsewhere = true;
    // Even though the copy already claimed the place, nothing quits at 299 ms.
    m_scheduler.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(m_quitCount, 0);
    // One more poll interval crosses 0.3 s and the quit fires exactly once.
    m_scheduler.advance(AppInstallLocationManager::handoverPollInterval);
    EXPECT_EQ(m_quitCount, 1);
    EXPECT_FALSE(manager().isHandingOver());
    // A minute later there is still one quit, so polling stopped with the handover.
    m_scheduler.advance(std::chrono::seconds(60));
    EXPECT_EQ(m_quitCount, 1);
    // A successful handover never takes the single-instance place back.
    EXPECT_EQ(m_singleInstance.claimCount, 0);
}

TEST_F(InstallLocationTest, CopyThatNeverTakesOverLeavesThisOneRunning)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    QSignalSpy failures(&manager(), &AppInstallLocationManager::handoverFailed);
    // The claim answer is what this process gets when it takes its place back at the timeout;
    // forwarded means the copy came up at the last moment and already holds it.
    for (const auto answer : { SingleInstance::Claim::primary, SingleInstance::Claim::forwarded }) {
        m_quitCount = 0;
        m_singleInstance.answer = answer;
        m_answers = { 0 };
        ASSERT_TRUE(manager().promptToMove());
        // One millisecond before the limit this process keeps running with its place still
        // released.
        m_scheduler.advance(AppInstallLocationManager::handoverTimeout - std::chrono::milliseconds(1));
        EXPECT_EQ(m_quitCount, 0);
        EXPECT_TRUE(m_singleInstance.released);
        // At the limit this one takes its place back; if the copy came up at the last moment, it quits after all.
        m_scheduler.advance(AppInstallLocationManager::handoverPollInterval);
        EXPECT_FALSE(m_singleInstance.released);
        // Taking the place back happens in both rounds, but only the forwarded answer ends this
        // process.
        EXPECT_EQ(m_quitCount, answer == SingleInstance::Claim::forwarded ? 1 : 0);
        // The spy accumulates over both rounds, so a count that stays at one after the forwarded
        // round shows only the primary round emitted handoverFailed.
        EXPECT_EQ(failures.size(), 1);
    }
}

TEST_F(InstallLocationTest, FailedCopyLeavesTheOldCopyAndOffersTheFolder)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    writeInstalledBundle(applications() + QStringLiteral("/Pemo"));
    int copied = 0;
    manager().setFileCopier(
        [&](const QString &from, const QString &to) { return ++copied < 3 && BundleInstaller::copyFile(from, to); });

    for (const bool showFolder : { false, true }) {
        copied = 0;
        m_alerts.clear();
        m_launcher.openedFolders.clear();
        // The first answer starts the move; the second answers the failure alert with "Show
        // Applications" (0) or "OK" (1).
        m_answers = { 0, showFolder ? 0 : 1 };
        EXPECT_FALSE(manager().promptToMove());
        ASSERT_EQ(m_alerts.size(), 2);
        EXPECT_EQ(m_alerts[1].messageText, QStringLiteral("Pemo couldn't be moved"));
        EXPECT_EQ(m_alerts[1].buttons, (QStringList { QStringLiteral("Show Applications"), QStringLiteral("OK") }));
        EXPECT_EQ(m_alerts[1].informativeText, QStringLiteral("Open it from Applications after moving it manually."));
        // The old install still holds its own executable, and nothing else was left in
        // Applications by the failed attempt.
        EXPECT_EQ(readFile(applications() + QStringLiteral("/Pemo/bin/pemo")), "old executable");
        EXPECT_EQ(applicationsEntries(), QStringList { QStringLiteral("Pemo") });
        // A failed move is not a decline, so the offer stays open.
        EXPECT_FALSE(m_environment.defaults().contains(AppInstallLocationManager::declinedMoveKey));
        // Showing the folder opens both Applications and the folder holding the running bundle,
        // here "x".
        EXPECT_EQ(m_launcher.openedFolders,
            showFolder ? QStringList({ applications(), m_root.filePath(QStringLiteral("x")) }) : QStringList());
    }
    EXPECT_TRUE(m_launcher.starts.isEmpty());
    EXPECT_TRUE(m_desktopEntries.registered.isEmpty());
}

// A relative link inside the bundle that leads out of it would point at nothing in the copy: the move is refused
// with its message, the user stays on this working copy, and links that stay inside are still copied as links.
TEST_F(InstallLocationTest, ALinkLeadingOutOfTheBundleRefusesTheMove)
{
    const QString source = m_root.filePath(QStringLiteral("x/Pemo"));
    useBundle(source);
    writeFile(m_root.filePath(QStringLiteral("x/pemo-assets/face.svg")), "<svg/>");
    const struct {
        const char *target;
        bool moves;
    } links[] = {
        { "../../../pemo-assets", false },
        { "assets/../../../../pemo-assets", false },
        { "assets/../assets", true },
    };
    for (const auto &link : links) {
        SCOPED_TRACE(link.target);
        QDir(applications()).removeRecursively();
        // Removes the previous round's link so QFile::link can make the new one.
        QFile::remove(source + QStringLiteral("/share/pemo/extra"));
        ASSERT_TRUE(QFile::link(QString::fromLatin1(link.target), source + QStringLiteral("/share/pemo/extra")));
        m_alerts.clear();
        m_launcher.starts.clear();
        // Answer 0 moves; 1 dismisses the failure alert with "OK".
        m_answers = { 0, 1 };
        EXPECT_EQ(manager().promptToMove(), link.moves);
        EXPECT_EQ(m_launcher.starts.isEmpty(), !link.moves);
        if (!link.moves) {
            ASSERT_EQ(m_alerts.size(), 2);
            EXPECT_EQ(m_alerts[1].messageText, QStringLiteral("Pemo couldn't be moved"));
            EXPECT_FALSE(QFileInfo::exists(applications() + QStringLiteral("/Pemo")));
            EXPECT_TRUE(m_log.contains(QStringLiteral("leads out of the bundle")));
        } else {
            // Reading through the copied link reaches the copied asset, so the link stayed a
            // relative link inside the copy.
            EXPECT_EQ(readFile(applications() + QStringLiteral("/Pemo/share/pemo/extra/face.svg")), "<svg/>");
        }
        // Lets a handover begun by a successful round run out before the next round starts.
        m_scheduler.advance(AppInstallLocationManager::handoverTimeout);
    }
}

// When the copy cannot be started the move fails with its alert, this process takes its
// single-instance place back and, five seconds later, still has not quit.
TEST_F(InstallLocationTest, CopyThatCannotStartKeepsThisProcessRunning)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    m_launcher.startSucceeds = false;
    m_answers = { 0, 1 };
    EXPECT_FALSE(manager().promptToMove());
    ASSERT_EQ(m_alerts.size(), 2);
    EXPECT_EQ(m_alerts[1].messageText, QStringLiteral("Pemo couldn't be moved"));
    EXPECT_FALSE(m_singleInstance.released) << "the running instance's place is taken back";
    m_scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(m_quitCount, 0);
}

// Anything at Applications/Pemo that does not have the shape of an earlier install is left as it
// was, and the failure alert says a folder named Pemo is already there.
TEST_F(InstallLocationTest, SomethingElseNamedPemoInApplicationsIsKeptAndTheAlertSaysSo)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    const QString folder = applications() + QStringLiteral("/Pemo");
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases {
        { "a user's own folder",
            [&] {
                writeFile(folder + QStringLiteral("/notes.txt"), "mine");
            } },
        { "a bundle with the user's files beside it",
            [&] {
                writeInstalledBundle(folder);
                writeFile(folder + QStringLiteral("/notes.txt"), "mine");
            } },
        { "a bundle with something else in bin",
            [&] {
                writeInstalledBundle(folder);
                writeFile(folder + QStringLiteral("/bin/tool"), "mine");
            } },
        { "a bin/pemo without share/pemo/Info.plist",
            [&] {
                writeFile(folder + QStringLiteral("/bin/pemo"), "x");
            } },
        { "a file",
            [&] {
                writeFile(folder, "mine");
            } },
        { "a link to a folder",
            [&] {
                writeInstalledBundle(m_root.filePath(QStringLiteral("elsewhere/Pemo")));
                QFile::link(m_root.filePath(QStringLiteral("elsewhere/Pemo")), folder);
            } },
    };
    for (const Case &c : cases) {
        // Removes a file or link named Pemo left by the previous case before the folder is cleared
        // and made again.
        QFile::remove(folder);
        QDir(applications()).removeRecursively();
        QDir().mkpath(applications());
        c.arrange();
        const QFileInfo before(folder);
        m_alerts.clear();
        m_answers = { 0, 1 };
        EXPECT_FALSE(manager().promptToMove()) << c.name;
        ASSERT_EQ(m_alerts.size(), 2) << c.name;
        EXPECT_EQ(m_alerts[1].messageText, QStringLiteral("Pemo couldn't be moved"));
        EXPECT_TRUE(m_alerts[1].informativeText.contains(QStringLiteral("already has a folder named Pemo"))) << c.name;
        // No staging folder is left beside the existing Pemo.
        EXPECT_EQ(applicationsEntries(), QStringList { QStringLiteral("Pemo") }) << c.name << " nothing staged";
        EXPECT_EQ(QFileInfo(folder).isSymLink(), before.isSymLink()) << c.name;
        EXPECT_EQ(QFileInfo(folder).isDir(), before.isDir()) << c.name;
        if (QFileInfo::exists(folder + QStringLiteral("/notes.txt"))) {
            EXPECT_EQ(readFile(folder + QStringLiteral("/notes.txt")), "mine") << c.name;
        }
    }
    // The link case's target outside Applications is still intact after the refused move.
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath(QStringLiteral("elsewhere/Pemo/bin/pemo"))));
    EXPECT_TRUE(m_launcher.starts.isEmpty());
    // No case ever gives up the single-instance place, because no copy is started.
    EXPECT_EQ(m_singleInstance.releaseCount, 0);

    // The informative text follows the preferred language as the message does.
    m_manager->setPreferredLanguages([] { return QStringList { QStringLiteral("es-MX") }; });
    m_alerts.clear();
    m_answers = { 0, 1 };
    EXPECT_FALSE(manager().promptToMove());
    ASSERT_EQ(m_alerts.size(), 2);
    EXPECT_TRUE(m_alerts[1].informativeText.startsWith(QStringLiteral("Ya hay en Applications una carpeta Pemo")));
}

TEST_F(InstallLocationTest, MissingFolderOrBundleFailsTheMove)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    // A file where the Applications folder should be.
    writeFile(applications(), "not a folder");
    EXPECT_EQ(manager().moveToApplications(), Error::missingApplicationsDirectory);
    EXPECT_FALSE(manager().isInstalledInApplications());
    manager().openApplicationsFolder();
    // Asking to open Applications then opens nothing, because there is no folder to show.
    EXPECT_TRUE(m_launcher.openedFolders.isEmpty());

    QFile::remove(applications());
    // A bundle path that does not exist fails at the copy step.
    pointAt(m_root.filePath(QStringLiteral("no-bundle-here")));
    EXPECT_EQ(manager().moveToApplications(), Error::finderCopyFailed);
    EXPECT_EQ(AppInstallLocationManager::errorDescription(Error::destinationAppMissing),
        QStringLiteral("Pemo was copied, but the new app could not be found in Applications."));
}
