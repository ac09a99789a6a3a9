#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// The software updater: checks the product's update feed in the background and on request, and reports what it
// found. Whether a check may be started now is a property with a change signal; the outcome of a check arrives as
// one of the signals below, on the main thread.
class Updater : public QObject
{
    Q_OBJECT

public:
    // A release offered by the feed.
    struct UpdateItem {
        QString displayVersionString;
        QString versionString;
        // The release's page, where the new version is downloaded by hand; empty when the feed names none. Only
        // an https address is ever set.
        QUrl downloadPage {};
    };

    using QObject::QObject;

    virtual bool canCheckForUpdates() const = 0;

    // Starts the updater (background checks included). Returns a description of the problem when it cannot run.
    virtual std::optional<QString> start() = 0;

    // A check the user asked for; ignored while canCheckForUpdates() is false.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void didFindValidUpdate(const Updater::UpdateItem &item);
    void didNotFindUpdate();
    void failedToDownloadUpdate(const Updater::UpdateItem &item, const QString &errorDescription);
    void didAbortWithError(const QString &errorDescription);
};
