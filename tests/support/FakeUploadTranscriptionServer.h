#pragma once

#include "support/LoopbackHttpServer.h"

// The upload transcription service's POST "/v1/audio/transcriptions" on loopback. Answers with the status, body
// and content type the test sets (by default {"text": "hello world"}), or never (holdReplies).
class FakeUploadTranscriptionServer : public LoopbackHttpServer
{
    Q_OBJECT

public:
    explicit FakeUploadTranscriptionServer(QObject *parent = nullptr);

    int status = 200;
    QByteArray body = "{\"text\":\"hello world\"}";
    QByteArray contentType = "application/json";
    bool holdReplies = false;
};
