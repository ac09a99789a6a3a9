#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <optional>

// The backend's realtime session "/v1/socket" on loopback. Every connection plays the scripted opening sequence
// (by default one "ready"); the test then sends more, closes or drops the connection. The upgrade request of each
// connection and every frame the client sends on the latest one are recorded. Its base URL is what the bundle's
// "WorkerBaseURL" holds (http://127.0.0.1:port).
class FakeRealtimeBackendServer : public QObject
{
    Q_OBJECT

public:
    // One step of a scripted sequence.
    struct Step {
        enum class Kind { text, binary, close, drop };
        Kind kind = Kind::text;
        QByteArray payload;
        int closeCode = 1000;

        static Step json(const QJsonObject &message);
        static Step text(const QByteArray &utf8) { return { Kind::text, utf8, 0 }; }
        static Step binary(const QByteArray &bytes) { return { Kind::binary, bytes, 0 }; }
        static Step close(int code) { return { Kind::close, {}, code }; }
        // Ends the TCP connection without a closing handshake.
        static Step drop() { return { Kind::drop, {}, 0 }; }
    };

    struct UpgradeRequest {
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        // First value by case-insensitive name; empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    explicit FakeRealtimeBackendServer(QObject *parent = nullptr);
    ~FakeRealtimeBackendServer() override;

    bool start();
    QUrl baseUrl() const;

    // Played to every new connection, in order.
    QList<Step> openingSequence { Step::json(ready()) };

    // The session's messages as the backend writes them.
    static QJsonObject ready();
    static QJsonObject message(const QString &type, const QJsonObject &members = {});
    static QJsonObject audioDelta(const QByteArray &pcm, const QString &member = QStringLiteral("chunkBase64"));

    void play(const QList<Step> &steps);
    void sendJson(const QJsonObject &message) { play({ Step::json(message) }); }

    int connectionCount() const { return m_upgradeRequests.size(); }
    QList<UpgradeRequest> upgradeRequests() const { return m_upgradeRequests; }
    bool isClientConnected() const;
    // Frames of the latest connection.
    QStringList receivedTextFrames() const { return m_receivedTextFrames; }
    QList<QJsonObject> receivedMessages() const;
    std::optional<int> clientCloseCode() const { return m_clientCloseCode; }
    // Pings the connected client and waits for its pong: the client has read every frame sent before. False when
    // no client is connected or none answers within `timeoutMs`.
    bool roundTrip(int timeoutMs = 10000);

    // Process events (real time, for the sockets) until the condition holds; false after `timeoutMs`.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

Q_SIGNALS:
    void clientConnected();
    void textFrameReceived(const QString &text);

private:
    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_clients;
    QList<UpgradeRequest> m_upgradeRequests;
    QStringList m_receivedTextFrames;
    std::optional<int> m_clientCloseCode;
};
