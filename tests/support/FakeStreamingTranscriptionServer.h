#pragma once

#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <optional>

// The streaming transcription service's "/v3/ws" on loopback, speaking its JSON messages ("Begin", "Turn",
// "Termination", "Error"). By default it says Begin as soon as a client connects; the test can withhold Begin,
// answer with an error instead, send turns, and drop the connection. What the client sends on the latest
// connection is recorded.
class FakeStreamingTranscriptionServer : public QObject
{
    Q_OBJECT

public:
    enum class Greeting { begin, withhold, errorBeforeBegin };

    explicit FakeStreamingTranscriptionServer(QObject *parent = nullptr);
    ~FakeStreamingTranscriptionServer() override;

    bool start();
    // ws://127.0.0.1:port, the endpoint to give the provider.
    QUrl endpoint() const;

    Greeting greeting = Greeting::begin;
    QString errorBeforeBeginText = QStringLiteral("Invalid token");
    // Runs for every control message the client sends ("ForceEndpoint", "Terminate").
    std::function<void(const QString &type)> onControlMessage;

    // The client's upgrade request of the latest connection.
    QUrl lastRequestUrl() const { return m_lastRequestUrl; }
    QByteArray lastAuthorizationHeader() const { return m_lastAuthorization; }
    int connectionCount() const { return m_connectionCount; }
    bool isClientConnected() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }

    QByteArray receivedAudio() const { return m_receivedAudio; }
    int receivedAudioFrameCount() const { return m_receivedAudioFrames; }
    QStringList receivedControlTypes() const { return m_receivedControlTypes; }
    // Every frame of the latest connection in the order it arrived: "audio" for a binary frame, the type of a
    // control message otherwise.
    QStringList receivedFrameLog() const { return m_receivedFrameLog; }
    std::optional<int> clientCloseCode() const { return m_clientCloseCode; }

    void sendBegin();
    void sendTurn(const QString &transcript, std::optional<int> turnOrder, bool endOfTurn, bool isFormatted = false);
    void sendTermination();
    void sendError(const QString &text);
    void sendRaw(const QString &text);
    // Ends the TCP connection without a close handshake.
    void dropConnection();

Q_SIGNALS:
    void clientConnected();
    void controlMessageReceived(const QString &type);
    void audioFrameReceived(int bytes);
    void clientDisconnected();

private:
    void send(const QJsonObject &message);

    QWebSocketServer m_server;
    QPointer<QWebSocket> m_client;
    QUrl m_lastRequestUrl;
    QByteArray m_lastAuthorization;
    int m_connectionCount = 0;
    QByteArray m_receivedAudio;
    int m_receivedAudioFrames = 0;
    QStringList m_receivedControlTypes;
    QStringList m_receivedFrameLog;
    std::optional<int> m_clientCloseCode;
};
