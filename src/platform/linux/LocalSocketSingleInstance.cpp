#include "platform/linux/LocalSocketSingleInstance.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 2000;
// A peer that connects but does not finish its message within this time is dropped.
constexpr Scheduler::Duration readTimeout = 5s;

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(Scheduler &scheduler, QString socketPath, QObject *parent)
    : SingleInstance(parent)
    , m_scheduler(scheduler)
    , m_socketPath(socketPath.isEmpty() ? standardSocketPath() : std::move(socketPath))
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

bool LocalSocketSingleInstance::ensurePrivateDirectory(const QString &path, uint uid)
{
    if (path.isEmpty()) {
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(encoded.constData(), &status) != 0) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // mkdir fails when someone else made it meanwhile; what is there now is checked below.
        ::mkdir(encoded.constData(), 0700);
        if (::lstat(encoded.constData(), &status) != 0) {
            return false;
        }
    }
    // Whoever else could enter, list or write this directory could read the forwarded callbacks or take the
    // socket's place.
    return S_ISDIR(status.st_mode) && status.st_uid == uid && (status.st_mode & 077) == 0;
}

QString LocalSocketSingleInstance::privateDirectory(const QStringList &candidates, uint uid)
{
    for (const QString &candidate : candidates) {
        if (ensurePrivateDirectory(candidate, uid)) {
            return candidate;
        }
    }
    return {};
}

QStringList LocalSocketSingleInstance::socketDirectoryCandidates()
{
    const QString user = QString::number(::getuid());
    QStringList candidates;
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty()) {
        candidates.append(runtime);
    }
    candidates.append(QDir::tempPath() + QStringLiteral("/pemo-") + user);
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || QDir::isRelativePath(cache)) {
        cache = QDir::homePath() + QStringLiteral("/.cache");
    }
    candidates.append(cache + QStringLiteral("/tandrel/pemo-") + user);
    return candidates;
}

QString LocalSocketSingleInstance::standardSocketPath()
{
    const QString directory = privateDirectory(socketDirectoryCandidates(), ::getuid());
    if (directory.isEmpty()) {
        Log::warning(QStringLiteral("⚠️ Pemo: no private folder for the single-instance socket"));
        return {};
    }
    return directory + QStringLiteral("/com.tandrel.pemo.socket");
}

SingleInstance::Claim LocalSocketSingleInstance::claim(const QList<QUrl> &urls)
{
    if (m_server) {
        return Claim::primary;
    }
    if (m_socketPath.isEmpty()) {
        return Claim::unavailable;
    }
    // Two launches at once must not both decide that the socket is stale and replace each other's.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    const bool locked = lock.tryLock(writeTimeoutMs);

    // Listening replaces whatever file is at the path, so a running instance is asked first.
    if (forward(m_socketPath, urls)) {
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

void LocalSocketSingleInstance::release()
{
    if (!m_server) {
        return;
    }
    // Closing removes the socket file, so the next launch finds nobody and takes the place.
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

bool LocalSocketSingleInstance::isClaimedElsewhere()
{
    if (m_server || m_socketPath.isEmpty()) {
        return false;
    }
    // Connecting and closing at once sends an empty request, which the running instance ignores.
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    const bool answered = socket.waitForConnected(connectTimeoutMs);
    socket.abort();
    return answered;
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

bool LocalSocketSingleInstance::forwardToRunningInstance(const QList<QUrl> &urls)
{
    const QString path = standardSocketPath();
    return !path.isEmpty() && forward(path, urls);
}

bool LocalSocketSingleInstance::forward(const QString &socketPath, const QList<QUrl> &urls)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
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

QByteArray LocalSocketSingleInstance::messageFor(const QList<QUrl> &urls)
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

LocalSocketSingleInstance::Request LocalSocketSingleInstance::readMessage(const QByteArray &message)
{
    QList<QByteArray> lines = message.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    if (lines.isEmpty()) {
        return {};
    }
    const QByteArray command = lines.takeFirst();
    if (command == "reopen" && lines.isEmpty()) {
        return { true, {} };
    }
    if (command != "open") {
        return {};
    }
    Request request;
    for (const QByteArray &line : std::as_const(lines)) {
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            request.urls.append(url);
        }
    }
    request.understood = !request.urls.isEmpty();
    return request;
}

void LocalSocketSingleInstance::deliver(const QByteArray &message)
{
    // Released (quitting, or handing over to another copy): requests are no longer acted on.
    if (!m_server) {
        return;
    }
    const Request request = readMessage(message);
    if (!request.understood) {
        noteRefused();
    } else if (request.urls.isEmpty()) {
        Q_EMIT reopenRequested();
    } else {
        Q_EMIT urlsReceived(request.urls);
    }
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
