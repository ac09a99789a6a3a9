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

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SettingsFileSnapshot;

// The user's settings: one INI file (~/.config/tandrel/Pemo.conf, readable by the user alone) with a
// registration domain of defaults that are answered for absent keys but never written. Keys are used as
// given: characters that QSettings would take as group separators ("/" and "\") are escaped, so keys made
// from e-mail addresses are safe. Thread-safe; valueChanged is emitted on the writing thread.
//
// The values live in memory; a change reaches the file on the next turn of the event loop (or at sync()), written
// whole to a new file that then replaces the old one, so a failed write never leaves half a file. A write that
// fails keeps the values in memory and reports it (writeFailingChanged); the next write tries again.
//
// What is found at the file's place before a write decides what the write does:
// - what was last read or written there, or nothing: the values held here are written;
// - a file that reads as settings but is not what was written (an edit by hand): its values are taken in, except
//   where Pemo changed a value it has not written yet, and the result is written;
// - anything else (a file that does not read as settings, a folder, a file that cannot be read): it is damage, kept
//   aside under a name of its own once the new file is complete, and the new file put in its place. Until that
//   works the damaged file stays where it is, so the next start reads what it can of it.
// Right before the new file takes the place, the place is looked at again: an edit saved meanwhile is taken in and
// the new file made anew. A file that reads as settings (SettingsFileReading says which do) is read the same at start
// and while Pemo runs; where it holds comments, which the new file cannot keep, it is kept aside as it was. Of a
// damaged file, every Pemo key that still reads is used, in whatever section it stands. A settings file that is a
// symbolic link is read and written through the link, the new file made beside the link's target; a link whose target
// is missing is left alone and nothing is written until the target is back, when the file's values are taken in as
// an edit's.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    // `filePath` empty means the standard location.
    // What is wrong with the file, for the user: nothing; writes failing (the values are kept in memory and written
    // when it works again; writeProblem() says why); a damaged or unreadable file, or a folder or other thing that is
    // not a file, was kept aside this run and the settings in use written; a file edited with comments was kept
    // aside as it was and its settings written; the file does not read as settings and cannot be moved aside, so
    // nothing can be saved; or the file is a link whose target is missing, so nothing is read or written there.
    enum class Trouble {
        none,
        writeFailing,
        damagedFileKeptAside,
        notAFileKeptAside,
        editedFileKeptAside,
        damagedFileNotReplaced,
        linkTargetMissing
    };
    // Why the last write failed, as far as the system told: no room on the disk (or the file size limit), no
    // permission to write the file's folder, or something else.
    enum class WriteProblem { other, diskFull, noPermission };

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
    // A value Pemo made up itself where the key had none (an identifier created on first use): held and written like
    // any other, but where the file turns out to hold a value for the key (a file read late), the file's wins.
    void setGeneratedValue(const QString &key, const QVariant &value);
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
    // For the log: the keys whose values no write holds yet (changed since the last successful write, or read from a
    // damaged file that has not been replaced), an account's e-mail left out.
    QStringList unsavedKeys() const;
    // While writes fail, tries again every `interval` (a full disk may get space back).
    void retryFailedWrites(Scheduler &scheduler, Scheduler::Duration interval);
    // The last write, at the end of the process while Qt is still whole: writes what is pending, stops the retries
    // and leaves nothing for the destructor to write (the process-wide instance is destroyed at exit, after Qt's own
    // statics). False when something could not be written.
    bool close();

    Trouble trouble() const;
    WriteProblem writeProblem() const;
    // Where a damaged or edited file was kept aside this run; empty when none was.
    QString keptAsidePath() const;

    QString filePath() const;
    // The folder the file is written in (a symbolic link's target's), as of the last write.
    QString folderPath() const;
    // Where the settings file's symbolic link points (resolved to the end); empty when the file is no link.
    QString linkTargetPath() const;

    // Called between the new file's writing and its taking the place, as another program's edit could come then.
    void setBeforeReplacing(std::function<void()> hook);

    // Whether `key` is one of the keys Pemo keeps (the file's keys, unescaped). A file holding none is not Pemo's.
    static bool isPemoKey(const QString &key);

    static QString escapedKey(const QString &key);
    static QString unescapedKey(const QString &stored);

Q_SIGNALS:
    void valueChanged(const QString &key);
    void writeFailingChanged(bool failing);
    void troubleChanged();

private:
    // Why the last write failed.
    enum class Failure { none, cannotWrite, cannotMoveAside, linkTargetMissing };
    // What goes aside before the new file takes the place, or went there.
    enum class KeptAside { none, damagedFile, notAFile, editedFile };
    void setValue(const QString &key, const QVariant &value, bool generated);
    void changed(const QString &key);
    void writeOnNextTurn();
    // With m_mutex held: the write itself. Returns the failure to log, none on success; `edited` receives the keys
    // whose values were taken in from an edit of the file.
    std::optional<QString> write(QStringList *edited);
    // With m_mutex held, the write's first step: takes in an edit found at the file's place and says what goes aside
    // when the new file takes it; none when there is no room to read the file.
    std::optional<KeptAside> takeInWhatIsThere(const SettingsFileSnapshot &found, QStringList *edited);
    // With m_mutex held: records why the write failed and returns `why`.
    std::optional<QString> failed(Failure failure, const QString &why);
    void setWriteFailing(bool failing);
    // With m_mutex held.
    Trouble troubleLocked() const;

    mutable std::recursive_mutex m_mutex;
    QString m_path;
    // Stored (escaped) key to value: what Pemo holds.
    QVariantMap m_values;
    // The file's bytes as last read or written, and whether it existed then.
    QByteArray m_fileBytes;
    bool m_fileExisted = false;
    // The values the file held when it was read, as QSettings reads them; none once Pemo wrote it (its bytes say).
    std::optional<QVariantMap> m_fileValues;
    // Keys Pemo changed since the last successful write: these keep Pemo's value when the file was edited meanwhile.
    QSet<QString> m_unsaved;
    // Those of them whose value Pemo made up.
    QSet<QString> m_generated;
    // Keys read from a damaged file that no write holds yet.
    QSet<QString> m_readNotWritten;
    bool m_writeQueued = false;
    bool m_writeFailing = false;
    Failure m_failure = Failure::none;
    WriteProblem m_writeProblem = WriteProblem::other;
    QString m_folder;
    QVariantMap m_registered;
    // What is at the file's place does not read as settings: it goes aside at the next write that can put a new file
    // in its place.
    bool m_damaged = false;
    QString m_keptAside;
    KeptAside m_keptAsideKind = KeptAside::none;
    std::function<void()> m_beforeReplacing;
    QString m_linkTarget;
    bool m_closed = false;
    QPointer<Scheduler> m_retryScheduler;
    Scheduler::Duration m_retryInterval {};
    ScheduledTimer m_retry;
};
