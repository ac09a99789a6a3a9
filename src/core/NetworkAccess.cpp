#include "core/NetworkAccess.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>

QNetworkAccessManager &NetworkAccess::shared()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

bool NetworkAccess::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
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
