#include "permissions/AppInstallLocationManager.h"

#include "support/FakeApplicationLauncher.h"
#include "support/FakeDesktopEntryRegistrar.h"
#include "support/FakeSystemPermissions.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Error = AppInstallLocationManager::MoveToApplicationsError;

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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A private HOME with a bundle the manager sees as the running one.
class InstallLocationTest : public ::testing::Test
{
protected:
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
        writeFile(path + QStringLiteral("/bin/pemo"), "new executable");
        QFile::setPermissions(
            path + QStringLiteral("/bin/pemo"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(path + QStringLiteral("/share/pemo/Info.plist"),
            TestEnvironment::plistXml({ { QStringLiteral("CFBundleName"), QStringLiteral("Pemo") } }));
        writeFile(path + QStringLiteral("/share/pemo/assets/face.svg"), "<svg/>");
        if (developmentMarker) {
            writeFile(path + QStringLiteral("/share/pemo/development-build"), "");
        }
        pointAt(path);
    }
    static void pointAt(const QString &path) { BundleInfo::setMain(std::make_shared<BundleInfo>(path)); }

    AppInstallLocationManager &manager()
    {
        if (!m_manager) {
            m_manager = std::make_unique<AppInstallLocationManager>(
                m_launcher, m_desktopEntries, m_permissions, m_scheduler, [this] { ++m_quitCount; });
            m_manager->setPreferredLanguages([] { return QStringList { QStringLiteral("en-US") }; });
            m_manager->setAlertRunner([this](const AppInstallLocationManager::Alert &alert) {
                m_alerts.append(alert);
                return m_answers.isEmpty() ? -1 : m_answers.takeFirst();
            });
        }
        return *m_manager;
    }

    QStringList applicationsEntries() const
    {
        return QDir(applications()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TestEnvironment m_environment;
    QTemporaryDir m_root;
    QByteArray m_previousHome;
    FakeApplicationLauncher m_launcher;
    FakeDesktopEntryRegistrar m_desktopEntries;
    FakeSystemPermissions m_permissions;
    VirtualScheduler m_scheduler;
    LogCapture m_log;
    std::unique_ptr<AppInstallLocationManager> m_manager;
    QList<AppInstallLocationManager::Alert> m_alerts;
    QList<int> m_answers;
    int m_quitCount = 0;
};

} // namespace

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
                const QString real = m_root.filePath(QStringLiteral("disk/Apps"));
                useBundle(real + QStringLiteral("/Pemo"));
                QDir().mkpath(home());
                QFile::link(real, applications());
                return real + QStringLiteral("/Pemo");
            },
            false, true },
    };
    for (const Case &c : cases) {
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
        pointAt(c.arrange());
        EXPECT_EQ(manager().isRunningFromDerivedData(), c.developmentBuild) << c.name;
        EXPECT_EQ(manager().isInstalledInApplications(), c.installed) << c.name;
        EXPECT_EQ(manager().installLocationStatus(),
            c.installed ? InstallLocationStatus::inApplications : InstallLocationStatus::elsewhere)
            << c.name;
        EXPECT_EQ(manager().shouldOfferMoveAtLaunch(), !c.developmentBuild && !c.installed) << c.name;
    }
}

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

TEST_F(InstallLocationTest, AccessibilityRecoveryOnlyForAnInstalledUntrustedCopySentToSettingsBefore)
{
    struct Case {
        bool installed;
        bool trusted;
        std::optional<bool> openedSettings;
        bool expected;
    };
    const std::vector<Case> cases {
        { true, false, true, true },
        { true, false, false, false },
        { true, false, std::nullopt, false },
        { true, true, true, false },
        { false, false, true, false },
    };
    for (const Case &c : cases) {
        QDir(m_root.path()).removeRecursively();
        useBundle(c.installed ? applications() + QStringLiteral("/Pemo") : m_root.filePath(QStringLiteral("x/Pemo")));
        m_permissions.accessibility = c.trusted;
        if (c.openedSettings) {
            m_environment.defaults().setBoolean(
                AppInstallLocationManager::openedAccessibilitySettingsKey, *c.openedSettings);
        } else {
            m_environment.defaults().remove(AppInstallLocationManager::openedAccessibilitySettingsKey);
        }
        EXPECT_EQ(manager().needsAccessibilityPermissionRecovery(), c.expected)
            << c.installed << c.trusted << c.openedSettings.value_or(false);
    }
}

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

TEST_F(InstallLocationTest, DecliningRemembersTheAnswerAndCopiesNothing)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    for (const int answer : { 1, -1 }) {
        m_environment.defaults().remove(AppInstallLocationManager::declinedMoveKey);
        m_answers = { answer };
        EXPECT_FALSE(manager().promptToMove());
        EXPECT_TRUE(m_environment.defaults().boolean(AppInstallLocationManager::declinedMoveKey));
        EXPECT_FALSE(manager().shouldOfferMoveAtLaunch());
    }
    EXPECT_FALSE(QFileInfo::exists(applications() + QStringLiteral("/Pemo")));
    EXPECT_TRUE(m_launcher.starts.isEmpty());
}

