#include "core/UserDefaults.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
                             QJsonDocument(QJsonObject{{QStringLiteral("keyCode"), 49}}));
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
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
}

TEST_F(UserDefaultsTest, KeysWithSeparatorsStayDistinctAndRoundTrip)
{
    const QStringList keys{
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
    defaults.registerDefaults({{QStringLiteral("NSInitialToolTipDelay"), 0}, {QStringLiteral("flag"), true}});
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

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsReportedOnceAndNeverOverwritten)
{
    struct Case {
        const char *name;
        QByteArray contents;
        QFileDevice::Permissions permissions;
    };
    const QFileDevice::Permissions userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    std::vector<Case> cases {
        { "a section that never closes", QByteArray("[General\nselectedAssistantLanguageOption=english\n"), userOnly },
    };
    // Permissions do not stop the superuser, who reads every file.
    if (geteuid() != 0) {
        cases.push_back({ "a file the user may not read", QByteArray("[General]\ncount=7\n"), QFileDevice::WriteOwner });
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
        QFile::setPermissions(path(), userOnly);
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.contents);
        }
        QFile::setPermissions(path(), c.permissions);
        LogCapture log;
        {
            UserDefaults defaults(path());
            // The run still works on what it sets, in memory.
            defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
            defaults.setData(QStringLiteral("pushToTalkShortcutConfiguration"), QByteArray(R"({"a":1})"));
            EXPECT_EQ(defaults.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
            defaults.remove(QStringLiteral("selectedAssistantLanguageOption"));
            EXPECT_FALSE(defaults.contains(QStringLiteral("selectedAssistantLanguageOption")));
            EXPECT_EQ(defaults.data(QStringLiteral("pushToTalkShortcutConfiguration")), QByteArray(R"({"a":1})"));
            defaults.sync();
        }
        QFile::setPermissions(path(), userOnly);
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.contents) << "the file is left as it was";
        EXPECT_EQ(log.lines().filter(QStringLiteral("settings file")).size(), 1) << log.lines().join(u'\n').toStdString();
    }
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
