/*
 * Batches analytics events in memory and delivers them to the capture service one request at a
 * time. capture appends to m_queue. sendNextBatch moves up to batchSize events into m_inFlight and
 * posts them as one compact JSON body. finishBatch then either re-sends the same in-flight batch
 * after a growing delay or clears it and schedules whatever is queued. m_reply marks the single
 * request in progress, each scheduleSend replaces the pending send timer, and drained wakes a
 * running flush so it can recheck pendingCount.
 */
#include "services/AnalyticsClient.h"

#include "core/Log.h"
#include "core/NetworkAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
constexpr const char *kLibraryName = "pemo-linux";
}

AnalyticsClient::AnalyticsClient(
    Configuration configuration, Scheduler &scheduler, QNetworkAccessManager &network, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_scheduler(scheduler)
    , m_network(network)
{
    // Clamped so that a zero or negative setting cannot produce empty batches, a queue that holds
    // nothing, or a batch that is never attempted; for example, a batchSize of 0 becomes 1.
    m_configuration.batchSize = std::max(1, m_configuration.batchSize);
    m_configuration.maximumQueuedEvents = std::max(1, m_configuration.maximumQueuedEvents);
    m_configuration.maximumAttempts = std::max(1, m_configuration.maximumAttempts);
}

AnalyticsClient::~AnalyticsClient()
{
    if (m_reply) {
        // Dropped, not answered: the answer would schedule a retry, and at exit the client goes after the application
        // took the scheduler with it.
        m_reply->disconnect(this);
        // Disconnected before the abort, so the finished handler, which would touch this object
        // and the scheduler, never runs.
        m_reply->abort();
    }
}

bool AnalyticsClient::isEnabled() const
{
    // Both conditions must hold: a key that is not blank, and a host that NetworkAccess accepts as
    // a service URL.
    return !m_configuration.projectApiKey.trimmed().isEmpty()
        && NetworkAccess::isAllowedServiceUrl(m_configuration.host);
}

void AnalyticsClient::capture(const QString &event, const QVariantMap &properties)
{
    if (!isEnabled()) {
        return;
    }
    // When the limit is reached, the oldest waiting event gives way; in-flight events are never
    // dropped. Example with a limit of 500: 480 queued and 20 in flight drops one queued event,
    // leaving 479 + 20 = 499, so the new event fits.
    if (int(m_queue.size() + m_inFlight.size()) >= m_configuration.maximumQueuedEvents && !m_queue.empty()) {
        m_queue.pop_front();
    }
    if (int(m_queue.size() + m_inFlight.size()) >= m_configuration.maximumQueuedEvents) {
        return; // everything held is already in flight
    }
    m_queue.push_back(Event { event, properties, m_scheduler.currentDateTime() });
    // A full batch is sent at once. Otherwise the first event starts a flushInterval timer, and
    // later events do not push it back.
    if (int(m_queue.size()) >= m_configuration.batchSize) {
        scheduleSend(Scheduler::Duration(0));
    } else if (!m_sendTimer.isActive()) {
        scheduleSend(m_configuration.flushInterval);
    }
}

int AnalyticsClient::pendingCount() const
{
    return int(m_queue.size() + m_inFlight.size());
}

QCoro::Task<bool> AnalyticsClient::flush(Scheduler::Duration bound)
{
    // The client and the scheduler are kept in locals because `this` may be destroyed during a
    // co_await. self then turns null, the loop ends, and the task reports true.
    QPointer<AnalyticsClient> self(this);
    Scheduler &scheduler = m_scheduler;
    const auto deadline = scheduler.monotonicNow() + bound;
    while (self && self->pendingCount() > 0) {
        const auto remaining = deadline - scheduler.monotonicNow();
        if (remaining <= Scheduler::Duration(0)) {
            break;
        }
        // drained cancels this token and cuts the sleep short, so the loop rechecks pendingCount.
        // The connection is removed after each round so that handlers do not pile up.
        CancelToken wake;
        const auto connection = connect(self, &AnalyticsClient::drained, self, [wake] { wake.cancel(); });
        // A send is kicked off only when no request is running; otherwise the finished handler
        // drives the next one. The zero delay also replaces any pending flushInterval wait.
        if (!self->m_reply) {
            self->scheduleSend(Scheduler::Duration(0));
        }
        co_await scheduler.sleep(remaining, wake);
        disconnect(connection);
    }
    co_return !self || self->pendingCount() == 0;
}

void AnalyticsClient::scheduleSend(Scheduler::Duration delay)
{
    m_sendTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, this, [this] { sendNextBatch(); }));
}

