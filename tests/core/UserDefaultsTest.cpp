#include "core/UserDefaults.h"

#include "core/SystemScheduler.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

class UserDefaultsTest : public ::testing::Test
{
protected:
    QString path() const { return m_directory.filePath(QStringLiteral("config/tandrel/Pemo.conf")); }
    QTemporaryDir m_directory;
};

TEST_F(UserDefaultsTest, ValuesSurviveReopeningWithTheirTypes)
{
    {
        UserDefaults defaults(path());
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setValue(QStringLiteral("count"), 42);
        defaults.setJsonData(QStringLiteral("pushToTalkShortcutConfiguration"),
            QJsonDocument(QJsonObject { { QStringLiteral("keyCode"), 49 } }));
        defaults.sync();
    }
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
    EXPECT_TRUE(reopened.boolean(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_EQ(reopened.integer(QStringLiteral("count")), 42);
    const auto json = reopened.jsonData(QStringLiteral("pushToTalkShortcutConfiguration"));
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->object().value(QStringLiteral("keyCode")).toInt(), 49);

    EXPECT_FALSE(reopened.string(QStringLiteral("absent")).has_value());
    EXPECT_FALSE(reopened.boolean(QStringLiteral("absent")));
    EXPECT_FALSE(reopened.data(QStringLiteral("selectedAssistantLanguageOption")).has_value());
}

TEST_F(UserDefaultsTest, FileIsPrivateToTheUser)
{
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    defaults.sync();
    const auto permissions = QFile::permissions(path());
    EXPECT_TRUE(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(permissions
        & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther));
}

TEST_F(UserDefaultsTest, KeysWithSeparatorsStayDistinctAndRoundTrip)
{
    const QStringList keys {
        QStringLiteral("pemoOnboardingIntakeDraft.a/b@example.com"),
        QStringLiteral("pemoOnboardingIntakeDraft.a\\b@example.com"),
        QStringLiteral("pemoOnboardingIntakeDraft.a%2Fb@example.com"),
        QStringLiteral("pemoOnboardingIntakeDraft.a%b@example.com"),
        QStringLiteral("pemoOnboardingIntakeDraft.a b=c;[d]@example.com"),
    };
    {
        UserDefaults defaults(path());
        for (const QString &key : keys) {
            defaults.setString(key, key);
        }
        defaults.sync();
    }
    UserDefaults reopened(path());
    for (const QString &key : keys) {
        EXPECT_EQ(reopened.string(key), key) << key.toStdString();
        EXPECT_EQ(UserDefaults::unescapedKey(UserDefaults::escapedKey(key)), key);
    }
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyForAbsentKeysAndAreNeverWritten)
{
    UserDefaults defaults(path());
    defaults.registerDefaults({ { QStringLiteral("NSInitialToolTipDelay"), 0 }, { QStringLiteral("flag"), true } });
    EXPECT_TRUE(defaults.contains(QStringLiteral("NSInitialToolTipDelay")));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("flag")));
    defaults.setBoolean(QStringLiteral("flag"), false);
    EXPECT_FALSE(defaults.boolean(QStringLiteral("flag")));
    defaults.remove(QStringLiteral("flag"));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("flag")));
    defaults.sync();

    UserDefaults reopened(path());
    EXPECT_FALSE(reopened.contains(QStringLiteral("NSInitialToolTipDelay")));
}

