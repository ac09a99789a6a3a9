#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// What was at the settings file's place when Pemo looked before a write: nothing, a file and its bytes (when it could
// read them), or something else (a folder). Whether it is still the same thing is asked again right before the new
// file takes the place, so that an edit saved meanwhile is not replaced unread.
class SettingsFileSnapshot
{
public:
    static SettingsFileSnapshot of(const QString &path);

    const QString &path() const { return m_path; }
    bool exists() const { return m_exists; }
    bool isFile() const { return m_isFile; }
    bool isReadable() const { return m_readable; }
    const QByteArray &bytes() const { return m_bytes; }

    // Whether the place holds what it held: the same thing (device and inode), and for a file the same bytes.
    bool isUnchanged() const;

private:
    QString m_path;
    bool m_exists = false;
    bool m_isFile = false;
    bool m_readable = false;
    QByteArray m_bytes;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
