#pragma once

#include "core/Scheduler.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <deque>

class QNetworkAccessManager;
class QNetworkReply;

// Client of the product-analytics service's capture API. Recording an event only appends it to an in-memory
// queue; batches go out asynchronously (POST <host>/batch/ with the project key), a failed batch is retried a
// bounded number of times and then dropped, and the queue is bounded (the oldest events give way). Without a
// project key, or with a host that is not https, events are dropped at once. Main thread only.
class AnalyticsClient : public QObject
{
    Q_OBJECT

public:
    struct Configuration {
        QString projectApiKey;
        QUrl host;
        // Anonymous per-installation id; the user is never identified to the service.
        QString distinctId;
        int batchSize = 20;
        Scheduler::Duration flushInterval = std::chrono::seconds(30);
        int maximumQueuedEvents = 500;
        int maximumAttempts = 3;
        Scheduler::Duration retryDelay = std::chrono::seconds(5);
        Scheduler::Duration requestTimeout = std::chrono::seconds(10);
    };

    AnalyticsClient(
        Configuration configuration, Scheduler &scheduler, QNetworkAccessManager &network, QObject *parent = nullptr);
    ~AnalyticsClient() override;

    bool isEnabled() const;
    void capture(const QString &event, const QVariantMap &properties = {});

    // Sends everything queued; completes when the queue is empty or `bound` has passed, whichever comes first.
    // True when nothing was left undelivered.
    QCoro::Task<bool> flush(Scheduler::Duration bound);

    // Events waiting or in flight.
    int pendingCount() const;
    bool hasRequestInFlight() const { return !m_reply.isNull(); }

Q_SIGNALS:
    // The queue became empty, or a batch was given up.
    void drained();

private:
    struct Event {
        QString name;
        QVariantMap properties;
        QDateTime timestamp;
    };

    void scheduleSend(Scheduler::Duration delay);
    void sendNextBatch();
    void finishBatch(bool delivered);
    QByteArray batchBody(const std::deque<Event> &events) const;

    Configuration m_configuration;
    Scheduler &m_scheduler;
    QNetworkAccessManager &m_network;
    std::deque<Event> m_queue;
    std::deque<Event> m_inFlight;
    int m_inFlightAttempts = 0;
    QPointer<QNetworkReply> m_reply;
    ScheduledTimer m_sendTimer;
    ScheduledTimer m_timeoutTimer;
};
