/*
 * Builds the new settings file under a temporary name beside the target, then moves it into place.
 * The usual order is write(), optionally keepAside(), then replace(). m_aside records the kept
 * copy so that a failed replace() can give it back through putBack(). The static helpers probe a
 * folder to classify why writes there fail.
 */
#include "core/SettingsFileReplacement.h"

#include "core/Log.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString describedErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SettingsFileReplacement::SettingsFileReplacement(QString target)
    : m_target(std::move(target))
{
    const QFileInfo info(m_target);
    // The temporary name sits in the target's folder so the final rename stays within one file
    // system.
    m_file.setFileTemplate(
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".write-XXXXXX"));
}

std::optional<QString> SettingsFileReplacement::write(const QVariantMap &values)
{
    // Opening creates the unique name; closing lets QSettings write under it.
    if (!m_file.open()) {
        return m_file.errorString();
    }
    m_file.close();
    {
        // The scope ends the QSettings object before the file is read back.
        QSettings settings(m_file.fileName(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return QStringLiteral("the new file could not be written");
        }
    }
    // Read back what reached the disk (by name: QSettings replaced the file the temporary one opened): that is what
    // the next write compares the file with.
    QFile written(m_file.fileName());
    if (!written.open(QIODevice::ReadOnly)) {
        return written.errorString();
    }
    m_bytes = written.readAll();
    // An empty file for some values, or bytes for no values, counts as a failed write.
    if (m_bytes.isEmpty() != values.isEmpty()) {
        return QStringLiteral("the new file came out empty");
    }
    // Owner read and write only.
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return std::nullopt;
}

std::optional<QString> SettingsFileReplacement::keepAside(const QString &kind, bool isFile)
{
    // The time part is UTC, as yyyyMMdd-HHmmss.
    const QString stem
        = m_target + u'.' + kind + u'-' + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(m_target);
    // A hard link leaves the old file at the target, so the place is never empty; any link error
    // other than a taken name switches to moving, for this name and the rest.
    bool canLink = isFile;
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? stem : stem + u'-' + QString::number(n);
        const QByteArray to = QFile::encodeName(name);
        if (canLink) {
            if (::link(from.constData(), to.constData()) == 0) {
                m_aside = Aside { name, false };
                return std::nullopt;
            }
            if (errno == EEXIST) {
                continue;
            }
            canLink = false;
        }
        // RENAME_NOREPLACE refuses with EEXIST instead of overwriting an earlier copy, which sends
        // the loop on to the next name.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            m_aside = Aside { name, true };
            return std::nullopt;
        }
        int failure = errno;
        if (failure == EEXIST) {
            continue;
        }
        // EINVAL or ENOSYS: the flag or the call is not supported here.
        if (failure == EINVAL || failure == ENOSYS) {
            // A file system that cannot refuse to replace: the name is checked first.
            struct stat existing {
            };
            // lstat also sees a dangling link under that name, which counts as taken.
            if (::lstat(to.constData(), &existing) == 0) {
                continue;
            }
            if (std::rename(from.constData(), to.constData()) == 0) {
                m_aside = Aside { name, true };
                return std::nullopt;
            }
            failure = errno;
        }
        return describedErrno(failure);
    }
    // Reached after names through "-1000" were all taken.
    return QStringLiteral("too many copies kept aside this second");
}

QString SettingsFileReplacement::keptAsidePath() const
{
    return m_aside ? m_aside->path : QString();
}

std::optional<QString> SettingsFileReplacement::replace()
{
    // The rename replaces the target in one step; on failure the kept copy goes back first.
    if (std::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_target).constData()) != 0) {
        const int error = errno;
        putBack();
        return describedErrno(error);
    }
    // The file now lives at the target; auto-removal is turned off so the destructor does not act
    // on the temporary name.
    m_file.setAutoRemove(false);
    return std::nullopt;
}

void SettingsFileReplacement::putBack()
{
    if (!m_aside) {
        return;
    }
    // Clearing m_aside makes a second putBack() do nothing.
    const Aside aside = *std::exchange(m_aside, std::nullopt);
    const QByteArray name = QFile::encodeName(aside.path);
    // A linked copy never left: the target still holds the old file, so only the extra name goes.
    if (!aside.moved) {
        ::unlink(name.constData());
        return;
    }
    // RENAME_NOREPLACE leaves alone whatever now stands at the target; the copy then stays under
    // its own name.
    if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, QFile::encodeName(m_target).constData(), RENAME_NOREPLACE)
        != 0) {
        Log::warning(QStringLiteral("⚠️ UserDefaults: could not put %1 back in its place (%2); it stays as %3")
                         .arg(m_target, describedErrno(errno), aside.path));
    }
}

bool SettingsFileReplacement::folderRefusesWrites(const QString &folder)
{
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
        return false;
    }
    // Other failures, such as a missing folder, do not count as refusal.
    return errno == EROFS || errno == EACCES || errno == EPERM;
}

SettingsFileReplacement::Problem SettingsFileReplacement::problemWriting(const QString &folder, qint64 bytes)
{
    if (folderRefusesWrites(folder)) {
        return Problem::noPermission;
    }
    const auto problemOf = [](int error) {
        switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return Problem::diskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return Problem::noPermission;
        default:
            return Problem::other;
        }
    };
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.Pemo.conf.probe-XXXXXX"));
    const int probe = ::mkstemp(name.data());
    if (probe < 0) {
        return problemOf(errno);
    }
    // As much as a settings file takes, at least a block: where that does not fit, there is no room for one.
    const QByteArray block(std::max<qint64>(bytes, 4096), '\n');
    const ssize_t written = ::write(probe, block.constData(), size_t(block.size()));
    // A short write counts as a full disk.
    const int error = written == block.size() ? 0 : (written < 0 ? errno : ENOSPC);
    ::close(probe);
    ::unlink(name.constData());
    // A probe that fits leaves no reason the system can tell.
    return error == 0 ? Problem::other : problemOf(error);
}
