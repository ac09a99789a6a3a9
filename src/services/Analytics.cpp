/*
 * Keeps one process-wide analytics client and sends the application's named events through it. The
 * client's configuration comes from Info.plist strings plus an anonymous installation id, which is
 * created in the user defaults on first use. setUp creates the client once, as a child of the
 * application object, and then records "app_opened". Every track function goes through
 * Analytics::capture, which drops the event while no client is installed; because the pointer is a
 * QPointer, a destroyed client also counts as none.
 */
#include "services/Analytics.h"

#include "core/BundleInfo.h"
#include "core/NetworkAccess.h"
#include "core/TextMetrics.h"
#include "core/UserDefaults.h"
#include "services/AppBundleConfiguration.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

namespace {

QPointer<AnalyticsClient> &shared()
{
    // A function-local static, so every caller shares one pointer; QPointer resets it to null when
    // the client object is destroyed.
    static QPointer<AnalyticsClient> client;
    return client;
}

QString anonymousId()
{
    const QString key = QStringLiteral("analyticsAnonymousID");
    UserDefaults &defaults = UserDefaults::standard();
    // A stored id that is only whitespace counts as absent and is replaced by a fresh one.
    if (const auto stored = defaults.string(key); stored && !stored->trimmed().isEmpty()) {
        return stored->trimmed();
    }
    // A lower-case UUID without braces, so the id is 36 characters of hex digits and hyphens.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.setGeneratedValue(key, id);
    return id;
}

} // namespace

AnalyticsClient::Configuration Analytics::configurationFromBundle()
{
    AnalyticsClient::Configuration configuration;
    configuration.projectApiKey
        = AppBundleConfiguration::infoPlistString(QStringLiteral("AnalyticsProjectAPIKey")).value_or(QString());
    configuration.host
        = QUrl(AppBundleConfiguration::infoPlistString(QStringLiteral("AnalyticsHost")).value_or(QString()));
    configuration.distinctId = anonymousId();
    return configuration;
}

void Analytics::setUp(const AnalyticsClient::Configuration &configuration)
{
    if (!shared()) {
        // A second call keeps the existing client and ignores `configuration`, but still records
        // another "app_opened".
        shared() = new AnalyticsClient(
            configuration, Scheduler::system(), NetworkAccess::shared(), QCoreApplication::instance());
    }
    trackAppOpened();
}

AnalyticsClient *Analytics::setSharedClient(AnalyticsClient *client)
{
    // Only the pointer changes hands: the previous client is not deleted, and the caller decides
    // what happens to it.
    AnalyticsClient *previous = shared();
    shared() = client;
    return previous;
}

AnalyticsClient *Analytics::sharedClient()
{
    return shared();
}

void Analytics::capture(const QString &event, const QVariantMap &properties)
{
    if (AnalyticsClient *client = shared()) {
        client->capture(event, properties);
    }
}

void trackUserMessageSent(const QString &transcript)
{
    Analytics::capture(QStringLiteral("user_message_sent"),
        { { QStringLiteral("transcript"), transcript },
            { QStringLiteral("character_count"), QVariant::fromValue(graphemeCount(transcript)) } });
}

void trackAIResponseReceived(const QString &response)
{
    Analytics::capture(QStringLiteral("ai_response_received"),
        { { QStringLiteral("response"), response },
            { QStringLiteral("character_count"), QVariant::fromValue(graphemeCount(response)) } });
}

void trackElementPointed(const std::optional<QString> &label)
{
    // A missing label is sent as the literal "unknown", so the property is always present.
    Analytics::capture(QStringLiteral("element_pointed"),
        { { QStringLiteral("element_label"), label.value_or(QStringLiteral("unknown")) } });
}

void trackAppOpened()
{
    // Only a string value is reported; a missing key or a value of any other type is sent as
    // "unknown".
    const QVariant version
        = BundleInfo::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"));
    Analytics::capture(QStringLiteral("app_opened"),
        { { QStringLiteral("app_version"),
            version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("unknown") } });
}
