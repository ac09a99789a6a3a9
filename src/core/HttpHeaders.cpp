/*
 * Strips CR, LF and NUL from header names and values before setting them raw on a request.
 */
#include "core/HttpHeaders.h"

#include <QNetworkRequest>

QString HttpHeaderValues::sanitized(const QString &value)
{
    QString clean = value;
    // Example: "a\r\nX: b" becomes "aX: b".
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(u'\0'));
    return clean;
}

void HttpHeaderValues::apply(const HttpHeaders &headers, QNetworkRequest &request)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        request.setRawHeader(sanitized(it.key()).toUtf8(), sanitized(it.value()).toUtf8());
    }
}
