/*
 * Checks that updateFeedConfiguration takes the feed address and the current version from the
 * bundle's info dictionary, and that its language member is a callable that reads the user's saved
 * choice each time it is called rather than once when the configuration is built.
 */
#include "app/UpdateFeedConfiguration.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(UpdateFeedConfigurationTest, FeedAddressVersionAndLanguageComeFromTheBundleAndTheUsersChoice)
{
    TestEnvironment environment;
    // The feed URL carries spaces on both sides, and the expected QUrl has none, so the address is
    // trimmed before it is parsed.
    environment.setInfoPlist(
        { { QStringLiteral("UpdateFeedURL"), QStringLiteral(" https://updates.example.com/f.json ") },
            { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.3.1") } });
    const UpdateFeedSettings configuration = updateFeedConfiguration();
    EXPECT_EQ(configuration.feedUrl, QUrl(QStringLiteral("https://updates.example.com/f.json")));
    EXPECT_EQ(configuration.currentVersion, QStringLiteral("0.3.1"));

    // The error texts follow the language chosen later, not the one at start-up.
    ASSERT_TRUE(configuration.language);
    // The defaults change after the configuration was built; each call must see the newest value.
    environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    EXPECT_EQ(configuration.language(), AssistantLanguageOption::english);
    environment.defaults().setString(
        QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    EXPECT_EQ(configuration.language(), AssistantLanguageOption::latinAmericanSpanish);
}
