/*
 * Builds the description of the application shown in the panel, with a display name, a bundle file
 * URL and a 48-point icon, each taken from the bundle with fallbacks.
 */
#include "permissions/PemoPermissionHostApp.h"

#include "core/BundleInfo.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

namespace {

QString stringValue(const BundleInfo &bundle, const QString &key)
{
    const QVariant value = bundle.objectForInfoDictionaryKey(key);
    // Anything other than a string counts as missing. The null result makes the caller try its
    // next name source.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QIcon bundleIcon(const BundleInfo &bundle)
{
    // Icons in the bundle's assets are tried first, SVG before PNG.
    for (const QString &name : { QStringLiteral("AppIcon.svg"), QStringLiteral("AppIcon.png") }) {
        const QString path = bundle.assetsPath() + QLatin1Char('/') + name;
        if (QFileInfo::exists(path)) {
            return QIcon(path);
        }
    }
    // Then the themed app icon, the window icon and a generic executable icon, in that order.
    QIcon icon = QIcon::fromTheme(QStringLiteral("com.tandrel.pemo"));
    if (icon.isNull()) {
        icon = QApplication::windowIcon();
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    }
    return icon;
}

} // namespace

PemoPermissionHostApp PemoPermissionHostApp::fromBundle(const BundleInfo &bundle)
{
    PemoPermissionHostApp app;
    app.displayName = stringValue(bundle, QStringLiteral("CFBundleDisplayName"));
    if (app.displayName.isNull()) {
        app.displayName = stringValue(bundle, QStringLiteral("CFBundleName"));
    }
    if (app.displayName.isNull()) {
        app.displayName = QFileInfo(bundle.bundlePath()).completeBaseName();
    }
    app.bundleURL = QUrl::fromLocalFile(bundle.bundlePath());
    const QIcon icon = bundleIcon(bundle);
    // With no icon at all, a transparent 48 x 48 pixmap is used instead.
    app.icon = icon.isNull() ? QPixmap(48, 48) : icon.pixmap(48, 48);
    if (icon.isNull()) {
        app.icon.fill(Qt::transparent);
    }
    return app;
}