TEST_F(UserDefaultsTest, ChangeSignalNamesTheKeyAndOnlyFiresOnRealChanges)
{
    UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    defaults.setString(QStringLiteral("a/b"), QStringLiteral("1"));
    defaults.setString(QStringLiteral("a/b"), QStringLiteral("1"));
    defaults.remove(QStringLiteral("a/b"));
    defaults.remove(QStringLiteral("a/b"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("a/b"));
}

TEST_F(UserDefaultsTest, AReadableFileIsNotReported)
{
    LogCapture log;
    {
        UserDefaults defaults(path());
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
    }
    UserDefaults reopened(path());
    EXPECT_TRUE(reopened.boolean(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("settings file")).isEmpty());
}

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files and folders of `directory` whose names start with `prefix`.
QStringList entriesStartingWith(const QString &directory, const QString &prefix)
{
    return QDir(directory).entryList({ prefix + u'*' }, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Writes larger than `bytes` fail while it lives, as on a full disk (EFBIG instead of ENOSPC).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace

TEST_F(UserDefaultsTest, AFailedWriteIsReportedKeepsTheFileAndTheValuesAndIsRetriedUntilItWorks)
{
    const struct {
        const char *name;
        std::function<std::function<void()>()> obstruct; // returns what removes the obstacle
    } obstacles[] = {
        { "a full disk",
            [] {
                auto limit = std::make_shared<FileSizeLimit>(64);
                return [limit]() mutable {
                    limit.reset();
                };
            } },
        { "a folder in the file's place",
            [this] {
                QFile::remove(path());
                QDir().mkdir(path());
                return [this] {
                    QDir().rmdir(path());
                };
            } },
    };
    for (const auto &obstacle : obstacles) {
        SCOPED_TRACE(obstacle.name);
        QFile::remove(path());
        VirtualScheduler scheduler;
        LogCapture log;
        UserDefaults defaults(path());
        defaults.retryFailedWrites(scheduler, std::chrono::seconds(5));
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        ASSERT_TRUE(defaults.sync());
        const QByteArray before = contentsOf(path());

        QSignalSpy failing(&defaults, &UserDefaults::writeFailingChanged);
        auto clear = obstacle.obstruct();
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setString(QStringLiteral("personality"), QString(200, u'x'));
        EXPECT_FALSE(defaults.sync()) << "a write that did not happen is not reported as done";
        EXPECT_TRUE(defaults.isWriteFailing());
        ASSERT_EQ(failing.count(), 1);
        EXPECT_TRUE(failing.at(0).at(0).toBool());
        EXPECT_EQ(defaults.unsavedKeys(),
            (QStringList { QStringLiteral("hasCompletedOnboarding"), QStringLiteral("personality") }));
        EXPECT_TRUE(defaults.boolean(QStringLiteral("hasCompletedOnboarding"))) << "kept in memory";
        EXPECT_TRUE(log.contains(QStringLiteral("cannot write")));
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_TRUE(defaults.isWriteFailing()) << "retried, still failing";
        if (QFileInfo(path()).isFile()) {
            EXPECT_EQ(contentsOf(path()), before) << "the previous file stays whole";
        }
        EXPECT_TRUE(entriesStartingWith(QFileInfo(path()).absolutePath(), QStringLiteral(".Pemo.conf.")).isEmpty())
            << "no half-written file left behind";

        clear();
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_FALSE(defaults.isWriteFailing()) << "written once it works again";
        EXPECT_EQ(failing.count(), 2);
        EXPECT_TRUE(defaults.unsavedKeys().isEmpty());
        UserDefaults reopened(path());
        EXPECT_TRUE(reopened.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_EQ(reopened.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
    }
}

TEST_F(UserDefaultsTest, AFileDamagedByAnotherProgramIsKeptAsideAndTheValuesInUseAreWritten)
{
    const struct {
        const char *name;
        QByteArray damaged; // empty: the file is removed
    } damages[] = {
        { "truncated", QByteArrayLiteral("[General]\nhasCompletedOn") },
        { "overwritten", QByteArrayLiteral("\x00\x01garbage\xff") },
        { "emptied", QByteArrayLiteral("") },
    };
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.name);
        QDir(QFileInfo(path()).absolutePath()).removeRecursively();
        LogCapture log;
        UserDefaults defaults(path());
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        ASSERT_TRUE(defaults.sync());

        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damage.damaged);
        }
        defaults.setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
        EXPECT_TRUE(defaults.sync());

        UserDefaults reopened(path());
        EXPECT_TRUE(reopened.boolean(QStringLiteral("hasCompletedOnboarding"))) << "not first-run again";
        EXPECT_EQ(reopened.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
        EXPECT_EQ(reopened.string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("warm"));
        const QStringList kept
            = entriesStartingWith(QFileInfo(path()).absolutePath(), QStringLiteral("Pemo.conf.damaged-"));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(contentsOf(QFileInfo(path()).absolutePath() + u'/' + kept.first()), damage.damaged);
        EXPECT_TRUE(log.contains(QStringLiteral("kept it as")));
    }

    // A file changed only in its layout still reads as what was written: nothing is set aside.
    QDir(QFileInfo(path()).absolutePath()).removeRecursively();
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(defaults.sync());
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n\nk = v\n");
    }
    defaults.setString(QStringLiteral("other"), QStringLiteral("w"));
    EXPECT_TRUE(defaults.sync());
    EXPECT_TRUE(entriesStartingWith(QFileInfo(path()).absolutePath(), QStringLiteral("Pemo.conf.damaged-")).isEmpty());
}

TEST_F(UserDefaultsTest, AFileThatDoesNotReadAsSettingsIsKeptAsideWithTheValuesThatReadWrittenInItsPlace)
{
    const QVariantMap returning {
        { QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true") },
        { QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english") },
    };
    const struct {
        const char *name;
        QByteArray contents; // empty: a folder in the file's place
        QVariantMap readable;
    } cases[] = {
        { "cut inside its header", QByteArrayLiteral("[Gene"), {} },
        { "a JSON file", QByteArrayLiteral("{\"hasCompletedOnboarding\": true}\n"), {} },
        { "a stray header line in a good file",
            QByteArrayLiteral(
                "[General]\nhasCompletedOnboarding=true\n[Broken\nselectedAssistantLanguageOption=english\n"),
            returning },
        { "a folder in its place", QByteArray(), {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QFileInfo(path()).absolutePath();
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.contents.isEmpty()) {
            ASSERT_TRUE(QDir().mkdir(path()));
        } else {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        LogCapture log;
        {
            UserDefaults defaults(path());
            for (auto it = c.readable.cbegin(); it != c.readable.cend(); ++it) {
                EXPECT_EQ(defaults.object(it.key()), it.value()) << it.key().toStdString();
            }
            // Set aside at start, not only once something changes.
            QCoreApplication::processEvents();
            EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::damagedFileKeptAside);
            EXPECT_FALSE(defaults.isWriteFailing());
            defaults.setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
            ASSERT_TRUE(defaults.sync());

            const QStringList kept = entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-"));
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(defaults.keptAsidePath(), folder + u'/' + kept.first());
            EXPECT_EQ(contentsOf(defaults.keptAsidePath()), c.contents);
            EXPECT_TRUE(log.contains(QStringLiteral("kept it as")));
        }
        UserDefaults next(path());
        EXPECT_EQ(next.trouble(), UserDefaults::Trouble::none) << "the next start reads a good file";
        EXPECT_EQ(next.string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("warm"));
        for (auto it = c.readable.cbegin(); it != c.readable.cend(); ++it) {
            EXPECT_EQ(next.object(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral(".Pemo.conf.")).isEmpty());
    }
}

namespace {

// Makes `folder` read-only for the life of the object, for the superuser too (a file system mounted read-only).
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder)
        : m_folder(folder)
    {
        if (geteuid() != 0) {
            m_madeReadOnly = QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            return;
        }
        m_madeReadOnly = QProcess::execute(QStringLiteral("mount"),
                             { QStringLiteral("--bind"), QStringLiteral("-o"), QStringLiteral("ro"), folder, folder })
                == 0
            && QProcess::execute(
                   QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), folder })
                == 0;
        m_mounted = true;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), m_folder });
        } else {
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool madeReadOnly() const { return m_madeReadOnly; }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_madeReadOnly = false;
};

} // namespace

