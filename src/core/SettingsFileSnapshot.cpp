/*
 * Records what lstat reports at a path, and for a regular file its bytes. isUnchanged() takes a
 * fresh snapshot and compares it with this one field by field.
 */
#include "core/SettingsFileSnapshot.h"

#include <QFile>

#include <sys/stat.h>

SettingsFileSnapshot SettingsFileSnapshot::of(const QString &path)
{
    SettingsFileSnapshot snapshot;
    snapshot.m_path = path;
    struct stat status {
    };
    // lstat does not follow a link, so a symbolic link has its own inode and is not a file here.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return snapshot;
    }
    snapshot.m_exists = true;
    snapshot.m_device = status.st_dev;
    snapshot.m_inode = status.st_ino;
    snapshot.m_isFile = S_ISREG(status.st_mode);
    if (!snapshot.m_isFile) {
        return snapshot;
    }
    QFile file(path);
    snapshot.m_readable = file.open(QIODevice::ReadOnly);
    if (snapshot.m_readable) {
        snapshot.m_bytes = file.readAll();
    }
    return snapshot;
}

bool SettingsFileSnapshot::isUnchanged() const
{
    // A file that could not be read compares by readability only: both byte arrays stay empty.
    const SettingsFileSnapshot now = of(m_path);
    return now.m_exists == m_exists && now.m_device == m_device && now.m_inode == m_inode && now.m_isFile == m_isFile
        && now.m_readable == m_readable && now.m_bytes == m_bytes;
}
