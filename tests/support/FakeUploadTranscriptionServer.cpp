/*
 * Each POST to the transcription path reads the fields when the request arrives: it is held
 * unanswered while holdReplies is set, and otherwise answered with the status, body and content
 * type.
 */
#include "support/FakeUploadTranscriptionServer.h"

FakeUploadTranscriptionServer::FakeUploadTranscriptionServer(QObject *parent)
    : LoopbackHttpServer(parent)
{
    route("POST", QStringLiteral("/v1/audio/transcriptions"),
        [this](const RecordedRequest &, QHttpServerResponder &responder) {
            if (holdReplies) {
                hold(responder);
                return;
            }
            reply(responder, status, body, contentType);
        });
}