TEST_F(UserDefaultsTest, ADamagedFileThatCannotBeMovedAsideIsReportedAsUnreadableAndLeftAsItIs)
{
    const QString folder = QFileInfo(path()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray damaged = "[General]\nhasCompletedOnboarding=true\n[Broken\n";
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.madeReadOnly()) {
        GTEST_SKIP() << "cannot make a folder read-only here";
    }
    LogCapture log;
    UserDefaults defaults(path());
    EXPECT_TRUE(defaults.boolean(QStringLiteral("hasCompletedOnboarding"))) << "what reads is used";
    defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    EXPECT_FALSE(defaults.sync());
    EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::fileUnreadable);
    EXPECT_TRUE(defaults.keptAsidePath().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("cannot be moved aside")));
    EXPECT_EQ(contentsOf(path()), damaged);
    EXPECT_EQ(defaults.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
}

TEST_F(UserDefaultsTest, SettingsWhoseWritesFailOutliveTheirRetrySchedulerAndLogNoEmail)
{
    LogCapture log;
    auto defaults = std::make_unique<UserDefaults>(path());
    auto scheduler = std::make_unique<SystemScheduler>();
    defaults->retryFailedWrites(*scheduler, std::chrono::seconds(5));
    QDir().mkdir(path());
    defaults->setString(QStringLiteral("pemoOnboardingIntakeDraft.john.smith@example.com"), QStringLiteral("{}"));
    defaults->setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    ASSERT_FALSE(defaults->sync());
    ASSERT_TRUE(defaults->isWriteFailing());

    // The account's e-mail stays out of what the log is given.
    EXPECT_EQ(defaults->unsavedKeys(),
        (QStringList { QStringLiteral("pemoOnboardingIntakeDraft.<account>"),
            QStringLiteral("selectedAssistantLanguageOption") }));

    // As at the end of the process: the scheduler goes with the application, the settings after it.
    scheduler.reset();
    defaults.reset();
    EXPECT_TRUE(entriesStartingWith(QFileInfo(path()).absolutePath(), QStringLiteral(".Pemo.conf.")).isEmpty());
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("john")) || line.contains(QStringLiteral("example")))
            << line.toStdString();
    }
}
