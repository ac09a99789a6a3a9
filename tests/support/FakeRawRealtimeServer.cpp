/*
 * Runs a hand-written WebSocket server over a plain TCP listener on a loopback port, serving one
 * client at a time. readClient() buffers bytes until the blank line that ends the upgrade request,
 * answers with the computed accept value, then writes bytesAfterHandshake unchanged. From then on
 * readClientFrames() parses the client's frames only to record the close status. frame() builds
 * server frames whose header length the test may set to any value, independent of the payload.
 */
#include "support/FakeRawRealtimeServer.h"

#include <QCryptographicHash>
#include <QHostAddress>

FakeRawRealtimeServer::FakeRawRealtimeServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // A new connection replaces the previous one: the old socket is aborted and the
            // per-connection state is reset, so upgradeRequest() and clientCloseCode() describe
            // the latest client.
            if (m_client) {
                m_client->abort();
            }
            m_client = socket;
            ++m_connectionCount;
            m_request.clear();
            m_buffer.clear();
            m_upgraded = false;
            m_clientCloseCode.reset();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // Data still arriving on a replaced socket is ignored.
                if (socket == m_client) {
                    readClient();
                }
            });
        }
    });
}

FakeRawRealtimeServer::~FakeRawRealtimeServer()
{
    if (m_client) {
        m_client->abort();
    }
    m_server.close();
}

bool FakeRawRealtimeServer::start()
{
    // Port 0 lets the system pick a free port, which baseUrl() reads back afterwards.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl FakeRawRealtimeServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QByteArray FakeRawRealtimeServer::frame(
    quint8 opcode, const QByteArray &payload, bool final, std::optional<quint64> declaredLength)
{
    QByteArray bytes;
    bytes += char((final ? 0x80 : 0x00) | (opcode & 0x0F));
    const quint64 length = declaredLength.value_or(quint64(payload.size()));
    // The header length comes in one of three sizes. For example, 100 fits in the second byte, 300
    // gives 126 then 0x01 0x2C, and 70000 gives 127 then eight big-endian bytes. Only the header
    // follows declaredLength; the payload is appended as given.
    if (length < 126) {
        bytes += char(length);
    } else if (length <= 0xFFFF) {
        bytes += char(126);
        bytes += char(length >> 8);
        bytes += char(length & 0xFF);
    } else {
        bytes += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes += char((length >> shift) & 0xFF);
        }
    }
    return bytes + payload;
}

void FakeRawRealtimeServer::write(const QByteArray &bytes)
{
    if (m_client) {
        m_client->write(bytes);
    }
}

void FakeRawRealtimeServer::readClient()
{
    m_buffer += m_client->readAll();
    if (m_upgraded) {
        readClientFrames();
        return;
    }
    // Nothing is answered until the whole header block has arrived; any bytes after it stay in the
    // buffer as the client's first frames.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        return;
    }
    m_request = m_buffer.left(end + 4);
    m_buffer.remove(0, end + 4);
    QByteArray key;
    // Header names are matched case-insensitively, and when the key header appears more than once
    // the last one wins.
    for (const QByteArray &line : m_request.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("sec-websocket-key:")) {
            key = trimmed.mid(qsizetype(sizeof("sec-websocket-key:")) - 1).trimmed();
        }
    }
    // The accept value is the Base64 of the SHA-1 of the client's key followed by a fixed string,
    // as the WebSocket handshake defines.
    const QByteArray accept
        = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    m_client->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: "
        + accept + "\r\n\r\n");
    m_upgraded = true;
    // Written right after the 101 response, before any client frame is read, so the test's raw
    // bytes are the first thing the client receives.
    m_client->write(bytesAfterHandshake);
    readClientFrames();
}

void FakeRawRealtimeServer::readClientFrames()
{
    // Client frames are masked; only the close frame's status code is of interest.
    while (m_buffer.size() >= 2) {
        const quint8 opcode = quint8(m_buffer[0]) & 0x0F;
        // The low seven bits give the length. Values 126 and 127 mean a 16- or 64-bit big-endian
        // length follows, and each branch returns until those bytes have arrived.
        quint64 length = quint8(m_buffer[1]) & 0x7F;
        qsizetype offset = 2;
        if (length == 126) {
            if (m_buffer.size() < 4) {
                return;
            }
            length = quint64(quint8(m_buffer[2])) << 8 | quint8(m_buffer[3]);
            offset = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10) {
                return;
            }
            length = 0;
            for (int i = 2; i < 10; ++i) {
                length = length << 8 | quint8(m_buffer[i]);
            }
            offset = 10;
        }
        const bool masked = quint8(m_buffer[1]) & 0x80;
        const qsizetype maskOffset = offset;
        // A masked frame carries its four-byte key right after the length, before the payload.
        offset += masked ? 4 : 0;
        // A partial frame stays in the buffer until the next readyRead completes it.
        if (quint64(m_buffer.size() - offset) < length) {
            return;
        }
        QByteArray payload = m_buffer.mid(offset, qsizetype(length));
        if (masked) {
            for (qsizetype i = 0; i < payload.size(); ++i) {
                // Each payload byte is XORed with the key byte at its index modulo 4.
                payload[i] = char(payload[i] ^ m_buffer[maskOffset + (i % 4)]);
            }
        }
        m_buffer.remove(0, offset + qsizetype(length));
        if (opcode == 0x8) {
            // A close frame's first two payload bytes form its status, so 0x03 0xE8 gives 1000,
            // while a close frame with a shorter payload records 1005. Frames with any other
            // opcode are consumed and dropped.
            m_clientCloseCode = payload.size() >= 2 ? int(quint8(payload[0])) << 8 | quint8(payload[1]) : 1005;
        }
    }
}
