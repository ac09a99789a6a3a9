// Any web page can open a URL of the sign-in callback scheme: deciding whether it is ours and what it is for must
// take anything.

#include "account/AuthManager.h"
#include "core/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// A bundle whose property list names the redirect address, as an installed Pemo has.
void installBundle()
{
    static QTemporaryDir bundle;
    QDir().mkpath(bundle.filePath(QStringLiteral("share/pemo")));
    QFile plist(bundle.filePath(QStringLiteral("share/pemo/Info.plist")));
    if (plist.open(QIODevice::WriteOnly)) {
        plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>SupabaseAuthRedirectURL</key><string>pemo://auth-callback</string></dict></plist>\n");
    }
    BundleInfo::setMain(std::make_shared<BundleInfo>(bundle.path()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool installed = (installBundle(), true);
    (void)installed;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QUrl &url :
        { QUrl(text), QUrl(text, QUrl::StrictMode), QUrl(QStringLiteral("pemo://auth-callback?") + text) }) {
        if (AuthManager::isAuthRedirectURL(url) && url.scheme() != QLatin1String("pemo")) {
            __builtin_trap();
        }
        if (const auto type = AuthManager::authCallbackType(url); type && type->isEmpty()) {
            __builtin_trap();
        }
    }
    return 0;
}
