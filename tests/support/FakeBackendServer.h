#pragma once

#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>

#include <memory>
#include <vector>

// The product backend as the companion's clients see it: HEAD "/" (connection warm-up), POST "/chat" answering
// server-sent events in scripted pieces with optional pauses between them, POST "/tts" answering MPEG audio, and
// scripted error statuses for both. Every request is recorded with its headers, body and client port (requests
// that share a port came over one connection).
class FakeBackendServer : public LoopbackHttpServer
{
    Q_OBJECT

public:
    enum class Mode {
        Answer, // the scripted reply
        Fail, // the scripted status and body
        Hang, // never answers
        HangInStream // sends the status and the first piece, then nothing more
    };

    explicit FakeBackendServer(QObject *parent = nullptr);
    ~FakeBackendServer() override;

    // "/chat": the body goes out in these pieces (chunked transfer), `pauseMs` apart.
    void setChatStream(QList<QByteArray> pieces, int pauseMs = 0);
    void setChatMode(Mode mode) { m_chatMode = mode; }
    void setChatFailure(int status, QByteArray body);
    // "/chat" streams that have ended: written to their end, or left by their client before.
    int endedChatStreams() const { return m_endedChatStreams; }

    // "/tts".
    void setSpeechAudio(QByteArray audio) { m_speechAudio = std::move(audio); }
    void setSpeechMode(Mode mode) { m_speechMode = mode; }
    void setSpeechFailure(int status, QByteArray body);

    // The client's port of each recorded request, in the order of requests().
    QList<quint16> clientPorts() const { return m_clientPorts; }

    // What the question of a "/chat" body holds, in order: each screenshot followed by its label, then the transcript.
    static QJsonArray questionContent(const QByteArray &chatBody);

    // One event line pair ("data: {...}\n\n").
    static QByteArray event(const QJsonObject &payload);
    // One text delta exactly as the service writes it.
    static QByteArray textDeltaEvent(const QString &text);
    // A complete stream as the proxy sends it: start events, one text delta per fragment, stop events, "[DONE]".
    static QByteArray textStream(const QStringList &fragments);
    static QByteArray sampleSpeechMp3();
    // The sample repeated until it plays at least `seconds` (about 4 KB a second).
    static QByteArray longSpeechMp3(int seconds);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answerChat(QHttpServerResponder &responder);
    // Pieces after a pause go out only while the client's connection is still there.
    void writeStreamPieces(QHttpServerResponder *responder, QPointer<QTcpSocket> socket, int index, int count);
    QHttpServerResponder *keep(QHttpServerResponder &responder);

    Mode m_chatMode = Mode::Answer;
    QList<QByteArray> m_chatPieces;
    int m_chatPauseMs = 0;
    int m_endedChatStreams = 0;
    int m_chatFailureStatus = 500;
    QByteArray m_chatFailureBody;

    Mode m_speechMode = Mode::Answer;
    QByteArray m_speechAudio;
    int m_speechFailureStatus = 500;
    QByteArray m_speechFailureBody;

    QList<quint16> m_clientPorts;
    QPointer<QTcpSocket> m_requestSocket; // of the request being handled
    std::vector<std::unique_ptr<QHttpServerResponder>> m_kept;
};
