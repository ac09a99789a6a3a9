/*
 * Holds the process's network helpers: one lazily built access manager, per-request origin
 * pinning, a size cap on replies, checks on service URLs and a background load of TLS settings.
 * The manager and the TLS future are created by their first call and handed back unchanged
 * afterwards.
 */
#include "core/NetworkAccess.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

QNetworkAccessManager &NetworkAccess::shared()
{
    static QNetworkAccessManager *manager = [] {
        // Parented to the application object, so it is deleted along with it.
        auto *created = new QNetworkAccessManager(QCoreApplication::instance());
        // Whatever request forgets to say so: nearly everything this process sends carries a token or user data.
        created->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        return created;
    }();
    return *manager;
}

void NetworkAccess::keepWithinOrigin(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

bool NetworkAccess::wasRedirectRefused(const QNetworkReply &reply)
{
    return reply.error() == QNetworkReply::InsecureRedirectError;
}

std::shared_ptr<const bool> NetworkAccess::abortWhenLargerThan(QNetworkReply &reply, qint64 limit)
{
    auto exceeded = std::make_shared<bool>(false);
    QObject::connect(
        &reply, &QNetworkReply::downloadProgress, &reply, [&reply, limit, exceeded](qint64 received, qint64 total) {
            // A total of -1 (length unknown) never passes the check, so only the received count
            // can trip it then; the flag stops a second abort.
            if (!*exceeded && (received > limit || total > limit)) {
                *exceeded = true;
                reply.abort();
            }
        });
    return exceeded;
}

QString NetworkAccess::refusedRedirectText()
{
    return QStringLiteral("The server redirected the request to another address; it was not followed, because the "
                          "request carries credentials or your data.");
}

bool NetworkAccess::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // A host that is not an IP address parses to a null address, so names other than localhost are
    // refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool NetworkAccess::isAllowedServiceUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        return true;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
        return isLoopbackHost(url.host());
    }
    return false;
}

QFuture<void> NetworkAccess::prepareTransportSecurity()
{
    // The global pool is waited for when the application ends, so the loading never outlives it.
    static const QFuture<void> prepared = QtConcurrent::run([] { (void)QSslConfiguration::defaultConfiguration(); });
    return prepared;
}
