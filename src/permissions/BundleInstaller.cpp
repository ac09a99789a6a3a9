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
#include <unistd.h>

namespace {

const QString kMarker = QStringLiteral("development-build");

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The names directly inside `path`, hidden ones included.
QStringList entriesOf(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

// A symbolic link is copied as the same link: its target may be a folder, or not exist at all. A relative link
// that leads out of the tree being copied (`root`) would point at nothing in the copy, so the copy is refused.
bool copyLink(const QString &root, const QString &from, const QString &to)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(from).constData(), target.data(), size_t(target.size()));
    if (length < 0 || length >= target.size()) {
        return false;
    }
    target.truncate(length);
    const QString targetPath = QFile::decodeName(target);
    if (QDir::isRelativePath(targetPath)) {
        const QString resolved = QDir::cleanPath(QFileInfo(from).absolutePath() + QLatin1Char('/') + targetPath);
        const QString cleanRoot = QDir::cleanPath(root);
        if (resolved != cleanRoot && !resolved.startsWith(cleanRoot + QLatin1Char('/'))) {
            Log::warning(QStringLiteral("📦 AppInstallLocationManager: the link %1 leads out of the bundle; a copy "
                                        "would not work, so the bundle is not moved")
                             .arg(QDir(root).relativeFilePath(from)));
            return false;
        }
    }
    return ::symlink(target.constData(), QFile::encodeName(to).constData()) == 0;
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
        if (isRealFolder(info)) {
            if (!QDir().mkpath(target)) {
                return false;
            }
        } else if (info.isSymLink()) {
            if (!copyLink(from, path, target)) {
                Log::warning(QStringLiteral("📦 AppInstallLocationManager: could not copy the link %1").arg(relative));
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

bool BundleInstaller::isPemoBundle(const QString &path)
{
    if (!isRealFolder(QFileInfo(path))) {
        return false;
    }
    const QStringList top = entriesOf(path);
    const QStringList bin = entriesOf(path + QStringLiteral("/bin"));
    const QStringList share = entriesOf(path + QStringLiteral("/share"));
    return top.size() == 2 && top.contains(QStringLiteral("bin")) && top.contains(QStringLiteral("share"))
        && isRealFolder(QFileInfo(path + QStringLiteral("/bin"))) && bin == QStringList { QStringLiteral("pemo") }
    && QFileInfo(path + QStringLiteral("/bin/pemo")).isFile()
        && isRealFolder(QFileInfo(path + QStringLiteral("/share"))) && share == QStringList { QStringLiteral("pemo") }
    && isRealFolder(QFileInfo(path + QStringLiteral("/share/pemo")))
        && QFileInfo(path + QStringLiteral("/share/pemo/Info.plist")).isFile();
}

BundleInstaller::Result BundleInstaller::install(
    const QString &sourceBundle, const QString &destinationFolder, const QString &name) const
{
    const QString destination = destinationFolder + QLatin1Char('/') + name;
    const QString executable = sourceBundle + QStringLiteral("/bin/pemo");
    if (!QFileInfo(executable).isFile()) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: the running bundle has no executable"));
        return Result::failed;
    }
    // Whatever else has the name may be the user's own files: it is never replaced.
    const QFileInfo existing(destination);
    if ((existing.exists() || existing.isSymLink()) && !isPemoBundle(destination)) {
        Log::warning(
            QStringLiteral("📦 AppInstallLocationManager: %1 is not a Pemo bundle; it is kept").arg(destination));
        return Result::destinationOccupied;
    }

    // The staging folder lives beside the destination so the final rename stays on one file system. It is
    // removed on every way out, holding either the partial copy or, after a swap, the replaced one.
    QTemporaryDir staging(destinationFolder + QStringLiteral("/.") + name + QStringLiteral(".partial-XXXXXX"));
    if (!staging.isValid()) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: cannot stage in %1").arg(destinationFolder));
        return Result::failed;
    }
    const QString stagedBundle = staging.path() + QStringLiteral("/bundle");
    if (!QDir().mkpath(stagedBundle + QStringLiteral("/bin"))
        || !m_copier(executable, stagedBundle + QStringLiteral("/bin/pemo"))
        || !copyTree(sourceBundle + QStringLiteral("/share/pemo"), stagedBundle + QStringLiteral("/share/pemo"))) {
        return Result::failed;
    }

    const QByteArray staged = QFile::encodeName(stagedBundle);
    const QByteArray target = QFile::encodeName(destination);
    if (!existing.exists() && !existing.isSymLink()) {
        // RENAME_NOREPLACE: something that appeared meanwhile is not overwritten either.
        if (renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0
            && (errno != EINVAL || std::rename(staged.constData(), target.constData()) != 0)) {
            Log::warning(QStringLiteral("📦 AppInstallLocationManager: rename failed: %1").arg(errnoText()));
            return Result::failed;
        }
        return Result::installed;
    }
    // Swap the new copy with the old one in one step; the old one ends up in the staging folder.
    if (renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        return Result::installed;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: replacing the copy failed: %1").arg(errnoText()));
        return Result::failed;
    }
    // File systems without an exchanging rename: move the old copy aside, put the new one in, and put the old
    // one back if that fails.
    const QByteArray aside = QFile::encodeName(staging.path() + QStringLiteral("/previous"));
    if (std::rename(target.constData(), aside.constData()) != 0) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: cannot move the old copy: %1").arg(errnoText()));
        return Result::failed;
    }
    if (std::rename(staged.constData(), target.constData()) != 0) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: rename failed: %1").arg(errnoText()));
        std::rename(aside.constData(), target.constData());
        return Result::failed;
    }
    return Result::installed;
}
