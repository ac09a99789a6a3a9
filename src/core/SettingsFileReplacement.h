#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <QVariantMap>

#include <optional>

// A new settings file and its taking the old one's place. The new file is written whole, readable by the user alone,
// under a temporary name beside the file it replaces; only then may what is there be kept aside under a name of its
// own, and the new file takes the place in one rename. A reader never finds half a file, nor (for a file kept aside,
// which gets a second name) an empty place. Dropped before it took the place, the new file is removed.
class SettingsFileReplacement
{
public:
    // Why writes in a folder fail, as far as the system tells.
    enum class Problem { other, diskFull, noPermission };

    // `target`: the file to replace (a symbolic link's target, never the link).
    explicit SettingsFileReplacement(QString target);

    // Writes `values` (stored keys to values) to the new file; the error, none on success.
    std::optional<QString> write(const QVariantMap &values);
    // What reached the disk.
    const QByteArray &bytes() const { return m_bytes; }

    // Gives what is at the target a name of its own beside it, "<name>.<kind>-<time>", never the name of an earlier
    // copy (two in one second get "-2", "-3"...). A file gets a second name; what is not a file, or lives where files
    // have one name only, is moved. The error, none on success.
    std::optional<QString> keepAside(const QString &kind, bool isFile);
    // Where keepAside() put it.
    QString keptAsidePath() const;

    // The new file takes the target's place; when that fails, what was kept aside is given back. The error, none on
    // success.
    std::optional<QString> replace();

    // The folder refuses new names (read-only, or not the user's).
    static bool folderRefusesWrites(const QString &folder);
    // Why `folder` does not take a file of `bytes` bytes.
    static Problem problemWriting(const QString &folder, qint64 bytes);

private:
    struct Aside {
        QString path;
        bool moved = false;
    };
    void putBack();

    QString m_target;
    QTemporaryFile m_file;
    QByteArray m_bytes;
    std::optional<Aside> m_aside;
};
