#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <optional>

// The realtime backend at the byte level, for what a well-behaved WebSocket library will not send: it answers the
// opening handshake by hand and then writes exactly the bytes the test gives it (malformed frames, invalid UTF-8,
// absurd lengths, frames past the size limit). The client's close frame is read back.
class FakeRawRealtimeServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeRawRealtimeServer(QObject *parent = nullptr);
    ~FakeRawRealtimeServer() override;

    bool start();
    QUrl baseUrl() const;

    // Written right after the handshake response of every connection.
    QByteArray bytesAfterHandshake;

    // One unmasked server frame. `declaredLength` overrides the length written in the header.
    static QByteArray frame(quint8 opcode, const QByteArray &payload, bool final = true,
        std::optional<quint64> declaredLength = std::nullopt);
    static QByteArray textFrame(const QByteArray &utf8) { return frame(0x1, utf8); }

    void write(const QByteArray &bytes);
    int connectionCount() const { return m_connectionCount; }
    QByteArray upgradeRequest() const { return m_request; }
    // The status code of the client's close frame, once one arrived.
    std::optional<int> clientCloseCode() const { return m_clientCloseCode; }
    bool isClientConnected() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }

private:
    void readClient();
    void readClientFrames();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_request;
    QByteArray m_buffer;
    bool m_upgraded = false;
    int m_connectionCount = 0;
    std::optional<int> m_clientCloseCode;
};
