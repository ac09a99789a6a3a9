#pragma once

#include <QPixmap>
#include <QString>
#include <QUrl>

class BundleInfo;

// The application shown in the guidance panel: its name, the bundle that is dragged onto the privacy list and
// its icon at 48 x 48.
struct PemoPermissionHostApp {
    QString displayName;
    QUrl bundleURL;
    QPixmap icon;

    // Name from CFBundleDisplayName, else CFBundleName, else the bundle folder's name without extension.
    static PemoPermissionHostApp fromBundle(const BundleInfo &bundle);
};
