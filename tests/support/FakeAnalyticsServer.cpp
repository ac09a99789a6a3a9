/*
 * Serves POST /batch/ and answers according to the current mode, then reads the recorded request
 * bodies back as batches and flattens them into events.
 */
#include "support/FakeAnalyticsServer.h"

#include <QJsonDocument>

FakeAnalyticsServer::FakeAnalyticsServer(QObject *parent)
    : LoopbackHttpServer(parent)
{
    // The mode is read when each request arrives, so setMode takes effect from the next request
    // on.
    route("POST", QStringLiteral("/batch/"), [this](const RecordedRequest &, QHttpServerResponder &responder) {
        switch (m_mode) {
        case Mode::Accept:
            reply(responder, 200, "{\"status\":1}");
            break;
        case Mode::Fail500:
            reply(responder, 500, "{\"error\":\"internal\"}");
            break;
        case Mode::Hang:
            // Replies to nothing: the responder is held instead.
            hold(responder);
            break;
        }
    });
}

QList<QJsonObject> FakeAnalyticsServer::receivedBatches() const
{
    QList<QJsonObject> batches;
    for (const RecordedRequest &request : requests(QStringLiteral("/batch/"))) {
        // A body that is not a JSON object yields an empty object here.
        batches.append(QJsonDocument::fromJson(request.body).object());
    }
    return batches;
}

QList<QJsonObject> FakeAnalyticsServer::receivedEvents() const
{
    QList<QJsonObject> events;
    for (const QJsonObject &batch : receivedBatches()) {
        // A batch without a "batch" array adds no events.
        for (const QJsonValue &event : batch.value(QStringLiteral("batch")).toArray()) {
            events.append(event.toObject());
        }
    }
    return events;
}
