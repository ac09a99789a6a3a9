#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

// The application bundle: a directory Pemo/ holding bin/pemo, share/pemo/Info.plist and share/pemo/assets/.
// The running bundle is found from /proc/self/exe. The property list is read once, on first use; a missing or
// unreadable file reads as an empty dictionary.
class BundleInfo
{
public:
    explicit BundleInfo(QString bundlePath);

    // The bundle of the running process; tests install one of their own with setMain().
    static const BundleInfo &main();
    static std::shared_ptr<const BundleInfo> setMain(std::shared_ptr<const BundleInfo> bundle);

    // The bundle directory for an executable path ("<bundle>/bin/pemo" gives "<bundle>").
    static QString bundlePathForExecutable(const QString &executablePath);

    QString bundlePath() const { return m_bundlePath; }
    QString executablePath() const;
    QString infoPlistPath() const;
    QString assetsPath() const;
    // Written by the build into its own bundle and never installed.
    QString developmentBuildMarkerPath() const;
    bool isDevelopmentBuild() const;

    const QVariantMap &infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString &key) const;

private:
    QString m_bundlePath;
    mutable std::once_flag m_loaded;
    mutable QVariantMap m_info;
};
