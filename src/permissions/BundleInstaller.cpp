#include "permissions/BundleInstaller.h"

#include "core/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

const QString kMarker = QStringLiteral("development-build");

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

BundleInstaller::BundleInstaller(FileCopier copier)
    : m_copier(copier ? std::move(copier) : FileCopier(&BundleInstaller::copyFile))
{
}

bool BundleInstaller::copyFile(const QString &from, const QString &to)
{
    // QFile::copy keeps the permission bits, so the executable stays executable.
    return QFile::copy(from, to);
}

bool BundleInstaller::copyTree(const QString &from, const QString &to) const
{
    if (!QDir().mkpath(to)) {
        return false;
    }
    QDirIterator it(
        from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(from).relativeFilePath(path);
        const QString target = to + QLatin1Char('/') + relative;
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(target)) {
                return false;
            }
        } else if (relative != kMarker) {
            if (!m_copier(path, target)) {
                Log::warning(QStringLiteral("📦 AppInstallLocationManager: could not copy %1").arg(relative));
                return false;
            }
        }
    }
    return true;
}

bool BundleInstaller::install(const QString &sourceBundle, const QString &destinationFolder, const QString &name) const
{
    const QString destination = destinationFolder + QLatin1Char('/') + name;
    const QString executable = sourceBundle + QStringLiteral("/bin/pemo");
    if (!QFileInfo(executable).isFile()) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: the running bundle has no executable"));
        return false;
    }

    // The staging folder lives beside the destination so the final rename stays on one file system. It is
    // removed on every way out, holding either the partial copy or, after a swap, the replaced one.
    QTemporaryDir staging(destinationFolder + QStringLiteral("/.") + name + QStringLiteral(".partial-XXXXXX"));
    if (!staging.isValid()) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: cannot stage in %1").arg(destinationFolder));
        return false;
    }
    const QString stagedBundle = staging.path() + QStringLiteral("/bundle");
    if (!QDir().mkpath(stagedBundle + QStringLiteral("/bin"))
        || !m_copier(executable, stagedBundle + QStringLiteral("/bin/pemo"))
        || !copyTree(sourceBundle + QStringLiteral("/share/pemo"), stagedBundle + QStringLiteral("/share/pemo"))) {
        return false;
    }

    const QByteArray staged = QFile::encodeName(stagedBundle);
    const QByteArray target = QFile::encodeName(destination);
    const QFileInfo existing(destination);
    if (!existing.exists() && !existing.isSymLink()) {
        if (std::rename(staged.constData(), target.constData()) != 0) {
            Log::warning(QStringLiteral("📦 AppInstallLocationManager: rename failed: %1").arg(errnoText()));
            return false;
        }
        return true;
    }
    // Swap the new copy with the old one in one step; the old one ends up in the staging folder.
    if (renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: replacing the copy failed: %1").arg(errnoText()));
        return false;
    }
    // File systems without an exchanging rename: move the old copy aside, put the new one in, and put the old
    // one back if that fails.
    const QByteArray aside = QFile::encodeName(staging.path() + QStringLiteral("/previous"));
    if (std::rename(target.constData(), aside.constData()) != 0) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: cannot move the old copy: %1").arg(errnoText()));
        return false;
    }
    if (std::rename(staged.constData(), target.constData()) != 0) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: rename failed: %1").arg(errnoText()));
        std::rename(aside.constData(), target.constData());
        return false;
    }
    return true;
}