TEST_F(InstallLocationTest, MoveReplacesTheOldCopyStartsTheNewOneAndQuitsLater)
{
    // Quotes, backslashes and spaces in the path reach the file system unchanged.
    const QString source = m_root.filePath(QStringLiteral("Down \"loads\" \\ x/Pemo"));
    useBundle(source, true);
    writeFile(applications() + QStringLiteral("/Pemo/bin/pemo"), "old executable");
    writeFile(applications() + QStringLiteral("/Pemo/share/pemo/stale.txt"), "stale");
    m_environment.defaults().setBoolean(AppInstallLocationManager::declinedMoveKey, true);
    m_answers = { 0 };

    EXPECT_TRUE(manager().promptToMove());

    const QString destination = applications() + QStringLiteral("/Pemo");
    EXPECT_EQ(readFile(destination + QStringLiteral("/bin/pemo")), "new executable");
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/bin/pemo")).isExecutable());
    EXPECT_EQ(readFile(destination + QStringLiteral("/share/pemo/assets/face.svg")), "<svg/>");
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/share/pemo/stale.txt")));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/share/pemo/development-build")));
    EXPECT_EQ(applicationsEntries(), QStringList { QStringLiteral("Pemo") });
    EXPECT_FALSE(m_environment.defaults().contains(AppInstallLocationManager::declinedMoveKey));
    EXPECT_EQ(m_desktopEntries.registered, QStringList { destination });
    ASSERT_EQ(m_launcher.starts.size(), 1);
    EXPECT_EQ(m_launcher.starts[0].program, destination + QStringLiteral("/bin/pemo"));
    EXPECT_TRUE(m_launcher.starts[0].arguments.isEmpty());
    EXPECT_EQ(m_alerts.size(), 1);

    m_scheduler.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(m_quitCount, 0);
    m_scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(m_quitCount, 1);
}

TEST_F(InstallLocationTest, FailedCopyLeavesTheOldCopyAndOffersTheFolder)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    writeFile(applications() + QStringLiteral("/Pemo/bin/pemo"), "old executable");
    int copied = 0;
    manager().setFileCopier(
        [&](const QString &from, const QString &to) { return ++copied < 3 && BundleInstaller::copyFile(from, to); });

    for (const bool showFolder : { false, true }) {
        copied = 0;
        m_alerts.clear();
        m_launcher.openedFolders.clear();
        m_answers = { 0, showFolder ? 0 : 1 };
        EXPECT_FALSE(manager().promptToMove());
        ASSERT_EQ(m_alerts.size(), 2);
        EXPECT_EQ(m_alerts[1].messageText, QStringLiteral("Pemo couldn't be moved"));
        EXPECT_EQ(m_alerts[1].buttons, (QStringList { QStringLiteral("Show Applications"), QStringLiteral("OK") }));
        EXPECT_EQ(readFile(applications() + QStringLiteral("/Pemo/bin/pemo")), "old executable");
        EXPECT_EQ(applicationsEntries(), QStringList { QStringLiteral("Pemo") });
        EXPECT_FALSE(m_environment.defaults().contains(AppInstallLocationManager::declinedMoveKey));
        EXPECT_EQ(m_launcher.openedFolders,
            showFolder ? QStringList({ applications(), m_root.filePath(QStringLiteral("x")) }) : QStringList());
    }
    EXPECT_TRUE(m_launcher.starts.isEmpty());
    EXPECT_TRUE(m_desktopEntries.registered.isEmpty());
}

TEST_F(InstallLocationTest, CopyThatCannotStartKeepsThisProcessRunning)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    m_launcher.startSucceeds = false;
    m_answers = { 0, 1 };
    EXPECT_FALSE(manager().promptToMove());
    ASSERT_EQ(m_alerts.size(), 2);
    EXPECT_EQ(m_alerts[1].messageText, QStringLiteral("Pemo couldn't be moved"));
    m_scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(m_quitCount, 0);
}

TEST_F(InstallLocationTest, MissingFolderOrBundleFailsTheMove)
{
    useBundle(m_root.filePath(QStringLiteral("x/Pemo")));
    // A file where the Applications folder should be.
    writeFile(applications(), "not a folder");
    EXPECT_EQ(manager().moveToApplications(), Error::missingApplicationsDirectory);
    EXPECT_FALSE(manager().isInstalledInApplications());
    manager().openApplicationsFolder();
    EXPECT_TRUE(m_launcher.openedFolders.isEmpty());

    QFile::remove(applications());
    pointAt(m_root.filePath(QStringLiteral("no-bundle-here")));
    EXPECT_EQ(manager().moveToApplications(), Error::finderCopyFailed);
    EXPECT_EQ(AppInstallLocationManager::errorDescription(Error::destinationAppMissing),
        QStringLiteral("Pemo was copied, but the new app could not be found in Applications."));
}
