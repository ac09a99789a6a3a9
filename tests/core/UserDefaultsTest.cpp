#include "core/UserDefaults.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
