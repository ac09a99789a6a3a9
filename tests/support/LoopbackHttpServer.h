#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerResponder>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// One request as the server received it.
struct RecordedRequest {
    QByteArray method; // "GET", "POST", ...
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // First value of a header, by case-insensitive name; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// A local HTTP server on 127.0.0.1 for the fakes of outside services. Every request is recorded; routes answer
// by method and exact path, anything else gets 404. A handler may keep the responder (hold()) to answer later,
// stream a body piece by piece, or never answer at all.
class LoopbackHttpServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    using Handler = std::function<void(const RecordedRequest &, QHttpServerResponder &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on a free loopback port; false when that fails.
    bool start();
    QUrl baseUrl() const;
    quint16 port() const { return m_port; }

    void route(const QByteArray &method, const QString &path, Handler handler);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString &path) const;
    // Processes events (real time) until `count` requests have arrived or `timeoutMs` passed.
    bool waitForRequests(int count, int timeoutMs = 20000) const;

    // Keeps the connection of `responder` open, unanswered, for as long as the server lives.
    void hold(QHttpServerResponder &responder);
    // Whether the clients have closed the connections of every request held unanswered: a request the client
    // cancelled is wound up on its network thread, and closing the connection is the last of that.
    bool heldConnectionsClosed() const;

    static void reply(QHttpServerResponder &responder, int status, const QByteArray &body,
        const QByteArray &contentType = "application/json");
    // Answers with a redirect (301, 302, 303, 307 or 308) to `location`.
    static void redirect(QHttpServerResponder &responder, int status, const QUrl &location);

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    quint16 m_port = 0;
    QList<RecordedRequest> m_requests;
    std::map<std::pair<QByteArray, QString>, Handler> m_routes;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_held;
    QList<QPointer<QTcpSocket>> m_heldSockets;
};
