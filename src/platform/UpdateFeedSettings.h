#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Scheduler.h"

#include <QString>
#include <QUrl>

#include <functional>

// Where the updater reads the product's update feed, what it compares it with and how often it asks.
struct UpdateFeedSettings {
    QUrl feedUrl;
    QString currentVersion;
    Scheduler::Duration firstCheckDelay = std::chrono::minutes(1);
    Scheduler::Duration checkInterval = std::chrono::hours(24);
    Scheduler::Duration requestTimeout = std::chrono::seconds(30);
    qint64 maximumFeedBytes = 64 * 1024;
    // The language of the error texts, read when an error is reported; English when not set.
    std::function<AssistantLanguageOption()> language;
};
