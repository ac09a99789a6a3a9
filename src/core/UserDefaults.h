#pragma once

#include "core/Scheduler.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

// The user's settings: one INI file (~/.config/tandrel/Pemo.conf, readable by the user alone) with a
// registration domain of defaults that are answered for absent keys but never written. Keys are used as
// given: characters that QSettings would take as group separators ("/" and "\") are escaped, so keys made
// from e-mail addresses are safe. Thread-safe; valueChanged is emitted on the writing thread.
//
// The values live in memory; a change reaches the file on the next turn of the event loop (or at sync()), written
// whole to a new file that then replaces the old one, so a failed write never leaves half a file. A write that
// fails keeps the values in memory and reports it (writeFailingChanged); the next write tries again. A file that
// does not read as settings (damaged before Pemo started, or changed by another program since it was last written
// here) or cannot be read at all is kept aside as "<file>.damaged-<time>" before the values held here are written;
// of a damaged file, every value that still reads is used.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    // `filePath` empty means the standard location.
    // What is wrong with the file, for the user: nothing; writes failing (the values are kept in memory and written
    // when it works again); a damaged or unreadable file was kept aside this run and the settings in use written; or
    // the file cannot be read and cannot be moved aside, so nothing can be saved.
    enum class Trouble { none, writeFailing, damagedFileKeptAside, fileUnreadable };

    explicit UserDefaults(const QString &filePath = QString(), QObject *parent = nullptr);
    // Writes what is not on disk yet (unless closed) and logs what could not be.
    ~UserDefaults() override;

    static QString standardFilePath();

    // The process-wide instance (created on first use at the standard location). Tests install their own.
    static UserDefaults &standard();
    static std::shared_ptr<UserDefaults> setStandard(std::shared_ptr<UserDefaults> defaults);

    void registerDefaults(const QVariantMap &defaults);

    // Stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString &key) const;
    bool contains(const QString &key) const;

    std::optional<QString> string(const QString &key) const;
    bool boolean(const QString &key) const; // false when absent or not a Boolean
    qint64 integer(const QString &key) const; // 0 when absent or not a number
    double doubleValue(const QString &key) const; // 0 when absent or not a number
    std::optional<QByteArray> data(const QString &key) const;
    // The data value under `key` parsed as JSON; none when absent or not valid JSON.
    std::optional<QJsonDocument> jsonData(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void setString(const QString &key, const QString &value) { setValue(key, value); }
    void setBoolean(const QString &key, bool value) { setValue(key, value); }
    void setData(const QString &key, const QByteArray &value) { setValue(key, value); }
    void setJsonData(const QString &key, const QJsonDocument &document);
    void remove(const QString &key);

    // Writes pending changes to disk now; call after writes that must survive a crash. True when every value
    // held here is on disk.
    bool sync();
    // Whether the last write failed (values are held in memory until a write succeeds).
    bool isWriteFailing() const;
    // For the log: the keys changed since the last successful write, an account's e-mail left out.
    QStringList unsavedKeys() const;
    // While writes fail, tries again every `interval` (a full disk may get space back).
    void retryFailedWrites(Scheduler &scheduler, Scheduler::Duration interval);
    // The last write, at the end of the process while Qt is still whole: writes what is pending, stops the retries
    // and leaves nothing for the destructor to write (the process-wide instance is destroyed at exit, after Qt's own
    // statics). False when something could not be written.
    bool close();

    Trouble trouble() const;
    // Where a damaged file was kept aside this run; empty when none was.
    QString keptAsidePath() const;

    QString filePath() const;

    static QString escapedKey(const QString &key);
    static QString unescapedKey(const QString &stored);

Q_SIGNALS:
    void valueChanged(const QString &key);
    void writeFailingChanged(bool failing);
    void troubleChanged();

private:
    void changed(const QString &key);
    void writeOnNextTurn();
    // With m_mutex held: the write itself. Returns the failure to log, none on success.
    std::optional<QString> write();
    // With m_mutex held: whether the file on disk still reads as what was last written (or read) there.
    bool fileIsAsLastWritten() const;
    void setWriteFailing(bool failing);
    // With m_mutex held.
    Trouble troubleLocked() const;
    // With m_mutex held: moves whatever is at the file's path aside. Returns where, none when it could not.
    std::optional<QString> keepAside(QString *error);

    mutable std::recursive_mutex m_mutex;
    QString m_path;
    // Stored (escaped) key to value: what Pemo holds.
    QVariantMap m_values;
    // The file's bytes as last read or written, and whether it existed then.
    QByteArray m_fileBytes;
    bool m_fileExisted = false;
    QSet<QString> m_unsaved;
    bool m_writeQueued = false;
    bool m_writeFailing = false;
    QVariantMap m_registered;
    // The file found at start did not read (wholly) as settings: it goes aside before the first write.
    bool m_damagedAtStart = false;
    QString m_keptAside;
    bool m_closed = false;
    QPointer<Scheduler> m_retryScheduler;
    Scheduler::Duration m_retryInterval {};
    ScheduledTimer m_retry;
};
