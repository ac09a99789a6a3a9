/*
 * Tests UserDefaults, a key-value store kept in an INI-style settings file: typed values,
 * registered defaults, change signals, and above all what it does when the file on disk
 * misbehaves. A write that fails keeps its values in memory, is reported through trouble() and
 * writeProblem(), and is retried on a scheduler. A file that does not read as settings is moved
 * aside under a damaged- name, but only once the values in use are written in its place. Hand
 * edits are merged in, and links are written through. Support helpers limit file size, make
 * folders read-only, capture the log and run virtual time.
 */
#include "core/UserDefaults.h"

#include "core/SystemScheduler.h"
#include "support/FileObstacles.h"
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

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>
#include <vector>

// Each test gets a fresh temporary directory. path() puts the file two folders down, and the first
// test writes there without making them, so UserDefaults creates the folders itself.
class UserDefaultsTest : public ::testing::Test
{
protected:
    QString path() const { return m_directory.filePath(QStringLiteral("config/tandrel/Pemo.conf")); }
    QTemporaryDir m_directory;
};

// Each setter's type must survive closing and reopening the file: string, boolean, integer, and a
// JSON document stored under one key.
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

    // Absent keys give an empty optional for string and false for boolean. A key holding a string
    // does not read as data.
    EXPECT_FALSE(reopened.string(QStringLiteral("absent")).has_value());
    EXPECT_FALSE(reopened.boolean(QStringLiteral("absent")));
    EXPECT_FALSE(reopened.data(QStringLiteral("selectedAssistantLanguageOption")).has_value());
}

TEST_F(UserDefaultsTest, FileIsPrivateToTheUser)
{
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    defaults.sync();
    // The owner can read and write. Every group and other bit, including execute, must be clear on
    // the written file.
    const auto permissions = QFile::permissions(path());
    EXPECT_TRUE(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(permissions
        & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther));
}

TEST_F(UserDefaultsTest, KeysWithSeparatorsStayDistinctAndRoundTrip)
{
    // The keys hold '/', '\\', '%', a literal "%2F" and INI-special characters. The "%2F" key sits
    // beside the "/" key, so the two would collide unless '%' is escaped too.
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
        // escapedKey and unescapedKey are checked as exact inverses directly, as well as through
        // the file.
        EXPECT_EQ(UserDefaults::unescapedKey(UserDefaults::escapedKey(key)), key);
    }
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyForAbsentKeysAndAreNeverWritten)
{
    UserDefaults defaults(path());
    // Registered defaults answer only for keys with no stored value. Setting overrides them,
    // removing a key brings its default back, and sync never writes them, so a new instance on the
    // same file does not see them.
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
    // Two sets of the same value and two removes give two signals: the first set and the first
    // remove. The key comes through with its '/' as given, not escaped.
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
    // No sync was called, so the value must have reached the file when the first instance was
    // destroyed. The log must then hold no line about the settings file.
    UserDefaults reopened(path());
    EXPECT_TRUE(reopened.boolean(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("settings file")).isEmpty());
}

