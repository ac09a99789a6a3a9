#include "platform/SingleInstance.h"

#include <QRegularExpression>

QList<QUrl> SingleInstance::urlArguments(const QStringList &arguments)
{
    // A scheme followed by ':' ("pemo://auth-callback?..."); a bare path or an option is not a URL here.
    static const QRegularExpression schemePrefix(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QList<QUrl> urls;
    for (const QString &argument : arguments) {
        if (!schemePrefix.match(argument).hasMatch()) {
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            urls.append(url);
        }
    }
    return urls;
}
