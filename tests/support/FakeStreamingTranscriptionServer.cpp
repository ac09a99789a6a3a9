/*
 * Listens on loopback as a WebSocket server and keeps only the most recent client. Each new
 * connection aborts the previous one, resets the per-connection logs and then greets according to
 * `greeting`. The socket's lambdas fill the audio, control and frame logs and emit signals. The
 * send helpers serialise JSON and go through sendRaw(), which does nothing when no client is
 * attached.
 */
#include "support/FakeStreamingTranscriptionServer.h"

#include <QHostAddress>
#include <QJsonDocument>

FakeStreamingTranscriptionServer::FakeStreamingTranscriptionServer(QObject *parent)
    : QObject(parent)
    , m_server(QStringLiteral("fake-streaming-transcription"), QWebSocketServer::NonSecureMode)
{
    // The loop drains every pending connection; each new socket replaces m_client after the old
    // one is aborted. The request URL, the Authorization header and every log are reset per
    // connection, so the accessors describe only the latest one.
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            if (m_client) {
                m_client->abort();
            }
            m_client = socket;
            ++m_connectionCount;
            m_lastRequestUrl = socket->requestUrl();
            m_lastAuthorization = socket->request().rawHeader("Authorization");
            m_clientCloseCode.reset();
            m_receivedControlTypes.clear();
            m_receivedFrameLog.clear();
            m_receivedAudio.clear();
            m_receivedAudioFrames = 0;
            connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
                m_receivedAudio += bytes;
                ++m_receivedAudioFrames;
                m_receivedFrameLog.append(QStringLiteral("audio"));
                Q_EMIT audioFrameReceived(int(bytes.size()));
            });
            // A frame that is not JSON, or has no "type", is logged as an empty string, so it
            // still keeps its place in the frame log.
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
                const QString type
                    = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("type")).toString();
                m_receivedControlTypes.append(type);
                m_receivedFrameLog.append(type);
                Q_EMIT controlMessageReceived(type);
                if (onControlMessage) {
                    onControlMessage(type);
                }
            });
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                // The close code is read once the socket reports disconnected, so
                // clientCloseCode() stays empty while the client is connected.
                m_clientCloseCode = int(socket->closeCode());
                Q_EMIT clientDisconnected();
            });
            // The greeting is queued before clientConnected is emitted, so a handler of that
            // signal already sees Begin or the error sent.
            switch (greeting) {
            case Greeting::begin:
                sendBegin();
                break;
            case Greeting::errorBeforeBegin:
                sendError(errorBeforeBeginText);
                break;
            case Greeting::withhold:
                break;
            }
            Q_EMIT clientConnected();
        }
    });
}

FakeStreamingTranscriptionServer::~FakeStreamingTranscriptionServer()
{
    if (m_client) {
        m_client->abort();
    }
    m_server.close();
}

bool FakeStreamingTranscriptionServer::start()
{
    // Port 0 lets the system choose a free port, and endpoint() reads back whichever one was
    // bound.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl FakeStreamingTranscriptionServer::endpoint() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()));
}

void FakeStreamingTranscriptionServer::sendBegin()
{
    send(
        { { QStringLiteral("type"), QStringLiteral("Begin") }, { QStringLiteral("id"), QStringLiteral("session-1") } });
}

void FakeStreamingTranscriptionServer::sendTurn(
    const QString &transcript, std::optional<int> turnOrder, bool endOfTurn, bool isFormatted)
{
    QJsonObject message { { QStringLiteral("type"), QStringLiteral("Turn") },
        { QStringLiteral("transcript"), transcript }, { QStringLiteral("end_of_turn"), endOfTurn },
        { QStringLiteral("turn_is_formatted"), isFormatted } };
    // A null turnOrder omits "turn_order" from the message entirely rather than sending null.
    if (turnOrder) {
        message.insert(QStringLiteral("turn_order"), *turnOrder);
    }
    send(message);
}

void FakeStreamingTranscriptionServer::sendTermination()
{
    send({ { QStringLiteral("type"), QStringLiteral("Termination") } });
}

void FakeStreamingTranscriptionServer::sendError(const QString &text)
{
    send({ { QStringLiteral("type"), QStringLiteral("Error") }, { QStringLiteral("error"), text } });
}

void FakeStreamingTranscriptionServer::sendRaw(const QString &text)
{
    if (m_client) {
        m_client->sendTextMessage(text);
    }
}

void FakeStreamingTranscriptionServer::dropConnection()
{
    if (m_client) {
        m_client->abort();
    }
}

void FakeStreamingTranscriptionServer::send(const QJsonObject &message)
{
    // The compact form sends each message as a single-line text frame.
    sendRaw(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}
