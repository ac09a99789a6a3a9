/*
 * Finds the running bundle's directory and builds fixed paths inside it, plus its Info.plist read
 * as a map. main() creates the shared instance on first call under a mutex that setMain() also
 * takes. infoDictionary() parses the file once per object and leaves the map empty on any failure.
 */
#include "core/BundleInfo.h"

#include "core/Log.h"
#include "core/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::mutex &mainMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const BundleInfo> &mainInstance()
{
    static std::shared_ptr<const BundleInfo> instance;
    return instance;
}

} // namespace

BundleInfo::BundleInfo(QString bundlePath)
    : m_bundlePath(std::move(bundlePath))
{
}

const BundleInfo &BundleInfo::main()
{
    std::lock_guard lock(mainMutex());
    auto &instance = mainInstance();
    if (!instance) {
        // Built only when setMain() has installed nothing; the /proc link is resolved to the real
        // executable path.
        const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        instance = std::make_shared<BundleInfo>(bundlePathForExecutable(executable));
    }
    return *instance;
}

std::shared_ptr<const BundleInfo> BundleInfo::setMain(std::shared_ptr<const BundleInfo> bundle)
{
    std::lock_guard lock(mainMutex());
    // Returns the previous bundle so a test can put it back afterwards.
    return std::exchange(mainInstance(), std::move(bundle));
}

QString BundleInfo::bundlePathForExecutable(const QString &executablePath)
{
    QString directory = QFileInfo(executablePath).absolutePath();
    // Example: "/opt/Pemo/bin/pemo" has directory "/opt/Pemo/bin", whose name is "bin", so it
    // climbs one level to "/opt/Pemo"; any other directory is kept as it is.
    if (QFileInfo(directory).fileName() == QLatin1String("bin")) {
        directory = QFileInfo(directory).absolutePath();
    }
    return QDir::cleanPath(directory);
}

QString BundleInfo::executablePath() const
{
    return m_bundlePath + QStringLiteral("/bin/pemo");
}

QString BundleInfo::infoPlistPath() const
{
    return m_bundlePath + QStringLiteral("/share/pemo/Info.plist");
}

QString BundleInfo::assetsPath() const
{
    return m_bundlePath + QStringLiteral("/share/pemo/assets");
}

QString BundleInfo::developmentBuildMarkerPath() const
{
    return m_bundlePath + QStringLiteral("/share/pemo/development-build");
}

bool BundleInfo::isDevelopmentBuild() const
{
    return QFileInfo::exists(developmentBuildMarkerPath());
}

const QVariantMap &BundleInfo::infoDictionary() const
{
    // An early return still marks the flag as done, so a missing or bad file is never retried and
    // m_info stays empty.
    std::call_once(m_loaded, [this] {
        if (!QFile::exists(infoPlistPath())) {
            Log::warning(QStringLiteral("⚠️ Pemo: no Info.plist in the bundle at %1").arg(m_bundlePath));
            return;
        }
        QString error;
        const auto value = PropertyList::parseFile(infoPlistPath(), &error);
        if (!value || value->typeId() != QMetaType::QVariantMap) {
            Log::warning(QStringLiteral("⚠️ Pemo: Info.plist is unreadable: %1").arg(error));
            return;
        }
        m_info = value->toMap();
    });
    return m_info;
}

QVariant BundleInfo::objectForInfoDictionaryKey(const QString &key) const
{
    return infoDictionary().value(key);
}
