// The installed binary with its home on a small file system: the disk fills up before Pemo's first write of the
// settings, and another program truncates the settings file meanwhile. The main window says the settings are not
// being saved; once there is room again Pemo writes them, with the truncated file kept aside instead of becoming
// what the next launch reads. And the settings file as users keep it: edited by hand while Pemo runs, or a link into
// a folder of their own that may not be mounted yet.

#include "app/PemoApplicationXvfbTest.h"
#include "core/UserDefaults.h"
#include "mainwindow/SettingsWriteNotice.h"
#include "support/LeakSuppressions.h"
#include "support/XvfbDesktop.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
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

    // Starts pemo with no arguments, its output merged into one.
    void start()
    {
        log.clear();
        pemo.setProcessEnvironment(environment);
        pemo.setProcessChannelMode(QProcess::MergedChannels);
        pemo.start(executable, {});
        ASSERT_TRUE(pemo.waitForStarted(waitMs));
    }

    // SIGTERM, as the desktop ends a session; it must end with status 0.
    void quit()
    {
        ::kill(pid_t(pemo.processId()), SIGTERM);
        ASSERT_TRUE(pemo.waitForFinished(waitMs));
        EXPECT_EQ(pemo.exitStatus(), QProcess::NormalExit) << output().toStdString();
        EXPECT_EQ(pemo.exitCode(), 0) << output().toStdString();
        EXPECT_TRUE(output().contains(QStringLiteral("🎯 Pemo: Quit")));
    }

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
    const QString notice = SettingsWriteNotice::diskFullText.english;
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

TEST_F(SettingsWriteFailureXvfbTest, ADamagedFileOnAFullDiskStaysInPlaceUntilThereIsRoomAndNoValueIsLost)
{
    const QString folder = QFileInfo(settings).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray damaged = "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\n"
                               "pemoDeviceIdentifier=6d0b2c8e-1f4a-4b7e-9c3d-2a5e8f7b1c40\n[Broken\n";
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    const auto returningUser = [this] {
        const UserDefaults next(settings);
        EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
        EXPECT_EQ(next.string(QStringLiteral("pemoDeviceIdentifier")),
            QStringLiteral("6d0b2c8e-1f4a-4b7e-9c3d-2a5e8f7b1c40"));
    };
    const auto keptCopies = [&] {
        return QDir(folder).entryList({ QStringLiteral("Pemo.conf.damaged-*") }, QDir::Files);
    };

    // The disk is full: nothing can replace the damaged file, so it stays, and the quit line names what it alone holds.
    fillTheDisk();
    start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return output().contains(QStringLiteral("UserDefaults: cannot write")); }, waitMs))
        << output().toStdString();
    quit();
    const QStringList unsaved = output().split(u'\n').filter(QStringLiteral("quitting without these settings"));
    ASSERT_EQ(unsaved.size(), 1) << output().toStdString();
    EXPECT_TRUE(unsaved.first().contains(QStringLiteral("hasCompletedOnboarding"))) << unsaved.first().toStdString();
    EXPECT_TRUE(unsaved.first().contains(QStringLiteral("pemoDeviceIdentifier")));
    EXPECT_FALSE(output().contains(QStringLiteral("wrote the settings"))) << "nothing was written";
    QFile inPlace(settings);
    ASSERT_TRUE(inPlace.open(QIODevice::ReadOnly));
    EXPECT_EQ(inPlace.readAll(), damaged);
    EXPECT_TRUE(keptCopies().isEmpty());
    returningUser();

    // Room again: the next run keeps the damaged file aside once the settings are written in its place.
    ASSERT_TRUE(QFile::remove(home + QStringLiteral("/filler")));
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output().contains(QStringLiteral("kept it as")); }, waitMs))
        << output().toStdString();
    quit();
    ASSERT_EQ(keptCopies().size(), 1);
    QFile kept(folder + u'/' + keptCopies().first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(UserDefaults(settings).trouble(), UserDefaults::Trouble::none);
    returningUser();
}

