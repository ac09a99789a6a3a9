/*
 * Serves scripted replies on a loopback server: the constructor routes HEAD, /chat and /tts, and
 * the setters switch each route between answering, failing and hanging. Chat answers are written
 * by hand as a chunked event stream, piece by piece, with timer pauses between pieces. Each stream
 * is counted in m_endedChatStreams once its last piece is written or its client is gone.
 * Responders that must stay open are moved into m_kept, where they live as long as the server, and
 * handleRequest() notes the client socket so the chat writer can tell when the connection drops.
 */
#include "support/FakeBackendServer.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

FakeBackendServer::FakeBackendServer(QObject *parent)
    : LoopbackHttpServer(parent)
    , m_speechAudio(sampleSpeechMp3())
{
    // By default the whole two-fragment stream is a single piece, sent as one chunk.
    m_chatPieces = { textStream({ QStringLiteral("Hello"), QStringLiteral(" there") }) };
    route("HEAD", QStringLiteral("/"), [](const RecordedRequest &, QHttpServerResponder &responder) {
        responder.write(QHttpServerResponder::StatusCode::Ok);
    });
    route("POST", QStringLiteral("/chat"),
        [this](const RecordedRequest &, QHttpServerResponder &responder) { answerChat(responder); });
    route("POST", QStringLiteral("/tts"), [this](const RecordedRequest &, QHttpServerResponder &responder) {
        switch (m_speechMode) {
        case Mode::Answer:
            reply(responder, 200, m_speechAudio, "audio/mpeg");
            break;
        case Mode::Fail:
            reply(responder, m_speechFailureStatus, m_speechFailureBody, "text/plain");
            break;
        case Mode::Hang:
        case Mode::HangInStream:
            // For speech both hang modes send nothing; the kept responder leaves the request open.
            keep(responder);
            break;
        }
    });
}

FakeBackendServer::~FakeBackendServer() = default;

void FakeBackendServer::setChatStream(QList<QByteArray> pieces, int pauseMs)
{
    m_chatPieces = std::move(pieces);
    m_chatPauseMs = pauseMs;
    m_chatMode = Mode::Answer;
}

void FakeBackendServer::setChatFailure(int status, QByteArray body)
{
    m_chatMode = Mode::Fail;
    m_chatFailureStatus = status;
    m_chatFailureBody = std::move(body);
}

void FakeBackendServer::setSpeechFailure(int status, QByteArray body)
{
    m_speechMode = Mode::Fail;
    m_speechFailureStatus = status;
    m_speechFailureBody = std::move(body);
}

QByteArray FakeBackendServer::event(const QJsonObject &payload)
{
    return "data: " + QJsonDocument(payload).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray FakeBackendServer::textDeltaEvent(const QString &text)
{
    // Members in the order the service writes them (QJsonObject would sort them).
    const QByteArray quoted = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    // For the text Hi the one-element array prints as ["Hi"], and dropping its first and last byte
    // leaves "Hi" with its quotes and any JSON escapes.
    return R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" + quoted + "}}\n\n";
}

QJsonArray FakeBackendServer::questionContent(const QByteArray &chatBody)
{
    // Takes the content array of the last entry in the messages array.
    return QJsonDocument::fromJson(chatBody)
        .object()
        .value(QStringLiteral("messages"))
        .toArray()
        .last()
        .toObject()
        .value(QStringLiteral("content"))
        .toArray();
}

QByteArray FakeBackendServer::textStream(const QStringList &fragments)
{
    // A line starting with a colon is an event-stream comment and carries no event.
    QByteArray stream = "event: message_start\n"
        + event({ { QStringLiteral("type"), QStringLiteral("message_start") } }) + "event: content_block_start\n"
        + event({ { QStringLiteral("type"), QStringLiteral("content_block_start") }, { QStringLiteral("index"), 0 } })
        + ": keep-alive\n\n";
    for (const QString &fragment : fragments) {
        stream += "event: content_block_delta\n" + textDeltaEvent(fragment);
    }
    stream += event({ { QStringLiteral("type"), QStringLiteral("content_block_stop") } })
        + event({ { QStringLiteral("type"), QStringLiteral("message_stop") } }) + "data: [DONE]\n\n";
    return stream;
}

bool FakeBackendServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Recorded before the base class runs the route, so the chat handler reads this request's
    // socket from m_requestSocket.
    m_clientPorts.append(socket->peerPort());
    m_requestSocket = socket;
    return LoopbackHttpServer::handleRequest(request, socket);
}

QHttpServerResponder *FakeBackendServer::keep(QHttpServerResponder &responder)
{
    // Moving the responder out of the handler's reference keeps it alive after the handler
    // returns, until the server is destroyed.
    m_kept.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
    return m_kept.back().get();
}

void FakeBackendServer::answerChat(QHttpServerResponder &responder)
{
    if (m_chatMode == Mode::Fail) {
        reply(responder, m_chatFailureStatus, m_chatFailureBody, "text/plain");
        return;
    }
    QHttpServerResponder *kept = keep(responder);
    // Hang keeps the request open without even a status line.
    if (m_chatMode == Mode::Hang) {
        return;
    }
    kept->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    kept->writeHeader("Content-Type", "text/event-stream");
    kept->writeHeader("Cache-Control", "no-cache");
    kept->writeHeader("Transfer-Encoding", "chunked");
    // The empty line ends the header block; the body then follows as hand-written chunks.
    kept->writeBody("\r\n");
    // HangInStream sends at most the first piece and never the terminating chunk.
    const int count
        = m_chatMode == Mode::HangInStream ? std::min<int>(1, int(m_chatPieces.size())) : int(m_chatPieces.size());
    writeStreamPieces(kept, m_requestSocket, 0, count);
}

void FakeBackendServer::writeStreamPieces(
    QHttpServerResponder *responder, QPointer<QTcpSocket> socket, int index, int count)
{
    while (index < count) {
        if (!socket) {
            ++m_endedChatStreams;
            return;
        }
        const QByteArray &piece = m_chatPieces.at(index);
        // Empty pieces are skipped because a chunk of size zero would end the body; a 26-byte
        // piece goes out as 1a, CRLF, the piece, CRLF.
        if (!piece.isEmpty()) {
            responder->writeBody(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
        ++index;
        if (m_chatPauseMs > 0 && index < count) {
            // With this as the timer's context, pending pieces are dropped with the server; the
            // QPointer catches a socket closed during the pause.
            QTimer::singleShot(m_chatPauseMs, this,
                [this, responder, socket, index, count] { writeStreamPieces(responder, socket, index, count); });
            return;
        }
    }
    // Only a complete answer on a live connection gets the zero-size chunk that ends the body.
    if (m_chatMode == Mode::Answer && socket) {
        responder->writeBody("0\r\n\r\n");
    }
    // Reached for HangInStream too, right after its first piece.
    ++m_endedChatStreams;
}
