#pragma once

#include <QMap>
#include <QString>

class QNetworkRequest;

// Request headers by exact (case-sensitive) name.
using HttpHeaders = QMap<QString, QString>;

namespace HttpHeaderValues {

// Header names and values never carry CR, LF or NUL: a value from configuration or a server cannot smuggle in
// another header.
QString sanitized(const QString &value);

// Sets every header on the request, sanitised.
void apply(const HttpHeaders &headers, QNetworkRequest &request);

} // namespace HttpHeaderValues
