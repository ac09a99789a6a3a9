#pragma once

#include "services/AnalyticsClient.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The application's analytics events. Recording never waits and never fails from the caller's side; before
// set-up (and in tests that install no client) events are dropped.
namespace Analytics {

// The client configuration of this build: "AnalyticsProjectAPIKey" and "AnalyticsHost" from Info.plist and the
// installation's anonymous id (kept under "analyticsAnonymousID" in the user defaults).
AnalyticsClient::Configuration configurationFromBundle();

// Creates the shared client from `configuration` (once, at launch) and records "app_opened".
void setUp(const AnalyticsClient::Configuration &configuration);

// Installs an existing client as the shared one (tests); returns the previous one.
AnalyticsClient *setSharedClient(AnalyticsClient *client);
AnalyticsClient *sharedClient();

void capture(const QString &event, const QVariantMap &properties = {});

} // namespace Analytics

void trackUserMessageSent(const QString &transcript);
void trackAIResponseReceived(const QString &response);
void trackElementPointed(const std::optional<QString> &label);
void trackAppOpened();
