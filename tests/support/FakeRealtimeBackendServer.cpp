/*
 * Plays a scripted WebSocket backend on a loopback port. Each new client's upgrade path and
 * headers are recorded, the openingSequence steps are sent to it at once, and its text frames are
 * kept for receivedMessages(). Only the most recent client counts: frames and close codes from
 * earlier clients are ignored, and the received frames and close code are cleared on each new
 * connection. play() sends further steps to that client, and roundTrip() pings it and waits for
 * the pong, which comes back only after the frames sent ahead of the ping.
 */
#include "support/FakeRealtimeBackendServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTest>

FakeRealtimeBackendServer::Step FakeRealtimeBackendServer::Step::json(const QJsonObject &message)
{
    // Compact JSON, sent as one text frame.
    return text(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QByteArray FakeRealtimeBackendServer::UpgradeRequest::header(const QByteArray &name) const
{
    // Header names match case-insensitively, and for a name sent twice the first value wins. A
    // missing header gives an empty array, as does one sent with an empty value; hasHeader() tells
    // the two apart.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool FakeRealtimeBackendServer::UpgradeRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

FakeRealtimeBackendServer::FakeRealtimeBackendServer(QObject *parent)
    : QObject(parent)
    , m_server(QStringLiteral("fake-realtime-backend"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        // Clients are kept in arrival order and never removed, so m_clients.last() is the newest
        // one.
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            m_clients.append(socket);
            UpgradeRequest request;
            request.path = socket->requestUrl().path();
            const QNetworkRequest upgrade = socket->request();
            for (const QByteArray &name : upgrade.rawHeaderList()) {
                request.headers.append({ name, upgrade.rawHeader(name) });
            }
            m_upgradeRequests.append(request);
            // Reset before the handlers are connected, so a new client starts with an empty
            // message list and no close code.
            m_receivedTextFrames.clear();
            m_clientCloseCode.reset();
            connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
                if (socket == m_clients.last()) {
                    m_receivedTextFrames.append(text);
                    Q_EMIT textFrameReceived(text);
                }
            });
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                if (socket == m_clients.last()) {
                    // Recorded only when the newest client disconnects.
                    m_clientCloseCode = int(socket->closeCode());
                }
            });
            // The opening steps are sent before clientConnected is emitted, so a handler of that
            // signal runs after they were already queued.
            play(openingSequence);
            Q_EMIT clientConnected();
        }
    });
}

FakeRealtimeBackendServer::~FakeRealtimeBackendServer()
{
    for (const QPointer<QWebSocket> &client : std::as_const(m_clients)) {
        if (client) {
            client->abort();
        }
    }
    m_server.close();
}

bool FakeRealtimeBackendServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl FakeRealtimeBackendServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QJsonObject FakeRealtimeBackendServer::ready()
{
    return message(QStringLiteral("ready"));
}

QJsonObject FakeRealtimeBackendServer::message(const QString &type, const QJsonObject &members)
{
    QJsonObject object = members;
    object.insert(QStringLiteral("type"), type);
    return object;
}

QJsonObject FakeRealtimeBackendServer::audioDelta(const QByteArray &pcm, const QString &member)
{
    return message(QStringLiteral("assistant.audio_delta"), { { member, QString::fromLatin1(pcm.toBase64()) } });
}

void FakeRealtimeBackendServer::play(const QList<Step> &steps)
{
    // Sends to the newest client only; with no client, or one already destroyed, nothing is sent.
    QWebSocket *client = m_clients.isEmpty() ? nullptr : m_clients.last().data();
    if (!client) {
        return;
    }
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Kind::text:
            client->sendTextMessage(QString::fromUtf8(step.payload));
            break;
        case Step::Kind::binary:
            client->sendBinaryMessage(step.payload);
            break;
        // Close and drop end the script, so any steps listed after them are skipped.
        case Step::Kind::close:
            client->close(QWebSocketProtocol::CloseCode(step.closeCode));
            return;
        case Step::Kind::drop:
            client->abort();
            return;
        }
    }
}

bool FakeRealtimeBackendServer::roundTrip(int timeoutMs)
{
    if (!isClientConnected()) {
        return false;
    }
    // A guarded pointer, because the client can be destroyed during the wait.
    const QPointer<QWebSocket> client = m_clients.last();
    bool answered = false;
    const QMetaObject::Connection pong
        = connect(client, &QWebSocket::pong, this, [&answered](quint64, const QByteArray &) { answered = true; });
    client->ping();
    // Also stops waiting when the client goes away, so the call returns false without sitting out
    // the full timeout.
    const bool done
        = waitFor([&] { return answered || !client || client->state() != QAbstractSocket::ConnectedState; }, timeoutMs);
    disconnect(pong);
    return done && answered;
}

bool FakeRealtimeBackendServer::isClientConnected() const
{
    return !m_clients.isEmpty() && m_clients.last() && m_clients.last()->state() == QAbstractSocket::ConnectedState;
}

QList<QJsonObject> FakeRealtimeBackendServer::receivedMessages() const
{
    QList<QJsonObject> messages;
    for (const QString &text : m_receivedTextFrames) {
        // A frame that is not a JSON object yields an empty object instead of being skipped, so
        // indexes match the frames received.
        messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
    }
    return messages;
}

bool FakeRealtimeBackendServer::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // QTest::qWaitFor runs the event loop while it polls, so socket signals keep being delivered
    // during the wait.
    return QTest::qWaitFor(condition, timeoutMs);
}