void AnalyticsClient::sendNextBatch()
{
    if (m_reply) {
        return; // one batch at a time; the next goes when this one finishes
    }
    // A non-empty m_inFlight is a batch awaiting retry, and it is re-sent unchanged with its
    // attempt count kept. Only an empty one takes a fresh batch from the front of the queue and
    // resets the count.
    if (m_inFlight.empty()) {
        const auto count = std::min<std::size_t>(m_queue.size(), std::size_t(m_configuration.batchSize));
        m_inFlight.insert(m_inFlight.end(), m_queue.begin(), m_queue.begin() + qsizetype(count));
        m_queue.erase(m_queue.begin(), m_queue.begin() + qsizetype(count));
        m_inFlightAttempts = 0;
    }
    // Nothing to send, so drained lets a waiting flush finish immediately.
    if (m_inFlight.empty()) {
        Q_EMIT drained();
        return;
    }

    // The batch endpoint is appended to the host's path without doubling the slash: "/ingest/"
    // becomes "/ingest/batch/", and an empty path becomes "/batch/".
    QUrl url = m_configuration.host;
    QString path = url.path();
    if (path.endsWith(u'/')) {
        path.chop(1);
    }
    url.setPath(path + QStringLiteral("/batch/"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    NetworkAccess::keepWithinOrigin(request);
    ++m_inFlightAttempts;
    QNetworkReply *reply = m_network.post(request, batchBody(m_inFlight));
    m_reply = reply;
    // The timer belongs to the reply, so it disappears with it. An abort makes the reply finish
    // with an error, which finishBatch counts as a failed attempt.
    m_timeoutTimer = ScheduledTimer(
        m_scheduler, m_scheduler.schedule(m_configuration.requestTimeout, reply, [reply] { reply->abort(); }));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // deleteLater is used because this code runs inside the reply's own signal.
        reply->deleteLater();
        m_timeoutTimer.reset();
        // m_reply is cleared only if it still refers to this reply.
        if (m_reply == reply) {
            m_reply = nullptr;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A batch counts as delivered only with no network error and a 2xx status; a 400, for
        // example, is retried like a timeout.
        finishBatch(reply->error() == QNetworkReply::NoError && status >= 200 && status < 300);
    });
}

void AnalyticsClient::finishBatch(bool delivered)
{
    // The retry delay grows linearly with the attempt count. With the defaults, the first failure
    // waits 5 s and the second 10 s; the third failure reaches maximumAttempts and the batch is
    // dropped.
    if (!delivered && m_inFlightAttempts < m_configuration.maximumAttempts) {
        scheduleSend(m_configuration.retryDelay * m_inFlightAttempts);
        return;
    }
    if (!delivered) {
        Log::warning(QStringLiteral("⚠️ Pemo: dropped %1 analytics event(s) after %2 failed attempts")
                         .arg(m_inFlight.size())
                         .arg(m_inFlightAttempts));
    }
    m_inFlight.clear();
    m_inFlightAttempts = 0;
    if (m_queue.empty()) {
        Q_EMIT drained();
        return;
    }
    // After a batch was given up the service is not hammered: the rest waits for the regular interval.
    const bool fullBatchWaiting = int(m_queue.size()) >= m_configuration.batchSize;
    scheduleSend(delivered && fullBatchWaiting ? Scheduler::Duration(0) : m_configuration.flushInterval);
    // Reported after giving up, even though events may still be queued, so that a waiting flush
    // notices and sends again right away.
    if (!delivered) {
        Q_EMIT drained();
    }
}

QByteArray AnalyticsClient::batchBody(const std::deque<Event> &events) const
{
    QJsonArray batch;
    for (const Event &event : events) {
        QJsonObject properties = QJsonObject::fromVariantMap(event.properties);
        // distinct_id and "$lib" are inserted after the caller's properties, so they take
        // precedence over properties of the same name.
        properties.insert(QStringLiteral("distinct_id"), m_configuration.distinctId);
        properties.insert(QStringLiteral("$lib"), QString::fromLatin1(kLibraryName));
        batch.append(QJsonObject {
            { QStringLiteral("event"), event.name },
            { QStringLiteral("properties"), properties },
            { QStringLiteral("timestamp"), event.timestamp.toUTC().toString(Qt::ISODateWithMs) },
        });
    }
    const QJsonObject body {
        { QStringLiteral("api_key"), m_configuration.projectApiKey },
        { QStringLiteral("batch"), batch },
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}
