/*
 * Serves one POST route on the loopback server that either parks the responder or replies with the
 * preset status and body, and reads back what the base class recorded for that path.
 */
#include "support/FakeFeedbackFormServer.h"

#include <QJsonDocument>

namespace {
const QString kPath = QStringLiteral("/f/pemo-feedback");
}

FakeFeedbackFormServer::FakeFeedbackFormServer(QObject *parent)
    : LoopbackHttpServer(parent)
{
    route("POST", kPath, [this](const RecordedRequest &, QHttpServerResponder &responder) {
        if (m_hold) {
            hold(responder);
        } else {
            reply(responder, m_status, m_body, "text/plain; charset=utf-8");
        }
    });
}

QUrl FakeFeedbackFormServer::formUrl() const
{
    return baseUrl().resolved(QUrl(kPath));
}

QList<QByteArray> FakeFeedbackFormServer::receivedBodies() const
{
    QList<QByteArray> bodies;
    for (const RecordedRequest &request : requests(kPath)) {
        bodies.append(request.body);
    }
    return bodies;
}

QJsonObject FakeFeedbackFormServer::lastSubmission() const
{
    const QList<QByteArray> bodies = receivedBodies();
    // No bodies, or a last body that is not a JSON object, yields an empty object.
    return bodies.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(bodies.last()).object();
}
