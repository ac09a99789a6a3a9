/*
 * Serves POST "/transcribe-token" through LoopbackHttpServer with a handler that either holds the
 * reply, sends the scripted reply, or sends the token as JSON.
 */
#include "support/FakeTranscribeTokenServer.h"

#include <QJsonDocument>
#include <QJsonObject>

FakeTranscribeTokenServer::FakeTranscribeTokenServer(QObject *parent)
    : LoopbackHttpServer(parent)
{
    route(
        "POST", QStringLiteral("/transcribe-token"), [this](const RecordedRequest &, QHttpServerResponder &responder) {
            // holdReplies is checked first, so it wins over a scripted reply. A scripted body is
            // always sent as text/plain, while the token reply uses the helper's default.
            if (holdReplies) {
                hold(responder);
                return;
            }
            if (scriptedReply) {
                reply(responder, scriptedReply->first, scriptedReply->second, "text/plain");
                return;
            }
            reply(responder, 200, QJsonDocument(QJsonObject { { QStringLiteral("token"), token } }).toJson());
        });
}
