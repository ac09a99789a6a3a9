#include "platform/linux/LocalSocketSingleInstance.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

using namespace std::chrono_literals;

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 2000;
// A peer that connects but does not finish its message within this time is dropped.
constexpr Scheduler::Duration readTimeout = 5s;

QByteArray messageFor(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return QByteArrayLiteral("reopen\n");
    }
    QByteArray message = QByteArrayLiteral("open\n");
    for (const QUrl &url : urls) {
        message += url.toEncoded() + '\n';
    }
    return message;
}

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(Scheduler &scheduler, QString socketPath, QObject *parent)
    : SingleInstance(parent)
    , m_scheduler(scheduler)
    , m_socketPath(socketPath.isEmpty() ? standardSocketPath() : std::move(socketPath))
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

QString LocalSocketSingleInstance::standardSocketPath()
{
    // The runtime directory belongs to the user alone (0700), so no one else can reach or replace the socket.
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty()) {
        directory = QDir::tempPath();
    }
    return directory + QStringLiteral("/com.tandrel.pemo.socket");
}

SingleInstance::Claim LocalSocketSingleInstance::claim(const QList<QUrl> &urls)
{
    if (m_server) {
        return Claim::primary;
    }
    // Two launches at once must not both decide that the socket is stale and replace each other's.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    const bool locked = lock.tryLock(writeTimeoutMs);

    // Listening replaces whatever file is at the path, so a running instance is asked first.
    if (forward(urls)) {
        return Claim::forwarded;
    }
    if (!locked) {
        Log::warning(QStringLiteral("⚠️ Pemo: could not take the single-instance lock; running on its own"));
        return Claim::unavailable;
    }
    // Nobody answered: no socket yet, or one left behind by a process that ended without removing it.
    QLocalServer::removeServer(m_socketPath);
    if (listen()) {
        return Claim::primary;
    }
    Log::warning(QStringLiteral("⚠️ Pemo: could not open the single-instance socket; running on its own"));
    return Claim::unavailable;
}

bool LocalSocketSingleInstance::listen()
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, &LocalSocketSingleInstance::accept);
    return true;
}

bool LocalSocketSingleInstance::forward(const QList<QUrl> &urls)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        return false;
    }
    socket.write(messageFor(urls));
    if (!socket.waitForBytesWritten(writeTimeoutMs) && socket.bytesToWrite() > 0) {
        return false;
    }
    // The message is with the kernel now; closing our end tells the receiver that it is complete.
    socket.disconnectFromServer();
    return true;
}

void LocalSocketSingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        auto timer = std::make_shared<ScheduledTimer>(m_scheduler, m_scheduler.schedule(readTimeout, socket, [socket] {
            socket->setProperty("pemoRejected", true);
            socket->abort();
        }));
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > maximumMessageBytes) {
                buffer->clear();
                socket->setProperty("pemoRejected", true);
                socket->abort();
            }
        });
        // The sender closes its end once the whole message is written.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, timer] {
            timer->reset();
            *buffer += socket->readAll();
            const bool rejected = socket->property("pemoRejected").toBool() || buffer->size() > maximumMessageBytes;
            socket->deleteLater();
            if (rejected) {
                noteRefused();
            } else {
                deliver(*buffer);
            }
        });
    }
}

void LocalSocketSingleInstance::deliver(const QByteArray &message)
{
    QList<QByteArray> lines = message.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    if (lines.isEmpty()) {
        noteRefused();
        return;
    }
    const QByteArray command = lines.takeFirst();
    if (command == "reopen" && lines.isEmpty()) {
        Q_EMIT reopenRequested();
        return;
    }
    if (command != "open") {
        noteRefused();
        return;
    }
    QList<QUrl> urls;
    for (const QByteArray &line : std::as_const(lines)) {
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            urls.append(url);
        }
    }
    if (urls.isEmpty()) {
        noteRefused();
        return;
    }
    Q_EMIT urlsReceived(urls);
}

void LocalSocketSingleInstance::noteRefused()
{
    // Once: whoever sends such requests must not be able to fill the log. Never with the request's content.
    if (!m_refusalLogged) {
        m_refusalLogged = true;
        Log::warning(QStringLiteral("⚠️ Pemo: refused a malformed, oversized or unfinished request on the "
                                    "single-instance socket (later ones are not logged)"));
    }
}
