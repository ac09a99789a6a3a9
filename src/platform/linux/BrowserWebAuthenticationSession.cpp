#include "platform/linux/BrowserWebAuthenticationSession.h"

#include <QDesktopServices>

bool BrowserWebAuthenticationSession::start(const QUrl &url)
{
    // Only a web page goes to the browser's handler: any other scheme could start some other program.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