namespace {

// The installed application with the fakes of the accounts service and the backend, as a user keeps its settings file.
class SettingsFileXvfbTest : public PemoApplicationXvfbTest
{
protected:
    void SetUp() override
    {
        PemoApplicationXvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        settings = QFileInfo(applicationDefaults().filePath()).absoluteFilePath();
    }

    void TearDown() override
    {
        QFile::remove(settings);
        PemoApplicationXvfbTest::TearDown();
    }

    static QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void quit(PemoProcess &pemo)
    {
        ::kill(pid_t(pemo.process().processId()), SIGTERM);
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
        EXPECT_EQ(pemo.process().exitStatus(), QProcess::NormalExit) << pemo.tail();
        EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    }

    QString settings;
};

} // namespace

// A hand edit while Pemo runs, however it is written: a plain one, one with a "#" comment above the changed line, one
// saved with a byte-order mark. Each is taken in at Pemo's next write and read by the next start; only the comment,
// which the rewritten file cannot keep, makes Pemo keep the file as the user wrote it, and say so.
TEST_F(SettingsFileXvfbTest, AHandEditWhilePemoRunsIsTakenInInEveryFormAndTheNextStartFindsEveryValue)
{
    const struct {
        const char *name;
        QByteArray before; // put before the edited file's text
        QByteArray aboveTheLanguage;
        bool keptAside;
    } forms[] = {
        { "plain", {}, {}, false },
        { "with a \"#\" comment", {}, "# switched by hand\n", true },
        { "with a byte-order mark", "\xEF\xBB\xBF", {}, false },
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        QFile::remove(settings);
        const QString folder = QFileInfo(settings).absolutePath();
        for (const QString &copy : QDir(folder).entryList({ QStringLiteral("Pemo.conf.*-*") }, QDir::Files)) {
            QFile::remove(folder + u'/' + copy);
        }
        const QString code = prepareReturningUserSigningIn();
        PemoProcess pemo(executable, environment);
        ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
        // Pemo's own first write: the device identifier it makes soon after start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return contentsOf(settings).contains("pemoDeviceIdentifier"); }, waitMs))
            << pemo.tail();
        const std::optional<QString> device = UserDefaults(settings).string(QStringLiteral("pemoDeviceIdentifier"));
        ASSERT_TRUE(device.has_value());

        // The user edits the file by hand: another language, a quieter buddy.
        QByteArray edited = contentsOf(settings);
        ASSERT_TRUE(edited.contains("selectedAssistantLanguageOption=english"));
        edited.replace("selectedAssistantLanguageOption=english",
            form.aboveTheLanguage + "selectedAssistantLanguageOption=latin_american_spanish");
        edited = form.before + edited + "cursorVisibilityMode=subtle\n";
        {
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(edited);
        }

        // Then finishes signing in in the browser, whose callback reaches the running Pemo: it writes the settings
        // again (the sign-in's verifier goes).
        QProcess callback;
        callback.setProcessEnvironment(environment);
        callback.start(executable, { QStringLiteral("pemo://auth-callback?code=") + code });
        ASSERT_TRUE(callback.waitForFinished(waitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !UserDefaults(settings).contains(verifierKey()); }, waitMs))
            << pemo.tail();

        EXPECT_TRUE(QDir(folder).entryList({ QStringLiteral("Pemo.conf.damaged-*") }, QDir::AllEntries).isEmpty())
            << "not taken for damage";
        const QStringList copies = QDir(folder).entryList({ QStringLiteral("Pemo.conf.edited-*") }, QDir::Files);
        EXPECT_TRUE(pemo.output().contains(QStringLiteral("was edited outside Pemo"))) << pemo.tail();
        if (form.keptAside) {
            ASSERT_EQ(copies.size(), 1) << pemo.tail();
            EXPECT_EQ(contentsOf(folder + u'/' + copies.first()), edited);
            // A second launch shows the main window, which says what became of the comment: in the language the
            // running Pemo speaks, the one it started with (the edited one is the next start's).
            QProcess reopen;
            reopen.setProcessEnvironment(environment);
            reopen.start(executable, {});
            ASSERT_TRUE(reopen.waitForFinished(waitMs));
            const QString notice
                = SettingsWriteNotice::editedFileKeptAsideText.english.arg(folder + u'/' + copies.first());
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return LiveAccessibility::shows(pemo.process().processId(), notice); }, waitMs))
                << LiveAccessibility::describe(pemo.process().processId()).toStdString();
        } else {
            EXPECT_TRUE(copies.isEmpty()) << "nothing of the file is lost";
            EXPECT_FALSE(pemo.output().contains(QStringLiteral("kept it as"))) << pemo.tail();
        }
        quit(pemo);

        // The next start: a returning user with the edit, and Pemo's own values kept.
        const UserDefaults next(settings);
        EXPECT_EQ(next.trouble(), UserDefaults::Trouble::none);
        EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_TRUE(next.boolean(QStringLiteral("hasScreenContentPermission")));
        EXPECT_EQ(
            next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("latin_american_spanish"));
        EXPECT_EQ(next.string(QStringLiteral("cursorVisibilityMode")), QStringLiteral("subtle"));
        EXPECT_EQ(next.string(QStringLiteral("pemoDeviceIdentifier")), device);
        EXPECT_FALSE(next.contains(verifierKey()));
    }
}

