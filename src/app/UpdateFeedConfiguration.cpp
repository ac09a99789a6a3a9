/*
 * Builds the update feed settings from the bundle's Info.plist. Without a feed URL, feedUrl stays
 * default; without a version, the version is empty.
 */
#include "app/UpdateFeedConfiguration.h"

#include "services/AppBundleConfiguration.h"

UpdateFeedSettings updateFeedConfiguration()
{
    UpdateFeedSettings configuration;
    if (const std::optional<QString> feed = AppBundleConfiguration::infoPlistString(QStringLiteral("UpdateFeedURL"))) {
        configuration.feedUrl = QUrl(*feed, QUrl::StrictMode);
    }
    configuration.currentVersion
        = AppBundleConfiguration::infoPlistString(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    // The language is looked up on each call, so a later change of the chosen option is seen.
    configuration.language = [] {
        return AppBundleConfiguration::selectedAssistantLanguageOption();
    };
    return configuration;
}
