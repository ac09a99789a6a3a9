#pragma once

#include "support/LoopbackHttpServer.h"

// The backend's "/transcribe-token" on loopback: answers POST with {"token": token}, or with the status and body
// the test sets, or never (holdReplies).
class FakeTranscribeTokenServer : public LoopbackHttpServer
{
    Q_OBJECT

public:
    explicit FakeTranscribeTokenServer(QObject *parent = nullptr);

    QString token = QStringLiteral("tk-9f3a2c71e4b8d05a6c1e7f2b");
    // When set, replaces the token reply.
    std::optional<std::pair<int, QByteArray>> scriptedReply;
    bool holdReplies = false;
};
