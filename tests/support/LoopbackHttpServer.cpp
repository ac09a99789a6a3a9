/*
 * handleRequest records each request (method name, path, query, headers, body), emits
 * requestReceived, then looks up a handler by exact method and path. When no handler matches, it
 * answers 404 JSON. Handlers answer through reply()/redirect() or park the responder with hold().
 * start() binds a free loopback port, which baseUrl() and port() report.
 */
#include "support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

namespace {

// Methods not listed map to "OTHER", so no route registered under another name matches them.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // Returns the first match in received order; any later header with the same name is ignored.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QAbstractHttpServer(parent)
{
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::start()
{
    // Port 0 asks the system for a free port; on failure listen() returns 0, so m_port reads 0
    // too.
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void LoopbackHttpServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    // Registering the same method and path again replaces the earlier handler.
    m_routes[{ method, path }] = std::move(handler);
}

QList<RecordedRequest> LoopbackHttpServer::requests(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_requests) {
        if (request.path == path) {
            matching.append(request);
        }
    }
    return matching;
}

bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs) const
{
    // qWaitFor processes events between checks, which lets the server accept requests while
    // waiting. It counts all requests, not those of one path.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void LoopbackHttpServer::hold(QHttpServerResponder &responder)
{
    // The socket is read before `responder` is moved from. The QPointer nulls itself if the socket
    // is deleted, which heldConnectionsClosed() counts as closed.
    m_heldSockets.append(responder.socket());
    m_held.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
}

bool LoopbackHttpServer::heldConnectionsClosed() const
{
    // With nothing held, this is true.
    return std::all_of(m_heldSockets.cbegin(), m_heldSockets.cend(), [](const QPointer<QTcpSocket> &socket) {
        return !socket || socket->state() != QAbstractSocket::ConnectedState;
    });
}

void LoopbackHttpServer::reply(
    QHttpServerResponder &responder, int status, const QByteArray &body, const QByteArray &contentType)
{
    responder.write(body, contentType, static_cast<QHttpServerResponder::StatusCode>(status));
}

void LoopbackHttpServer::redirect(QHttpServerResponder &responder, int status, const QUrl &location)
{
    responder.write(QByteArray("moved"), { { "Location", location.toEncoded() }, { "Content-Type", "text/plain" } },
        static_cast<QHttpServerResponder::StatusCode>(status));
}

bool LoopbackHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.query = request.query();
    recorded.headers = request.headers();
    recorded.body = request.body();
    // The request is recorded before routing, so unrouted and held requests appear in requests()
    // and count for waitForRequests().
    m_requests.append(recorded);
    Q_EMIT requestReceived(recorded);

    QHttpServerResponder responder = makeResponder(request, socket);
    const auto route = m_routes.find({ recorded.method, recorded.path });
    if (route == m_routes.end()) {
        reply(responder, 404, "{\"error\":\"not found\"}");
        // Returning true marks the request as handled, so the base class does not fall back to
        // missingHandler.
        return true;
    }
    route->second(recorded, responder);
    return true;
}

// Gives the same 404 as an unrouted request, but does not record the request.
void LoopbackHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    reply(responder, 404, "{\"error\":\"not found\"}");
}