namespace {

// A path that cannot be opened reads as an empty array, so a missing file and an empty one compare
// the same.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are made first. A fatal assertion in this void helper returns only from the
// helper, so a failure here is reported but the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What a symbolic link holds, as it holds it.
QString linkText(const QString &path)
{
    // readlink does not add a terminating zero, so the returned length builds the array. A failure
    // (-1) gives an empty string.
    char text[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(text, length));
}

// Files and folders of `directory` whose names start with `prefix`.
QStringList entriesStartingWith(const QString &directory, const QString &prefix)
{
    // Hidden and System let dot-prefixed temporary files and dangling links show up in the
    // listing.
    return QDir(directory).entryList(
        { prefix + u'*' }, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST_F(UserDefaultsTest, AFailedWriteIsReportedKeepsTheFileAndTheValuesAndIsRetriedUntilItWorks)
{
    // obstruct sets up a fault and returns a callable that lifts it. The returned callable owns
    // the fault object through a shared_ptr, so calling it resets the pointer and ends the fault.
    const struct {
        const char *name;
        std::function<std::function<void()>()> obstruct; // returns what removes the obstacle
        UserDefaults::WriteProblem problem; // what the notice names
    } obstacles[] = {
        { "a full disk",
            [] {
                auto limit = std::make_shared<FileSizeLimit>(64);
                return [limit]() mutable {
                    limit.reset();
                };
            },
            UserDefaults::WriteProblem::diskFull },
        { "a folder that cannot be written",
            [this] {
                // EXPECT rather than ASSERT here, because a fatal assertion needs a void function
                // and this lambda returns a callable.
                auto readOnly = std::make_shared<ReadOnlyFolder>(QFileInfo(path()).absolutePath());
                EXPECT_TRUE(readOnly->madeReadOnly());
                return [readOnly]() mutable {
                    readOnly.reset();
                };
            },
            UserDefaults::WriteProblem::noPermission },
    };
    for (const auto &obstacle : obstacles) {
        SCOPED_TRACE(obstacle.name);
        // Each case starts without a file. The sync before the obstacle leaves a good file whose
        // bytes are compared later.
        QFile::remove(path());
        VirtualScheduler scheduler;
        LogCapture log;
        UserDefaults defaults(path());
        // Failed writes are retried every 5 s on the virtual scheduler, so advance drives each
        // retry without real waiting.
        defaults.retryFailedWrites(scheduler, std::chrono::seconds(5));
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        ASSERT_TRUE(defaults.sync());
        const QByteArray before = contentsOf(path());

        QSignalSpy failing(&defaults, &UserDefaults::writeFailingChanged);
        auto clear = obstacle.obstruct();
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        // A long value makes this file larger than the one already written, so it no longer fits
        // under the size limit.
        defaults.setString(QStringLiteral("personality"), QString(200, u'x'));
        EXPECT_FALSE(defaults.sync()) << "a write that did not happen is not reported as done";
        EXPECT_TRUE(defaults.isWriteFailing());
        // While writing fails, trouble() reports writeFailing and writeProblem() tells the two
        // causes apart: diskFull for the size limit, noPermission for the read-only folder.
        // folderPath() names the folder the user would have to fix.
        EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::writeFailing);
        EXPECT_EQ(defaults.writeProblem(), obstacle.problem);
        EXPECT_EQ(defaults.folderPath(), QFileInfo(path()).absolutePath());
        // writeFailingChanged fires once, with true, on entering the failing state. The failed
        // retry below does not fire it again, and recovery fires it with false, so the count is
        // then 2.
        ASSERT_EQ(failing.count(), 1);
        EXPECT_TRUE(failing.at(0).at(0).toBool());
        // Only keys set since the last good write are unsaved. selectedAssistantLanguageOption was
        // written before the obstacle, so it is not listed.
        EXPECT_EQ(defaults.unsavedKeys(),
            (QStringList { QStringLiteral("hasCompletedOnboarding"), QStringLiteral("personality") }));
        EXPECT_TRUE(defaults.boolean(QStringLiteral("hasCompletedOnboarding"))) << "kept in memory";
        EXPECT_TRUE(log.contains(QStringLiteral("cannot write")));
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_TRUE(defaults.isWriteFailing()) << "retried, still failing";
        // With the read-only folder the file may still exist. Whatever is there must be the
        // earlier bytes, so a failed write never leaves a partly written file in its place.
        if (QFileInfo(path()).isFile()) {
            EXPECT_EQ(contentsOf(path()), before) << "the previous file stays whole";
        }
        // Temporary files are dot-prefixed siblings named after the settings file, and none may
        // remain after a failure.
        EXPECT_TRUE(entriesStartingWith(QFileInfo(path()).absolutePath(), QStringLiteral(".Pemo.conf.")).isEmpty())
            << "no half-written file left behind";

        clear();
        // Once the obstacle is lifted, the next scheduled retry writes every unsaved key with no
        // new set or sync call.
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_FALSE(defaults.isWriteFailing()) << "written once it works again";
        EXPECT_EQ(failing.count(), 2);
        EXPECT_TRUE(defaults.unsavedKeys().isEmpty());
        UserDefaults reopened(path());
        EXPECT_TRUE(reopened.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_EQ(reopened.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
    }
}

TEST_F(UserDefaultsTest, WhatTakesTheFilesPlaceWhilePemoRunsIsKeptAsideAndTheValuesInUseAreWritten)
{
    const QString folder = QFileInfo(path()).absolutePath();
    // Each damage replaces the file after a good write. kept is what the damaged- copy must hold
    // byte for byte, and trouble tells a moved file from a moved folder. A well-formed file that
    // holds only another program's key, or an extra section, counts as damage too.
    const struct {
        const char *name;
        std::function<void()> damage;
        QByteArray kept; // what the copy kept aside holds, for a file
        UserDefaults::Trouble trouble;
    } damages[] = {
        { "truncated", [this] { writeFile(path(), "[General]\nhasCompletedOn"); }, "[General]\nhasCompletedOn",
            UserDefaults::Trouble::damagedFileKeptAside },
        { "overwritten", [this] { writeFile(path(), QByteArrayLiteral("\x00\x01garbage\xff")); },
            QByteArrayLiteral("\x00\x01garbage\xff"), UserDefaults::Trouble::damagedFileKeptAside },
        { "emptied", [this] { writeFile(path(), ""); }, "", UserDefaults::Trouble::damagedFileKeptAside },
        { "a closed stray header added by hand",
            [this] { writeFile(path(), "[General]\nhasCompletedOnboarding=false\n[Broken]\nx=1\n"); },
            "[General]\nhasCompletedOnboarding=false\n[Broken]\nx=1\n", UserDefaults::Trouble::damagedFileKeptAside },
        { "a one-line JSON array", [this] { writeFile(path(), "[\"english\", true]"); }, "[\"english\", true]",
            UserDefaults::Trouble::damagedFileKeptAside },
        { "another program's settings", [this] { writeFile(path(), "[General]\ntheme=dark\n"); },
            "[General]\ntheme=dark\n", UserDefaults::Trouble::damagedFileKeptAside },
        { "a folder",
            [this] {
                // A folder with the file's name, holding a user's own file, takes the file's
                // place. The whole folder is moved aside with notes.txt inside.
                QFile::remove(path());
                ASSERT_TRUE(QDir().mkdir(path()));
                writeFile(path() + QStringLiteral("/notes.txt"), "mine");
            },
            QByteArray(), UserDefaults::Trouble::notAFileKeptAside },
    };
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.name);
        QDir(folder).removeRecursively();
        LogCapture log;
        UserDefaults defaults(path());
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        ASSERT_TRUE(defaults.sync());
        QSignalSpy troubleChanges(&defaults, &UserDefaults::troubleChanged);

        // Nothing notices the damage until a new value triggers a write. That write succeeds
        // because the values in memory take the damaged file's place.
        damage.damage();
        defaults.setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
        EXPECT_TRUE(defaults.sync());
        EXPECT_EQ(defaults.trouble(), damage.trouble);
        // The damage notice changes trouble exactly once.
        EXPECT_EQ(troubleChanges.count(), 1);
        EXPECT_FALSE(defaults.isWriteFailing());

        UserDefaults reopened(path());
        // A fresh instance sees no trouble and every value, including those written before the
        // damage.
        EXPECT_EQ(reopened.trouble(), UserDefaults::Trouble::none) << "the next start reads a good file";
        EXPECT_TRUE(reopened.boolean(QStringLiteral("hasCompletedOnboarding"))) << "not first-run again";
        EXPECT_EQ(reopened.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
        EXPECT_EQ(reopened.string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("warm"));
        // Exactly one damaged- copy exists, and keptAsidePath() names it by its full path.
        const QStringList kept = entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-"));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(defaults.keptAsidePath(), folder + u'/' + kept.first());
        // A folder moved aside is checked by the user's file inside it, and a file by its bytes.
        if (damage.trouble == UserDefaults::Trouble::notAFileKeptAside) {
            EXPECT_EQ(contentsOf(defaults.keptAsidePath() + QStringLiteral("/notes.txt")), "mine");
        } else {
            EXPECT_EQ(contentsOf(defaults.keptAsidePath()), damage.kept);
        }
        EXPECT_TRUE(log.contains(QStringLiteral("kept it as")));
        EXPECT_FALSE(log.contains(QStringLiteral("cannot write"))) << "nothing failed";
        // No dot-prefixed temporary file remains after the replacement.
        EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral(".Pemo.conf.")).isEmpty());
    }
}

TEST_F(UserDefaultsTest, AFileThatDoesNotReadAsSettingsIsKeptAsideWithEveryPemoKeyThatReadsWrittenInItsPlace)
{
    // Values as the INI reader returns them: all are strings, so the boolean shows as the text
    // "true".
    const QVariantMap returning {
        { QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true") },
        { QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english") },
    };
    // Empty contents means a folder is made where the file belongs. readable lists the values the
    // start-up read still recovers from a file it treats as damaged. In the duplicate-key case,
    // the value under [General] wins over the one under [Old].
    const struct {
        const char *name;
        QByteArray contents; // empty: a folder in the file's place
        QVariantMap readable;
        UserDefaults::Trouble trouble = UserDefaults::Trouble::damagedFileKeptAside;
    } cases[] = {
        { "cut inside its header", QByteArrayLiteral("[Gene"), {} },
        { "a JSON file", QByteArrayLiteral("{\"hasCompletedOnboarding\": true}\n"), {} },
        { "a one-line JSON array", QByteArrayLiteral("[\"hasCompletedOnboarding\", \"english\"]"), {} },
        { "a stray header line in a good file",
            QByteArrayLiteral(
                "[General]\nhasCompletedOnboarding=true\n[Broken\nselectedAssistantLanguageOption=english\n"),
            returning },
        { "a closed stray header in a good file",
            QByteArrayLiteral(
                "[General]\nselectedAssistantLanguageOption=english\n[Broken]\nhasCompletedOnboarding=true\n"),
            returning },
        { "a stray header whose key the top holds too",
            QByteArrayLiteral("[General]\nselectedAssistantLanguageOption=english\nhasCompletedOnboarding=true\n"
                              "[Old]\nselectedAssistantLanguageOption=latin_american_spanish\n"),
            returning },
        { "another program's keys only", QByteArrayLiteral("[General]\ntheme=dark\nfont=serif\n"), {} },
        { "comments only", QByteArrayLiteral("; Pemo settings, kept by hand\n"), {} },
        { "a folder in its place", QByteArray(), {}, UserDefaults::Trouble::notAFileKeptAside },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QFileInfo(path()).absolutePath();
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.contents.isEmpty()) {
            ASSERT_TRUE(QDir().mkdir(path()));
        } else {
            writeFile(path(), c.contents);
        }
        LogCapture log;
        {
            UserDefaults defaults(path());
            // Right after opening, the recovered keys count as unsaved, since no good file holds
            // them yet.
            EXPECT_EQ(defaults.unsavedKeys(), QStringList(c.readable.keys())) << "on disk in a damaged file only";
            for (auto it = c.readable.cbegin(); it != c.readable.cend(); ++it) {
                EXPECT_EQ(defaults.object(it.key()), it.value()) << it.key().toStdString();
            }
            // Set aside at start, not only once something changes.
            QCoreApplication::processEvents();
            // After one pass of the event loop the damaged file is already moved aside and the
            // recovered values written. So unsavedKeys is empty with no sync call, and nothing is
            // failing.
            EXPECT_EQ(defaults.trouble(), c.trouble);
            EXPECT_FALSE(defaults.isWriteFailing());
            EXPECT_TRUE(defaults.unsavedKeys().isEmpty());
            defaults.setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
            ASSERT_TRUE(defaults.sync());

            const QStringList kept = entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-"));
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(defaults.keptAsidePath(), folder + u'/' + kept.first());
            // The copy holds the original bytes. In the folder case both the copy and the expected
            // contents read as empty.
            EXPECT_EQ(contentsOf(defaults.keptAsidePath()), c.contents);
            EXPECT_TRUE(log.contains(QStringLiteral("kept it as")));
        }
        // The next instance reads a clean file holding both the recovered keys and the new one.
        UserDefaults next(path());
        EXPECT_EQ(next.trouble(), UserDefaults::Trouble::none) << "the next start reads a good file";
        EXPECT_EQ(next.string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("warm"));
        for (auto it = c.readable.cbegin(); it != c.readable.cend(); ++it) {
            EXPECT_EQ(next.object(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral(".Pemo.conf.")).isEmpty());
    }
}

// However a person wrote it: only what a rewrite would drop of it (its comments) is kept, in a copy beside it.
TEST_F(UserDefaultsTest, AFileThatReadsAsSettingsIsUsedAsItIsHoweverItWasWritten)
{
    // keptAside marks forms where a rewrite drops something, namely comments. Those leave an
    // edited- copy and never a damaged- one. The key starting with "#" must read as absent, so a
    // commented-out line never turns into a key.
    const struct {
        const char *name;
        QByteArray contents;
        QVariantMap values;
        bool keptAside = false;
    } cases[] = {
        { "empty", "", {} },
        { "only the section header", "[General]\n", {} },
        { "no section header", "hasCompletedOnboarding=true\n",
            { { QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true") } } },
        { "the header in small letters, spaces around the signs",
            "[general]\n  selectedAssistantLanguageOption = latin_american_spanish  \n",
            { { QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish") } } },
        { "comments and another program's key beside Pemo's",
            "[General]\n; mine\ntheme=dark\nselectedPersonalityPreset=warm\n",
            { { QStringLiteral("theme"), QStringLiteral("dark") },
                { QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm") } },
            true },
        { "a comment line beginning with \"#\"", "[General]\n# chosen by hand\nselectedPersonalityPreset=warm\n",
            { { QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm") } }, true },
        { "a line commented out with \"#\"",
            "[General]\n#selectedPersonalityPreset=playful\nselectedPersonalityPreset=warm\n",
            { { QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm") },
                { QStringLiteral("#selectedPersonalityPreset"), QVariant() } },
            true },
        { "a comment after a value", "[General]\nselectedPersonalityPreset=warm ; for now\n",
            { { QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm") } }, true },
        { "\"#\" and \";\" inside a quoted value", "[General]\nselectedPersonalityPreset=\"#1; warm\"\n",
            { { QStringLiteral("selectedPersonalityPreset"), QStringLiteral("#1; warm") } } },
        { "a byte-order mark before its header", "\xEF\xBB\xBF[General]\ntheme=dark\nselectedPersonalityPreset=warm\n",
            { { QStringLiteral("theme"), QStringLiteral("dark") },
                { QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm") } } },
        { "a byte-order mark right before a key", "\xEF\xBB\xBFselectedPersonalityPreset=warm\n",
            { { QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm") } } },
        { "text beyond Latin letters",
            "[General]\nselectedPersonalityPreset=\"\xD1\x82\xD0\xB5\xD0\xBF\xD0\xBB\xD1\x8B\xD0\xB9 \xE6\xB8\xA9\"\n",
            { { QStringLiteral("selectedPersonalityPreset"),
                QString::fromUtf8("\xD1\x82\xD0\xB5\xD0\xBF\xD0\xBB\xD1\x8B\xD0\xB9 \xE6\xB8\xA9") } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QFileInfo(path()).absolutePath();
        QDir(folder).removeRecursively();
        writeFile(path(), c.contents);
        LogCapture log;
        UserDefaults defaults(path());
        // One pass of the event loop lets start-up work run. The file must still hold its bytes
        // unchanged, because a file that reads as settings is only rewritten when a value changes.
        QCoreApplication::processEvents();
        EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::none);
        EXPECT_EQ(contentsOf(path()), c.contents) << "nothing written before something changes";
        for (auto it = c.values.cbegin(); it != c.values.cend(); ++it) {
            EXPECT_EQ(defaults.object(it.key()), it.value()) << it.key().toStdString();
        }
        // A new value forces the rewrite whose effect on each form is checked below.
        defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
        ASSERT_TRUE(defaults.sync());
        EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-")).isEmpty());
        const QStringList kept = entriesStartingWith(folder, QStringLiteral("Pemo.conf.edited-"));
        if (c.keptAside) {
            EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::editedFileKeptAside);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(defaults.keptAsidePath(), folder + u'/' + kept.first());
            EXPECT_EQ(contentsOf(defaults.keptAsidePath()), c.contents) << "the comments are in the copy";
            // Exactly one log line announces the edited- copy.
            EXPECT_EQ(log.lines().filter(QStringLiteral("kept it as")).size(), 1);
        } else {
            EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::none);
            EXPECT_TRUE(kept.isEmpty());
            // With nothing dropped, no log line mentions settings at all.
            EXPECT_TRUE(log.lines().filter(QStringLiteral("settings")).isEmpty())
                << log.lines().join(u'\n').toStdString();
        }
        UserDefaults next(path());
        EXPECT_EQ(next.trouble(), UserDefaults::Trouble::none);
        // The next start reads the rewritten file with the same values and the new boolean.
        EXPECT_TRUE(next.boolean(QStringLiteral("hasScreenContentPermission")));
        for (auto it = c.values.cbegin(); it != c.values.cend(); ++it) {
            EXPECT_EQ(next.object(it.key()), it.value()) << it.key().toStdString();
        }
    }
}

TEST_F(UserDefaultsTest, ADamagedFileStaysInItsPlaceUntilTheFileThatReplacesItIsWritten)
{
    const QString folder = QFileInfo(path()).absolutePath();
    // A complete good file. The cases damage it with a stray header before start, or by cutting it
    // short while the instance runs.
    const QByteArray good = "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\n"
                            "pemoDeviceIdentifier=2f1c9a44-5d1e-4c1b-9a3e-0b7d6e5f4a21\n";
    const struct {
        const char *name;
        QByteArray atStart;
        QByteArray whileRunning; // empty: nothing changes the file while Pemo runs
    } cases[] = {
        { "an unclosed stray header at start", good + "[Broken\n", {} },
        { "a closed stray header at start",
            "[General]\nhasCompletedOnboarding=true\n[Broken]\n"
            "selectedAssistantLanguageOption=english\n"
            "pemoDeviceIdentifier=2f1c9a44-5d1e-4c1b-9a3e-0b7d6e5f4a21\n",
            {} },
        { "truncated while Pemo runs", good, "[General]\nhasCompletedOnboarding=tr" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        writeFile(path(), c.atStart);
        // damaged is the bytes that must stay on disk through the whole failing phase.
        const QByteArray damaged = c.whileRunning.isEmpty() ? c.atStart : c.whileRunning;
        LogCapture log;
        VirtualScheduler scheduler;
        {
            // The size limit is in place before the instance opens. Unlike the start-up move seen
            // above, the damaged file must then stay where it is, because nothing can be written
            // to replace it.
            auto limit = std::make_unique<FileSizeLimit>(64); // the disk is full
            UserDefaults defaults(path());
            defaults.retryFailedWrites(scheduler, std::chrono::seconds(5));
            QCoreApplication::processEvents();
            // The limit is lifted just long enough to plant the cut-short file, then put back so
            // the instance's own write fails.
            if (!c.whileRunning.isEmpty()) {
                limit.reset();
                writeFile(path(), c.whileRunning);
                limit = std::make_unique<FileSizeLimit>(64);
            }
            defaults.setString(QStringLiteral("cursorVisibilityMode"), QStringLiteral("subtle"));
            EXPECT_FALSE(defaults.sync());
            EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::writeFailing) << "a full disk, said as such";
            EXPECT_EQ(defaults.writeProblem(), UserDefaults::WriteProblem::diskFull);
            EXPECT_EQ(contentsOf(path()), damaged) << "the damaged file stays where the next start reads it";
            EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-")).isEmpty());
            EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral(".Pemo.conf.")).isEmpty());
            // For damage found at start, values recovered from the damaged file count as unsaved
            // too. In the cut-short case those values were read from the good file, so only the
            // new key is checked.
            QStringList unsaved = defaults.unsavedKeys();
            if (c.whileRunning.isEmpty()) {
                EXPECT_TRUE(unsaved.contains(QStringLiteral("hasCompletedOnboarding")))
                    << "read values no write holds yet count as unsaved: " << unsaved.join(u' ').toStdString();
                EXPECT_TRUE(unsaved.contains(QStringLiteral("pemoDeviceIdentifier")));
            }
            EXPECT_TRUE(unsaved.contains(QStringLiteral("cursorVisibilityMode")));
            scheduler.advance(std::chrono::seconds(5));
            EXPECT_TRUE(defaults.isWriteFailing());
            EXPECT_EQ(contentsOf(path()), damaged);
            EXPECT_FALSE(log.contains(QStringLiteral("wrote"))) << "nothing was written";
            // close(), as at quit, reports false while the write still fails.
            EXPECT_FALSE(defaults.close()) << "as at quit";
        }
        if (c.whileRunning.isEmpty()) {
            // The next start, the disk still full, reads what it read before: a returning user.
            FileSizeLimit limit(64);
            // Opened again with the disk still full, the damaged file gives the same recovered
            // values. Those values would be lost if the file had been moved aside with no
            // replacement.
            UserDefaults next(path());
            EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
            EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
            EXPECT_EQ(next.string(QStringLiteral("pemoDeviceIdentifier")),
                QStringLiteral("2f1c9a44-5d1e-4c1b-9a3e-0b7d6e5f4a21"));
        }

        // Room again: the next run writes, and only then keeps the damaged file aside and says so.
        {
            UserDefaults defaults(path());
            defaults.setString(QStringLiteral("cursorVisibilityMode"), QStringLiteral("subtle"));
            ASSERT_TRUE(defaults.sync());
            if (c.whileRunning.isEmpty()) {
                EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::damagedFileKeptAside);
                const QStringList kept = entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-"));
                ASSERT_EQ(kept.size(), 1);
                EXPECT_EQ(contentsOf(folder + u'/' + kept.first()), damaged);
                // The log says the values in use were written, and that write is what allowed the
                // damaged file to move aside.
                EXPECT_TRUE(log.contains(QStringLiteral("wrote the settings in use")));
            }
        }
        UserDefaults last(path());
        EXPECT_EQ(last.trouble(), UserDefaults::Trouble::none);
        if (c.whileRunning.isEmpty()) {
            EXPECT_TRUE(last.boolean(QStringLiteral("hasCompletedOnboarding")));
            EXPECT_EQ(last.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
            EXPECT_EQ(last.string(QStringLiteral("pemoDeviceIdentifier")),
                QStringLiteral("2f1c9a44-5d1e-4c1b-9a3e-0b7d6e5f4a21"));
        }
        EXPECT_EQ(last.string(QStringLiteral("cursorVisibilityMode")), QStringLiteral("subtle"));
    }
}

TEST_F(UserDefaultsTest, ADamagedFileWhoseReplacementFailsWhilePemoRunsIsReplacedWithEveryValueOnceItWorks)
{
    // The same faults while one run goes on: the retries keep the damaged file until the new one is written whole.
    const QString folder = QFileInfo(path()).absolutePath();
    QDir(folder).removeRecursively();
    // The values before the unclosed header are recovered at start, including the identifier d1.
    writeFile(path(), "[General]\nhasCompletedOnboarding=true\npemoDeviceIdentifier=d1\n[Broken\n");
    VirtualScheduler scheduler;
    LogCapture log;
    auto limit = std::make_unique<FileSizeLimit>(32);
    UserDefaults defaults(path());
    defaults.retryFailedWrites(scheduler, std::chrono::seconds(5));
    defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    EXPECT_FALSE(defaults.sync());
    scheduler.advance(std::chrono::seconds(5));
    // While retries fail no damaged- copy appears, so the damaged file stays in place as the only
    // file on disk holding d1.
    EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-")).isEmpty());

    limit.reset();
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_FALSE(defaults.isWriteFailing());
    EXPECT_TRUE(defaults.unsavedKeys().isEmpty());
    // After recovery there is exactly one copy and one "wrote the settings in use" line, although
    // several writes were tried.
    EXPECT_EQ(entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-")).size(), 1);
    const UserDefaults next(path());
    EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_EQ(next.string(QStringLiteral("pemoDeviceIdentifier")), QStringLiteral("d1"));
    EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("wrote the settings in use")).size(), 1);
}

TEST_F(UserDefaultsTest, AHandEditWhilePemoRunsIsTakenInAndWrittenWithPemosOwnChanges)
{
    const QString folder = QFileInfo(path()).absolutePath();
    // The key carries an e-mail after the prefix. In the file its '@' is written as %40, and log
    // lines may show it only as <account>.
    const QString draftKey = QStringLiteral("pemoOnboardingIntakeDraft.ada.lovelace@example.com");
    // expected maps each key to its value after the merge, with an invalid QVariant for a removed
    // key. taken lists the names that the single "edited" log line must contain. diskFull makes
    // one sync fail before the merged write goes through.
    const struct {
        const char *name;
        QByteArray edited;
        // What Pemo changes meanwhile, before it next writes.
        std::function<void(UserDefaults &)> pemoChanges;
        QVariantMap expected; // absent value: the key is gone
        QStringList taken; // the keys the log names as taken in
        bool diskFull = false;
    } cases[] = {
        { "the language changed",
            "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=latin_american_spanish\n"
            "cursorVisibilityMode=visible\n",
            {}, { { QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish") } },
            { QStringLiteral("selectedAssistantLanguageOption") } },
        { "a key removed", "[General]\nselectedAssistantLanguageOption=english\ncursorVisibilityMode=visible\n", {},
            { { QStringLiteral("hasCompletedOnboarding"), QVariant() } },
            { QStringLiteral("hasCompletedOnboarding") } },
        { "a key added, the header left out",
            "hasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\ncursorVisibilityMode=visible\n"
            "selectedPersonalityPreset=playful\n",
            {}, { { QStringLiteral("selectedPersonalityPreset"), QStringLiteral("playful") } },
            { QStringLiteral("selectedPersonalityPreset") } },
        { "a value Pemo changed too, not written yet",
            "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=latin_american_spanish\n"
            "cursorVisibilityMode=subtle\n",
            [](UserDefaults &defaults) {
                defaults.setString(QStringLiteral("cursorVisibilityMode"), QStringLiteral("hidden_until_active"));
            },
            { { QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish") },
                { QStringLiteral("cursorVisibilityMode"), QStringLiteral("hidden_until_active") } },
            { QStringLiteral("selectedAssistantLanguageOption") } },
        { "only the layout",
            "[General]\n\nhasCompletedOnboarding = true\n\nselectedAssistantLanguageOption = english\n"
            "cursorVisibilityMode = visible\n",
            {}, {}, {} },
        { "an account's draft, with text beyond Latin letters",
            "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\n"
            "cursorVisibilityMode=visible\npemoOnboardingIntakeDraft.ada.lovelace%40example.com="
            "\xE4\xBD\xA0\xE5\xA5\xBD\n",
            {}, { { draftKey, QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD") } },
            { QStringLiteral("pemoOnboardingIntakeDraft.<account>") } },
        { "the language changed while the disk is full",
            "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=latin_american_spanish\n"
            "cursorVisibilityMode=visible\n",
            {}, { { QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish") } },
            { QStringLiteral("selectedAssistantLanguageOption") }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        UserDefaults defaults(path());
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        defaults.setString(QStringLiteral("cursorVisibilityMode"), QStringLiteral("visible"));
        ASSERT_TRUE(defaults.sync());

        LogCapture log;
        QSignalSpy changes(&defaults, &UserDefaults::valueChanged);
        QSignalSpy troubleChanges(&defaults, &UserDefaults::troubleChanged);
        // The edit lands on disk after the last write. The merge happens at the next write, which
        // the boolean set below triggers.
        writeFile(path(), c.edited);
        if (c.pemoChanges) {
            c.pemoChanges(defaults);
        }
        // What makes Pemo write next: a change of its own.
        defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
        {
            // In the full-disk case the first sync fails and leaves the edit on disk untouched.
            // The limit ends with the block, so the sync after it succeeds.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.diskFull) {
                limit = std::make_unique<FileSizeLimit>(32);
                EXPECT_FALSE(defaults.sync());
                EXPECT_EQ(contentsOf(path()), c.edited) << "the edit is neither lost nor kept aside";
            }
        }
        ASSERT_TRUE(defaults.sync());

        // A merged edit raises no notice. Under a full disk, trouble changes twice, into
        // writeFailing and back to none.
        EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::none) << "no notice";
        EXPECT_EQ(troubleChanges.count(), c.diskFull ? 2 : 0);
        EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-")).isEmpty()) << "no copy";
        // One log line containing "edited" names every taken key. An edit that changes only
        // spacing and blank lines logs no such line.
        const QStringList edits = log.lines().filter(QStringLiteral("edited"));
        if (c.taken.isEmpty()) {
            EXPECT_TRUE(edits.isEmpty()) << edits.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(edits.size(), 1) << "one line: " << log.lines().join(u'\n').toStdString();
            for (const QString &key : c.taken) {
                EXPECT_TRUE(edits.first().contains(key)) << edits.first().toStdString();
            }
        }
        // No log line may contain any part of the e-mail in the draft key.
        for (const QString &line : log.lines()) {
            EXPECT_FALSE(line.contains(QStringLiteral("lovelace")) || line.contains(QStringLiteral("example")))
                << line.toStdString();
        }
        QStringList changed;
        for (const QList<QVariant> &change : changes) {
            changed.append(change.at(0).toString());
        }
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            EXPECT_EQ(defaults.object(it.key()), it.value()) << it.key().toStdString();
            // Every key taken from the file signals valueChanged. The exception is
            // cursorVisibilityMode in the case where the app changed it: its value stays the app's
            // own, so the merge is not required to signal it.
            if (!(c.pemoChanges && it.key() == QStringLiteral("cursorVisibilityMode"))) {
                EXPECT_TRUE(changed.contains(it.key())) << "the change is signalled: " << it.key().toStdString();
            }
        }
        UserDefaults next(path());
        EXPECT_TRUE(next.boolean(QStringLiteral("hasScreenContentPermission"))) << "Pemo's own change is written";
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            EXPECT_EQ(next.object(it.key()), it.value()) << it.key().toStdString();
        }
        // With nothing expected to change, the value written before the edit still reads back.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
        }
    }
}

TEST_F(UserDefaultsTest, ASettingsFileThatIsALinkIsWrittenThroughTheLinkWhichStays)
{
    const QString folder = QFileInfo(path()).absolutePath();
    const QString dotfiles = m_directory.filePath(QStringLiteral("dotfiles"));
    // linkText is the text stored in the link, absolute or relative. target is the regular file
    // the chain ends at. makeMore adds an inner link for the chain case.
    const struct {
        const char *name;
        QString linkText; // as the link holds it
        QString target; // the file it ends at
        std::function<void()> makeMore; // links on the way
    } cases[] = {
        { "an absolute link into another folder", dotfiles + QStringLiteral("/Pemo.conf"),
            dotfiles + QStringLiteral("/Pemo.conf"), {} },
        { "a relative link", QStringLiteral("../../dotfiles/Pemo.conf"), dotfiles + QStringLiteral("/Pemo.conf"), {} },
        { "a link to a link", dotfiles + QStringLiteral("/current.conf"), dotfiles + QStringLiteral("/pemo-7.conf"),
            [dotfiles] {
                // current.conf points by relative name to pemo-7.conf in the same folder, so the
                // chain ends at the file written just above.
                ASSERT_TRUE(QFile::link(QStringLiteral("pemo-7.conf"), dotfiles + QStringLiteral("/current.conf")));
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        QDir(dotfiles).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        writeFile(c.target, "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\n");
        if (c.makeMore) {
            c.makeMore();
        }
        // The link is made from the exact text, so the check after the writes can compare it
        // unchanged. The relative text resolves from config/tandrel two levels up to the temporary
        // directory, then into dotfiles.
        ASSERT_EQ(::symlink(QFile::encodeName(c.linkText).constData(), QFile::encodeName(path()).constData()), 0);
        {
            UserDefaults defaults(path());
            EXPECT_TRUE(defaults.boolean(QStringLiteral("hasCompletedOnboarding"))) << "read through the link";
            // linkTargetPath() follows the whole chain to the final regular file.
            EXPECT_EQ(defaults.linkTargetPath(), c.target);
            defaults.setString(QStringLiteral("cursorVisibilityMode"), QStringLiteral("subtle"));
            ASSERT_TRUE(defaults.sync());
            EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::none);

            // Damaged by another program: kept aside beside the target, the link left as it is.
            writeFile(c.target, "[General]\nhasCompletedOnb");
            defaults.setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
            ASSERT_TRUE(defaults.sync());
            // The damaged- copy is made beside the target, not beside the link.
            EXPECT_EQ(QFileInfo(defaults.keptAsidePath()).absolutePath(), QFileInfo(c.target).absolutePath());
            EXPECT_EQ(contentsOf(defaults.keptAsidePath()), "[General]\nhasCompletedOnb");
        }
        EXPECT_TRUE(QFileInfo(path()).isSymLink()) << "still a link";
        // The link's text is unchanged and the target is still a regular file. So both writes
        // replaced the target, and not the link or the inner link.
        EXPECT_EQ(linkText(path()), c.linkText);
        EXPECT_TRUE(QFileInfo(c.target).isFile());
        EXPECT_FALSE(QFileInfo(c.target).isSymLink());
        UserDefaults target(c.target);
        EXPECT_TRUE(target.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_EQ(target.string(QStringLiteral("cursorVisibilityMode")), QStringLiteral("subtle"));
        EXPECT_EQ(target.string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("warm"));
        // The link's own folder holds only the link: no copy and no temporary file.
        EXPECT_EQ(entriesStartingWith(folder, QString()), QStringList { QStringLiteral("Pemo.conf") });
        EXPECT_TRUE(entriesStartingWith(dotfiles, QStringLiteral(".")).isEmpty()) << "no temporary file left";
    }
}

TEST_F(UserDefaultsTest, ALinkWhoseTargetIsMissingIsLeftAloneAndTheFileIsTakenInOnceItIsBack)
{
    const QString folder = QFileInfo(path()).absolutePath();
    const QString dotfiles = m_directory.filePath(QStringLiteral("dotfiles"));
    const QString target = dotfiles + QStringLiteral("/Pemo.conf");
    const QByteArray theirs = "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\n";
    // atStart: the link dangles from the start. goneWhileRunning: the target is read, then its
    // folder is removed. aFolderThere: a folder holding a user's file sits at the target path.
    enum class Missing { atStart, goneWhileRunning, aFolderThere };
    for (const Missing missing : { Missing::atStart, Missing::goneWhileRunning, Missing::aFolderThere }) {
        SCOPED_TRACE(int(missing));
        QDir(folder).removeRecursively();
        QDir(dotfiles).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (missing == Missing::goneWhileRunning) {
            writeFile(target, theirs);
        } else if (missing == Missing::aFolderThere) {
            ASSERT_TRUE(QDir().mkpath(target));
            writeFile(target + QStringLiteral("/mine.txt"), "mine");
        }
        ASSERT_TRUE(QFile::link(target, path()));
        LogCapture log;
        VirtualScheduler scheduler;
        UserDefaults defaults(path());
        defaults.retryFailedWrites(scheduler, std::chrono::seconds(5));
        QCoreApplication::processEvents();
        if (missing == Missing::goneWhileRunning) {
            EXPECT_TRUE(defaults.boolean(QStringLiteral("hasCompletedOnboarding")));
            QDir(dotfiles).removeRecursively(); // the folder is unmounted
        }
        defaults.setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
        // With no file at the target, the write fails rather than put a regular file where the
        // link is or create the missing folder, and trouble names linkTargetMissing.
        EXPECT_FALSE(defaults.sync()) << "nothing written over the link";
        EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::linkTargetMissing);
        EXPECT_EQ(defaults.linkTargetPath(), target);
        // A retry while the target is still missing changes nothing on disk.
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_TRUE(QFileInfo(path()).isSymLink());
        EXPECT_EQ(QFileInfo(path()).symLinkTarget(), target);
        if (missing == Missing::aFolderThere) {
            EXPECT_EQ(contentsOf(target + QStringLiteral("/mine.txt")), "mine") << "the user's folder stays";
            EXPECT_EQ(entriesStartingWith(dotfiles, QString()), QStringList { QStringLiteral("Pemo.conf") });
            // The folder is removed so the second half can write a file at the target path.
            QDir(target).removeRecursively();
        } else {
            EXPECT_FALSE(QFileInfo::exists(dotfiles)) << "nothing made where the link points";
        }
        EXPECT_EQ(entriesStartingWith(folder, QString()), QStringList { QStringLiteral("Pemo.conf") });
        EXPECT_EQ(defaults.string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("warm"));

        // Mounted again: its values are taken in, Pemo's own change added, and written there through the link.
        writeFile(target, theirs + "cursorVisibilityMode=subtle\n");
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_FALSE(defaults.isWriteFailing());
        // Recovery brings trouble back to none. No damaged- copy is made, because the file found
        // at the target reads as settings.
        EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::none);
        EXPECT_TRUE(defaults.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_EQ(defaults.string(QStringLiteral("cursorVisibilityMode")), QStringLiteral("subtle"));
        EXPECT_TRUE(QFileInfo(path()).isSymLink());
        const UserDefaults there(target);
        EXPECT_EQ(there.string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("warm"));
        EXPECT_EQ(there.string(QStringLiteral("cursorVisibilityMode")), QStringLiteral("subtle"));
        EXPECT_TRUE(there.boolean(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_TRUE(entriesStartingWith(dotfiles, QStringLiteral("Pemo.conf.damaged-")).isEmpty());
    }
}

TEST_F(UserDefaultsTest, CopiesKeptAsideNeverReplaceOneAnother)
{
    const QString folder = QFileInfo(path()).absolutePath();
    QDir(folder).removeRecursively();
    UserDefaults defaults(path());
    defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
    ASSERT_TRUE(defaults.sync());
    // Copies from earlier in this second and in the seconds to come, under the names the next ones would take.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList earlier;
    // Thirty copy names in the damaged- format are planted, one for each second from now to 29
    // seconds on, so the names the next copies would take are already used. New copies must pick
    // other names and leave these untouched.
    for (int second = 0; second < 30; ++second) {
        const QString name
            = QStringLiteral("Pemo.conf.damaged-") + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        writeFile(folder + u'/' + name, "earlier " + name.toUtf8());
        earlier.append(name);
    }
    QStringList keptAside;
    // Two damages in a row, probably within the same second, must give two different copies.
    for (const QByteArray &damage : { QByteArrayLiteral("[first damage"), QByteArrayLiteral("[second damage") }) {
        writeFile(path(), damage);
        defaults.setString(QStringLiteral("selectedPersonalityPreset"), QString::fromLatin1(damage));
        ASSERT_TRUE(defaults.sync());
        EXPECT_EQ(contentsOf(defaults.keptAsidePath()), damage);
        keptAside.append(defaults.keptAsidePath());
    }
    EXPECT_NE(keptAside.first(), keptAside.last());
    EXPECT_EQ(contentsOf(keptAside.first()), "[first damage");
    for (const QString &name : earlier) {
        EXPECT_EQ(contentsOf(folder + u'/' + name), "earlier " + name.toUtf8()) << name.toStdString();
    }
}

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
    // Where a folder cannot be made read-only, the test skips rather than fail.
    if (!readOnly.madeReadOnly()) {
        GTEST_SKIP() << "cannot make a folder read-only here";
    }
    LogCapture log;
    UserDefaults defaults(path());
    // The values before the stray header are used even though the file stays damaged.
    EXPECT_TRUE(defaults.boolean(QStringLiteral("hasCompletedOnboarding"))) << "what reads is used";
    defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    EXPECT_FALSE(defaults.sync());
    // Unable to move the damaged file aside, the store reports damagedFileNotReplaced with
    // noPermission and sets no keptAsidePath. The new value stays in memory only, and the file
    // keeps its bytes.
    EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::damagedFileNotReplaced);
    EXPECT_EQ(defaults.writeProblem(), UserDefaults::WriteProblem::noPermission);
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
    // The limit is in place before any write, so the first sync fails and retries start on the
    // real scheduler.
    FileSizeLimit limit(32);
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
    // The store is destroyed after its scheduler, and must not use the destroyed scheduler. It
    // also leaves no temporary file, though its last write still fails under the limit.
    defaults.reset();
    EXPECT_TRUE(entriesStartingWith(QFileInfo(path()).absolutePath(), QStringLiteral(".Pemo.conf.")).isEmpty());
    // Every log line, including those from the failed writes and destruction, must be free of the
    // e-mail in the draft key.
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("john")) || line.contains(QStringLiteral("example")))
            << line.toStdString();
    }
}

// A hand edit in a form QSettings alone does not read as meant (a "#" comment, a byte-order mark) is the same edit
// whether Pemo meets it at start or while it runs: its values are used, Pemo's unwritten change is kept beside them,
// and a copy is kept (and said) only where the rewrite drops something of it, its comments. The next start reads the
// edit either way.
TEST_F(UserDefaultsTest, AHandEditInAnyFormIsReadTheSameAtStartAndWhilePemoRuns)
{
    const QString folder = QFileInfo(path()).absolutePath();
    const QByteArray pemos = "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\n";
    // hasComments marks forms that lose something on rewrite, so they must leave an edited- copy
    // holding the edit as written.
    const struct {
        const char *name;
        QByteArray edited;
        bool hasComments;
    } forms[] = {
        { "a \"#\" comment above the line it explains",
            "[General]\nhasCompletedOnboarding=true\n# switched by hand\n"
            "selectedAssistantLanguageOption=latin_american_spanish\n",
            true },
        { "a \";\" comment",
            "[General]\nhasCompletedOnboarding=true\n; switched by hand\n"
            "selectedAssistantLanguageOption=latin_american_spanish\n",
            true },
        { "the old line commented out",
            "[General]\nhasCompletedOnboarding=true\n#selectedAssistantLanguageOption=english\n"
            "selectedAssistantLanguageOption=latin_american_spanish\n",
            true },
        { "a byte-order mark",
            "\xEF\xBB\xBF[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=latin_american_"
            "spanish\n",
            false },
        { "a byte-order mark and a \"#\" comment",
            "\xEF\xBB\xBF# mine\nselectedAssistantLanguageOption=latin_american_spanish\nhasCompletedOnboarding=true\n",
            true },
    };
    enum class Met { atStart, whilePemoRuns };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        // Outcome gathers what the next start reads, the trouble reported and the contents of any
        // copies. Equal outcomes for both paths show that meeting the edit at start or while
        // running ends the same way.
        struct Outcome {
            QVariantMap nextStart;
            UserDefaults::Trouble trouble;
            QStringList copies;
            bool operator==(const Outcome &) const = default;
        };
        std::map<Met, Outcome> outcomes;
        for (const Met met : { Met::atStart, Met::whilePemoRuns }) {
            SCOPED_TRACE(met == Met::atStart ? "at start" : "while Pemo runs");
            QDir(folder).removeRecursively();
            // At start the edited form is the first file read. While running, the instance first
            // reads its own file, and the edit replaces it afterwards.
            writeFile(path(), met == Met::atStart ? form.edited : pemos);
            LogCapture log;
            UserDefaults defaults(path());
            if (met == Met::whilePemoRuns) {
                EXPECT_EQ(
                    defaults.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
                writeFile(path(), form.edited);
            }
            defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
            ASSERT_TRUE(defaults.sync());
            EXPECT_EQ(defaults.string(QStringLiteral("selectedAssistantLanguageOption")),
                QStringLiteral("latin_american_spanish"));
            EXPECT_TRUE(entriesStartingWith(folder, QStringLiteral("Pemo.conf.damaged-")).isEmpty()) << "no damage";
            const QStringList copies = entriesStartingWith(folder, QStringLiteral("Pemo.conf.edited-"));
            if (form.hasComments) {
                EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::editedFileKeptAside);
                ASSERT_EQ(copies.size(), 1);
                EXPECT_EQ(contentsOf(defaults.keptAsidePath()), form.edited);
            } else {
                EXPECT_EQ(defaults.trouble(), UserDefaults::Trouble::none);
                EXPECT_TRUE(copies.isEmpty());
            }

            const UserDefaults next(path());
            Outcome outcome { {}, defaults.trouble(), {} };
            // The "#"-prefixed key is read as well, so a path that took a commented-out line for a
            // key would show a different outcome.
            for (const char *key : { "hasCompletedOnboarding", "selectedAssistantLanguageOption",
                     "hasScreenContentPermission", "#selectedAssistantLanguageOption" }) {
                outcome.nextStart.insert(QString::fromLatin1(key), next.object(QString::fromLatin1(key)));
            }
            for (const QString &copy : copies) {
                outcome.copies.append(QString::fromUtf8(contentsOf(folder + u'/' + copy)));
            }
            EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")),
                QStringLiteral("latin_american_spanish"));
            EXPECT_TRUE(next.boolean(QStringLiteral("hasScreenContentPermission")));
            EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
            outcomes[met] = outcome;
        }
        EXPECT_TRUE(outcomes[Met::atStart] == outcomes[Met::whilePemoRuns]);
    }
}

// Another program's change saved after Pemo read the file and before its new file takes the place is read and dealt
// with as if it had come before: an edit is taken in (its comments kept aside), damage is kept aside, a removal leaves
// Pemo's values to be written. A file that changes at every look is left alone until a later write.
TEST_F(UserDefaultsTest, AChangeSavedWhilePemoWritesIsReadBeforeTheNewFileTakesThePlace)
{
    const QString folder = QFileInfo(path()).absolutePath();
    const QByteArray spanish = "[General]\nhasCompletedOnboarding=true\n"
                               "selectedAssistantLanguageOption=latin_american_spanish\n";
    // change runs from the hook on its first call only. language is what must be in use now and at
    // the next start. copy names the kind of copy kept, edited or damaged, and copied gives its
    // exact bytes.
    const struct {
        const char *name;
        std::function<void()> change;
        QString language; // in use and at the next start
        QString copy = {}; // the kind of copy kept aside, if any
        QByteArray copied = {};
    } changes[] = {
        { "an edit saved over it under a new name, as editors save",
            [&] {
                // The edit is written under another name and renamed over the file, so the whole
                // file is replaced, not only its contents.
                writeFile(path() + QStringLiteral(".editor"), spanish);
                ASSERT_EQ(::rename(QFile::encodeName(path() + QStringLiteral(".editor")).constData(),
                              QFile::encodeName(path()).constData()),
                    0);
            },
            QStringLiteral("latin_american_spanish") },
        { "an edit written into it", [&] { writeFile(path(), spanish); }, QStringLiteral("latin_american_spanish") },
        { "an edit with a comment", [&] { writeFile(path(), "# mine\n" + spanish); },
            QStringLiteral("latin_american_spanish"), QStringLiteral("edited"), "# mine\n" + spanish },
        { "damage", [&] { writeFile(path(), "[General]\nhasCompletedOn"); }, QStringLiteral("english"),
            QStringLiteral("damaged"), "[General]\nhasCompletedOn" },
        { "a removal", [&] { ASSERT_TRUE(QFile::remove(path())); }, QStringLiteral("english") },
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        UserDefaults defaults(path());
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        ASSERT_TRUE(defaults.sync());

        LogCapture log;
        int looks = 0;
        // The hook runs just before the new file takes the old one's place. Its first call plants
        // the change, so the store must notice it, read it, and build the new file again, which
        // runs the hook a second time.
        defaults.setBeforeReplacing([&] {
            if (++looks == 1) {
                c.change();
            }
        });
        defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
        ASSERT_TRUE(defaults.sync());
        EXPECT_EQ(looks, 2) << "the new file was made again";
        EXPECT_TRUE(log.contains(QStringLiteral("changed while Pemo wrote it")));
        // An edit's language is taken in. Damage and removal leave the app's own value english in
        // use.
        EXPECT_EQ(defaults.string(QStringLiteral("selectedAssistantLanguageOption")), c.language);
        if (c.copy.isEmpty()) {
            EXPECT_TRUE(defaults.keptAsidePath().isEmpty());
        } else {
            EXPECT_TRUE(
                QFileInfo(defaults.keptAsidePath()).fileName().startsWith(QStringLiteral("Pemo.conf.") + c.copy))
                << defaults.keptAsidePath().toStdString();
            EXPECT_EQ(contentsOf(defaults.keptAsidePath()), c.copied);
        }
        defaults.setBeforeReplacing({});
        const UserDefaults next(path());
        EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), c.language);
        EXPECT_TRUE(next.boolean(QStringLiteral("hasScreenContentPermission"))) << "Pemo's own change is written";
        EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
    }

    // Changed again at every look: the file stays as the last change left it, and a later write takes that in.
    QDir(folder).removeRecursively();
    VirtualScheduler scheduler;
    UserDefaults defaults(path());
    defaults.retryFailedWrites(scheduler, std::chrono::seconds(5));
    defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    ASSERT_TRUE(defaults.sync());
    int edits = 0;
    const auto lastEdit = [&] {
        return "[General]\nselectedAssistantLanguageOption=latin_american_spanish\nselectedPersonalityPreset=edit"
            + QByteArray::number(edits) + '\n';
    };
    // Each look writes a new edit, so the file never holds still. The sync gives up and reports a
    // failed write rather than replace a file it has not read.
    defaults.setBeforeReplacing([&] {
        ++edits;
        writeFile(path(), lastEdit());
    });
    defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
    EXPECT_FALSE(defaults.sync());
    EXPECT_TRUE(defaults.isWriteFailing());
    // lastEdit() uses the current count, which is the edit the final look wrote.
    EXPECT_EQ(contentsOf(path()), lastEdit()) << "never replaced unread";
    defaults.setBeforeReplacing({});
    // With the hook gone, the retry reads the last edit, takes in its values and writes them with
    // the unsaved boolean. After N looks, the preset reads back as edit N.
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_FALSE(defaults.isWriteFailing());
    const UserDefaults next(path());
    EXPECT_EQ(next.string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("edit%1").arg(edits));
    EXPECT_EQ(next.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("latin_american_spanish"));
    EXPECT_TRUE(next.boolean(QStringLiteral("hasScreenContentPermission")));
}

// A settings file read late (a link whose target was mounted after Pemo started, a file that was missing) holds what
// was stored before this run: its values win over what Pemo held meanwhile, identifiers Pemo made up among them;
// only the user's own changes of this run win over it.
TEST_F(UserDefaultsTest, AFileReadLateKeepsItsStoredIdentifiersAndYieldsOnlyToTheUsersChanges)
{
    const QString folder = QFileInfo(path()).absolutePath();
    const QString dotfiles = m_directory.filePath(QStringLiteral("dotfiles"));
    const QByteArray stored = "[General]\nhasCompletedOnboarding=true\nselectedAssistantLanguageOption=english\n"
                              "cursorVisibilityMode=visible\npemoDeviceIdentifier=6d0b2c8e-stored\n";
    enum class Late { linkTargetMounted, fileAppeared };
    for (const Late late : { Late::linkTargetMounted, Late::fileAppeared }) {
        SCOPED_TRACE(late == Late::linkTargetMounted ? "a link whose target is mounted later" : "a file that appears");
        QDir(folder).removeRecursively();
        QDir(dotfiles).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        // In the link case the file is the link's target in dotfiles, which does not exist yet.
        // Otherwise it is the settings path itself.
        const QString file = late == Late::linkTargetMounted ? dotfiles + QStringLiteral("/Pemo.conf") : path();
        if (late == Late::linkTargetMounted) {
            ASSERT_TRUE(QFile::link(file, path()));
        }
        VirtualScheduler scheduler;
        UserDefaults defaults(path());
        defaults.retryFailedWrites(scheduler, std::chrono::seconds(5));
        // Meanwhile Pemo makes up the identifiers it needs, and the user picks a quieter buddy.
        defaults.setGeneratedValue(QStringLiteral("pemoDeviceIdentifier"), QStringLiteral("made-meanwhile"));
        defaults.setGeneratedValue(QStringLiteral("analyticsAnonymousID"), QStringLiteral("made-meanwhile-too"));
        defaults.setString(QStringLiteral("cursorVisibilityMode"), QStringLiteral("subtle"));
        // In the link case this write fails while the target is missing, and waits for a retry.
        if (late == Late::linkTargetMounted) {
            EXPECT_FALSE(defaults.sync());
        }

        // The stored file appears. In the link case the next retry takes it in, and in the plain
        // case the next sync reads it before writing.
        writeFile(file, stored);
        if (late == Late::linkTargetMounted) {
            scheduler.advance(std::chrono::seconds(5));
        } else {
            ASSERT_TRUE(defaults.sync());
        }
        EXPECT_FALSE(defaults.isWriteFailing());
        // The expected results: the device identifier comes from the file. The analytics id stays
        // as made, since the file has none. The cursor mode is the user's change, and the language
        // comes from the file.
        const std::map<QString, QString> expected {
            { QStringLiteral("pemoDeviceIdentifier"), QStringLiteral("6d0b2c8e-stored") },
            { QStringLiteral("analyticsAnonymousID"), QStringLiteral("made-meanwhile-too") },
            { QStringLiteral("cursorVisibilityMode"), QStringLiteral("subtle") },
            { QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english") },
        };
        const UserDefaults next(path());
        for (const auto &[key, value] : expected) {
            EXPECT_EQ(defaults.string(key), value) << key.toStdString();
            EXPECT_EQ(next.string(key), value) << key.toStdString();
        }
        EXPECT_TRUE(next.boolean(QStringLiteral("hasCompletedOnboarding")));
    }
}
