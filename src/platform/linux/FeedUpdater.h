#pragma once

#include "core/Scheduler.h"
#include "platform/UpdateFeedSettings.h"
#include "platform/Updater.h"

#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

// The updater of the Linux build: reads a small JSON feed, {"version": "1.4.0", "displayVersion": "1.4",
// "link": "https://..."}, and reports whether it names a newer version than the running one, with the release's
// page when the feed gives an https one. It never downloads or runs anything; installing the new version is left to
// the user, who gets it from that page, so failedToDownloadUpdate is never sent. A failed check, background or
// asked for, is reported through didAbortWithError. The feed address must be https (plain http only on loopback,
// for tests).
class FeedUpdater final : public Updater
{
    Q_OBJECT

public:
    using Configuration = UpdateFeedSettings;

    FeedUpdater(
        Configuration configuration, Scheduler &scheduler, QNetworkAccessManager &network, QObject *parent = nullptr);
    ~FeedUpdater() override;

    // What a feed body says to a build of `currentVersion`: unreadable (not a JSON object, or no version to compare),
    // or readable with the newer version it offers, if any.
    struct FeedReading {
        bool readable = false;
        std::optional<UpdateItem> update;
    };
    static FeedReading readFeed(const QByteArray &body, const QString &currentVersion);

    bool canCheckForUpdates() const override;
    std::optional<QString> start() override;
    void checkForUpdates() override;

private:
    QString text(const char *english, const char *spanish) const;
    void runCheck();
    void finishCheck(QNetworkReply *reply);

    Configuration m_configuration;
    Scheduler &m_scheduler;
    QNetworkAccessManager &m_network;
    bool m_started = false;
    QPointer<QNetworkReply> m_reply;
    ScheduledTimer m_firstCheck;
    ScheduledTimer m_repeatingCheck;
    ScheduledTimer m_timeout;
};