TEST_F(SettingsFileXvfbTest, ASettingsFileLinkedIntoDotfilesIsWrittenThroughItsLinkAndAMissingOneIsLeftAlone)
{
    const QString dotfiles = home + QStringLiteral("/dotfiles");
    const QString target = dotfiles + QStringLiteral("/Pemo.conf");
    const auto cleanup = qScopeGuard([&] {
        QDir(dotfiles).removeRecursively();
        QDir(dotfiles + QStringLiteral("-away")).removeRecursively();
    });
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    {
        UserDefaults defaults(target);
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        ASSERT_TRUE(defaults.sync());
    }
    QFile::remove(settings);
    ASSERT_TRUE(QFile::link(target, settings));
    const auto returningUser = [&] {
        const UserDefaults next(settings);
        EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
        return next.string(QStringLiteral("pemoDeviceIdentifier"));
    };

    std::optional<QString> device;
    {
        PemoProcess pemo(executable, environment);
        ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
        // Pemo's first write (the device identifier) goes to the linked file.
        ASSERT_TRUE(QTest::qWaitFor([&] { return contentsOf(target).contains("pemoDeviceIdentifier"); }, waitMs))
            << pemo.tail();
        quit(pemo);
        EXPECT_TRUE(QFileInfo(settings).isSymLink()) << "still a link";
        EXPECT_EQ(QFileInfo(settings).symLinkTarget(), target);
        EXPECT_TRUE(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
        device = returningUser();
        ASSERT_TRUE(device.has_value());
        EXPECT_TRUE(QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            == QStringList { QStringLiteral("Pemo.conf") });
    }

    // The folder is not mounted this time: Pemo runs on its defaults, says so, and leaves the link alone.
    ASSERT_TRUE(QDir().rename(dotfiles, dotfiles + QStringLiteral("-away")));
    {
        PemoProcess pemo(executable, environment);
        ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pemo.output().contains(QStringLiteral("links to")); }, waitMs))
            << pemo.tail();
        QProcess reopen;
        reopen.setProcessEnvironment(environment);
        reopen.start(executable, {});
        ASSERT_TRUE(reopen.waitForFinished(waitMs));
        const QString notice = SettingsWriteNotice::linkTargetMissingText.english.arg(target);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return LiveAccessibility::shows(pemo.process().processId(), notice); }, waitMs))
            << LiveAccessibility::describe(pemo.process().processId()).toStdString();
        quit(pemo);
    }
    EXPECT_TRUE(QFileInfo(settings).isSymLink());
    EXPECT_EQ(QFileInfo(settings).symLinkTarget(), target);
    EXPECT_FALSE(QFileInfo::exists(dotfiles)) << "nothing made where the link points";

    // Mounted again: the next start is the returning user, with the same device.
    ASSERT_TRUE(QDir().rename(dotfiles + QStringLiteral("-away"), dotfiles));
    EXPECT_EQ(returningUser(), device);
}
