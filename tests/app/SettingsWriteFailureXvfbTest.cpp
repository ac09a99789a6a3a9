// The installed binary with its home on a small file system: the disk fills up before Pemo's first write of the
// settings, and another program truncates the settings file meanwhile. The main window says the settings are not
// being saved; once there is room again Pemo writes them, with the truncated file kept aside instead of becoming
// what the next launch reads.

#include "core/UserDefaults.h"
#include "mainwindow/SettingsWriteNotice.h"
#include "support/LeakSuppressions.h"
#include "support/XvfbDesktop.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int waitMs = 30000;

class SettingsWriteFailureXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!QFileInfo(executable).isExecutable()) {
            GTEST_SKIP() << "the pemo bundle is not built";
        }
        ASSERT_TRUE(scratch.isValid());
        home = scratch.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        // A home of its own size, so that filling it touches nothing else.
        if (QProcess::execute(QStringLiteral("mount"),
                { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=1m"),
                    QStringLiteral("tmpfs"), home })
            != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs as the home (needs root)";
        }
        mounted = true;
        const QString runtime = scratch.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile suppressions(scratch.filePath(QStringLiteral("lsan.supp")));
        ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
        suppressions.write(kLeakSuppressions);

        environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
        settings = home + QStringLiteral("/.config/tandrel/Pemo.conf");
    }

    void TearDown() override
    {
        if (pemo.state() != QProcess::NotRunning) {
            pemo.kill();
            pemo.waitForFinished(5000);
        }
        if (mounted) {
            QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), home });
        }
    }

    // Writes until the file system refuses; the filler is what the test removes to give room back.
    void fillTheDisk()
    {
        QFile filler(home + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }

    QString output() { return QString::fromUtf8(log += pemo.readAll()); }

    const QString executable = QStringLiteral(PEMO_BUNDLE_DIR "/bin/pemo");
    QTemporaryDir scratch;
    QString home;
    QString settings;
    bool mounted = false;
    QProcessEnvironment environment;
    QProcess pemo;
    QByteArray log;
};

} // namespace

TEST_F(SettingsWriteFailureXvfbTest, AFullDiskIsShownAndADamagedFileIsKeptAsideOnceThereIsRoomAgain)
{
    {
        // A returning user: the settings hold the finished onboarding and the language.
        UserDefaults defaults(settings);
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        ASSERT_TRUE(defaults.sync());
    }
    fillTheDisk();

    pemo.setProcessEnvironment(environment);
    pemo.setProcessChannelMode(QProcess::MergedChannels);
    pemo.start(executable, {});
    ASSERT_TRUE(pemo.waitForStarted(waitMs));
    // Its first write at start (the screen permission it found) cannot reach the disk.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return output().contains(QStringLiteral("UserDefaults: cannot write")); }, waitMs))
        << output().toStdString();

    // A second launch shows the main window, which says that the settings are not being saved.
    QProcess reopen;
    reopen.setProcessEnvironment(environment);
    reopen.start(executable, {});
    ASSERT_TRUE(reopen.waitForFinished(waitMs));
    EXPECT_EQ(reopen.exitCode(), 0);
    const QString notice = SettingsWriteNotice::text.english;
    ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pemo.processId(), notice); }, waitMs))
        << LiveAccessibility::describe(pemo.processId()).toStdString();

    // Meanwhile another program truncates the settings file.
    const QByteArray truncated = "[General]\nhasCompletedOnb";
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(truncated), truncated.size());
    }

    // Room again: Pemo's retry writes what it holds, and the notice goes.
    ASSERT_TRUE(QFile::remove(home + QStringLiteral("/filler")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !LiveAccessibility::shows(pemo.processId(), notice); }, waitMs))
        << output().toStdString();
    const QStringList kept
        = QDir(QFileInfo(settings).absolutePath()).entryList({ QStringLiteral("Pemo.conf.damaged-*") }, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << output().toStdString();
    QFile damaged(QFileInfo(settings).absolutePath() + u'/' + kept.first());
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), truncated);
    EXPECT_TRUE(QTest::qWaitFor([&] { return output().contains(QStringLiteral("kept it as")); }, waitMs))
        << "the log says where the damaged file went";

    ::kill(pid_t(pemo.processId()), SIGTERM);
    ASSERT_TRUE(pemo.waitForFinished(waitMs));
    EXPECT_EQ(pemo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pemo.exitCode(), 0) << output().toStdString();

    // What the next launch reads: the returning user, not a first run.
    const UserDefaults next(settings);
    EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
    EXPECT_TRUE(next.boolean(QStringLiteral("com.tandrel.hasPreviouslyConfirmedScreenRecordingPermission")));
}

TEST_F(SettingsWriteFailureXvfbTest, QuitEndsCleanlyInEverySettingsStateAndAnUnparseableFileKeepsWhatReads)
{
    const QString folder = QFileInfo(settings).absolutePath();
    const QByteArray returning = "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\n";
    const struct {
        const char *name;
        QByteArray contents;
        std::function<void()> obstruct;
        QString logged; // what Pemo says it is doing about the settings
    } cases[] = {
        { "a full disk", returning, [this] { fillTheDisk(); }, QStringLiteral("UserDefaults: cannot write") },
        { "a read-only folder", returning,
            [this] {
                ASSERT_EQ(QProcess::execute(
                              QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,ro"), home }),
                    0);
            },
            QStringLiteral("UserDefaults: cannot write") },
        { "an unparseable file", returning + "[Broken\n", [] {}, QStringLiteral("kept it as") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ASSERT_TRUE(QDir(home).removeRecursively() || QDir(home).exists());
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        c.obstruct();
        pemo.setProcessEnvironment(environment);
        pemo.setProcessChannelMode(QProcess::MergedChannels);
        pemo.start(executable, {});
        ASSERT_TRUE(pemo.waitForStarted(waitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return output().contains(c.logged); }, waitMs)) << output().toStdString();

        ::kill(pid_t(pemo.processId()), SIGTERM);
        ASSERT_TRUE(pemo.waitForFinished(waitMs));
        EXPECT_EQ(pemo.exitStatus(), QProcess::NormalExit) << output().toStdString();
        EXPECT_EQ(pemo.exitCode(), 0) << output().toStdString();
        EXPECT_TRUE(output().contains(QStringLiteral("🎯 Pemo: Quit")));
        EXPECT_TRUE(
            QDir(folder).entryList({ QStringLiteral(".Pemo.conf.*") }, QDir::AllEntries | QDir::Hidden).isEmpty())
            << "no temporary file left behind";

        QProcess::execute(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,rw"), home });
        QFile::remove(home + QStringLiteral("/filler"));
        // The next launch finds the returning user.
        const UserDefaults next(settings);
        EXPECT_EQ(next.trouble(), UserDefaults::Trouble::none);
        EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
    }
    const QStringList kept = QDir(folder).entryList({ QStringLiteral("Pemo.conf.damaged-*") }, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile damaged(folder + u'/' + kept.first());
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), returning + "[Broken\n");
}
