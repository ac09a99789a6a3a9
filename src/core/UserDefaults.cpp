#include "core/UserDefaults.h"

#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QVariantMap valuesOf(const QSettings &settings)
{
    QVariantMap values;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        values.insert(key, settings.value(key));
    }
    return values;
}

// What QSettings made of a file: the values it could read, and whether the whole file read as settings.
struct Decoded {
    QVariantMap values;
    bool parsed = false;
};

Decoded decoded(const QSettings &settings)
{
    // Reading the values first: QSettings parses some lines only when a key is asked for.
    QVariantMap values = valuesOf(settings);
    return { std::move(values), settings.status() == QSettings::NoError };
}

// QSettings keeps what it read of a file name for the life of the process and trusts it while the file's size and
// time stamp look unchanged, so every encoding and decoding here goes through a file of a new name in the same
// (private) folder. None when that file cannot be made (a full disk).
std::optional<Decoded> decodedIni(const QByteArray &bytes, const QString &directory)
{
    QTemporaryFile file(directory + QStringLiteral("/.Pemo.conf.read-XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        return std::nullopt;
    }
    file.close();
    return decoded(QSettings(file.fileName(), QSettings::IniFormat));
}

// The file's lines, each trimmed, a byte-order mark at the start left out.
QList<QByteArray> trimmedLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.first().startsWith("\xEF\xBB\xBF")) {
        lines.first().remove(0, 3);
    }
    for (QByteArray &line : lines) {
        line = line.trimmed();
    }
    return lines;
}

// QSettings reads the general section's header in any case.
bool isGeneralHeader(const QByteArray &line)
{
    return line.toLower() == "[general]";
}

// Nothing but blank lines and the general section's header: a file with no settings in it.
bool holdsNothing(const QByteArray &bytes)
{
    const QList<QByteArray> lines = trimmedLines(bytes);
    return std::all_of(
        lines.cbegin(), lines.cend(), [](const QByteArray &line) { return line.isEmpty() || isGeneralHeader(line); });
}

// Every section header of the file names the general section. (Pemo writes only that one, and escapes "[" in keys,
// so none of its own lines begins with a bracket otherwise.)
bool hasOnlyTheGeneralSection(const QByteArray &bytes)
{
    const QList<QByteArray> lines = trimmedLines(bytes);
    return std::none_of(lines.cbegin(), lines.cend(),
        [](const QByteArray &line) { return line.startsWith('[') && !isGeneralHeader(line); });
}

// A section header that never closes files every later line under a group of its own name; without it, the
// lines after it read as what they were.
QByteArray withoutUnclosedHeaders(const QByteArray &bytes)
{
    QByteArray kept;
    kept.reserve(bytes.size());
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[') && !trimmed.contains(']')) {
            continue;
        }
        kept += line;
        kept += '\n';
    }
    return kept;
}

// Of what a damaged file read as, Pemo's keys wherever they stand: a key under a stray section is the same key at the
// top, unless the top has it too. Other keys stay in the copy kept aside only: written back, a file of them alone
// would not read as Pemo's at the next start.
QVariantMap salvagedValues(const QVariantMap &read)
{
    QVariantMap values;
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (!it.key().contains(u'/') && UserDefaults::isPemoKey(UserDefaults::unescapedKey(it.key()))) {
            values.insert(it.key(), it.value());
        }
    }
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        // Pemo's stored keys never hold a "/": the last part is the key itself.
        const QString stored = it.key().section(u'/', -1);
        if (it.key().contains(u'/') && !values.contains(stored)
            && UserDefaults::isPemoKey(UserDefaults::unescapedKey(stored))) {
            values.insert(stored, it.value());
        }
    }
    return values;
}

// What a file's bytes hold, and whether they read as Pemo's settings (else: the values saved from the damage).
struct Reading {
    QVariantMap values;
    bool isSettings = false;
};

// None when the bytes cannot be decoded for want of room, unless `itself` names the file they were read from this
// moment, which QSettings then reads directly (this process has not read it before).
std::optional<Reading> readingOf(const QByteArray &bytes, const QString &directory, const QString &itself = QString())
{
    if (holdsNothing(bytes)) {
        return Reading { {}, true };
    }
    std::optional<Decoded> read = decodedIni(bytes, directory);
    if (!read && !itself.isEmpty()) {
        read = decoded(QSettings(itself, QSettings::IniFormat));
    }
    if (!read) {
        return std::nullopt;
    }
    const bool topLevelOnly = std::none_of(read->values.keyBegin(), read->values.keyEnd(), [](const QString &key) {
        return key.contains(u'/');
    }) && hasOnlyTheGeneralSection(bytes);
    const bool somePemoKey = std::any_of(read->values.keyBegin(), read->values.keyEnd(),
        [](const QString &key) { return UserDefaults::isPemoKey(UserDefaults::unescapedKey(key)); });
    if (read->parsed && topLevelOnly && somePemoKey) {
        return Reading { std::move(read->values), true };
    }
    if (!read->parsed) {
        if (const std::optional<Decoded> repaired = decodedIni(withoutUnclosedHeaders(bytes), directory)) {
            read = repaired;
        }
    }
    return Reading { salvagedValues(read->values), false };
}

// The file a path names, following symbolic links to the end; none when a link's target is missing, is no file (a
// link to the user's folder is never moved aside) or the links go round. `end` receives the last name reached.
std::optional<QString> resolvedPath(const QString &path, QString *end)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink()) {
            *end = current;
            if (hops > 0 && !info.isFile()) {
                return std::nullopt;
            }
            return current;
        }
        current = info.symLinkTarget();
    }
    *end = current;
    return std::nullopt;
}

QString describedErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder refuses new names (read-only, or not the user's): nothing in it can be moved aside either.
bool folderRefusesWrites(const QString &directory)
{
    if (::access(QFile::encodeName(directory).constData(), W_OK) == 0) {
        return false;
    }
    return errno == EROFS || errno == EACCES || errno == EPERM;
}

// A copy kept aside: where, and whether it left the file's place (else the file is still there, under both names).
struct Aside {
    QString path;
    bool moved = false;
};

// Gives what is at `path` a name of its own beside it, never the name of an earlier copy (two in one second get
// "-2", "-3"...). A file gets a second name, so that its place is never empty until the new file takes it; what is not
// a file, or lives where files have one name only, is moved.
std::optional<Aside> setAside(const QString &path, bool isFile, QString *error)
{
    const QString stem = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    bool canLink = isFile;
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? stem : stem + u'-' + QString::number(n);
        const QByteArray to = QFile::encodeName(name);
        if (canLink) {
            if (::link(from.constData(), to.constData()) == 0) {
                return Aside { name, false };
            }
            if (errno == EEXIST) {
                continue;
            }
            canLink = false;
        }
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            return Aside { name, true };
        }
        int failure = errno;
        if (failure == EEXIST) {
            continue;
        }
        if (failure == EINVAL || failure == ENOSYS) {
            // A file system that cannot refuse to replace: the name is checked first.
            struct stat existing {
            };
            if (::lstat(to.constData(), &existing) == 0) {
                continue;
            }
            if (std::rename(from.constData(), to.constData()) == 0) {
                return Aside { name, true };
            }
            failure = errno;
        }
        *error = describedErrno(failure);
        return std::nullopt;
    }
    *error = QStringLiteral("too many copies kept aside this second");
    return std::nullopt;
}

// Undoes setAside() after the new file could not take the place.
void putBack(const Aside &aside, const QString &path)
{
    const QByteArray name = QFile::encodeName(aside.path);
    if (!aside.moved) {
        ::unlink(name.constData());
        return;
    }
    if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, QFile::encodeName(path).constData(), RENAME_NOREPLACE) != 0) {
        Log::warning(QStringLiteral("⚠️ UserDefaults: could not put %1 back in its place (%2); it stays as %3")
                         .arg(path, describedErrno(errno), aside.path));
    }
}

// Per-account keys are a name without dots, a dot and the account's e-mail, which may hold dots of its own; no part
// of the e-mail reaches the log.
QString loggedKey(const QString &key)
{
    if (!key.contains(u'@')) {
        return key;
    }
    const qsizetype dot = key.indexOf(u'.');
    return (dot < 0 || dot > key.indexOf(u'@') ? QString() : key.left(dot + 1)) + QStringLiteral("<account>");
}

QStringList loggedKeys(const QSet<QString> &stored)
{
    QStringList keys;
    for (const QString &key : stored) {
        keys.append(loggedKey(UserDefaults::unescapedKey(key)));
    }
    keys.sort();
    return keys;
}

std::mutex &standardMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<UserDefaults> &standardInstance()
{
    static std::shared_ptr<UserDefaults> instance;
    return instance;
}

std::optional<bool> booleanFrom(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    // INI files hand every scalar back as text.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0")) {
            return false;
        }
        return std::nullopt;
    }
    if (value.canConvert<qlonglong>() && value.typeId() != QMetaType::QByteArray) {
        return value.toLongLong() != 0;
    }
    return std::nullopt;
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_path(QFileInfo(filePath.isEmpty() ? standardFilePath() : filePath).absoluteFilePath())
{
    const QString directory = QFileInfo(m_path).absolutePath();
    QDir().mkpath(directory);
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::optional<QString> target = resolvedPath(m_path, &m_linkTarget);
    if (m_linkTarget == m_path) {
        m_linkTarget.clear();
    }
    if (!target) {
        // A link into a folder that is not there yet (not mounted, say): nothing to read, and nothing is written
        // over the link; the retries pick the file up once it is back.
        m_failure = Failure::linkTargetMissing;
        m_writeFailing = true;
        Log::warning(
            QStringLiteral("⚠️ Pemo: the settings file %1 links to %2, which is missing or no file; Pemo uses "
                           "the defaults and writes nothing there until it is back")
                .arg(m_path, m_linkTarget));
        return;
    }
    const QFileInfo info(*target);
    m_fileExisted = info.exists();
    if (!m_fileExisted) {
        return;
    }
    QFile file(*target);
    const bool readable = info.isFile() && file.open(QIODevice::ReadOnly);
    if (readable) {
        m_fileBytes = file.readAll();
        file.close();
        // No room for a private copy (a full disk): this process has not read the file before, so QSettings reads it
        // afresh.
        const Reading reading = *readingOf(m_fileBytes, directory, *target);
        m_values = reading.values;
        m_fileValues = reading.values;
        if (reading.isSettings) {
            return;
        }
        // Until a write holds them, these live only in the damaged file.
        for (auto it = m_values.keyBegin(); it != m_values.keyEnd(); ++it) {
            m_readNotWritten.insert(*it);
        }
    }
    // The file goes aside at the first write (queued now), once the settings in use are ready to take its place.
    m_damaged = true;
    Log::warning(
        QStringLiteral("⚠️ Pemo: the settings file %1 %2; Pemo uses the %3 and keeps it aside as it writes "
                       "the settings")
            .arg(m_path,
                readable            ? QStringLiteral("does not read as settings")
                    : info.isFile() ? QStringLiteral("could not be read")
                                    : QStringLiteral("is not a file"),
                readable ? QStringLiteral("values it could read") : QStringLiteral("defaults")));
    writeOnNextTurn();
}

UserDefaults::~UserDefaults()
{
    if (m_closed) {
        return;
    }
    if (!sync()) {
        Log::warning(QStringLiteral("⚠️ UserDefaults: settings not saved: %1").arg(unsavedKeys().join(u", ")));
    }
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tandrel/Pemo.conf");
}

UserDefaults &UserDefaults::standard()
{
    std::lock_guard lock(standardMutex());
    auto &instance = standardInstance();
    if (!instance) {
        instance = std::make_shared<UserDefaults>();
    }
    return *instance;
}

std::shared_ptr<UserDefaults> UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults)
{
    std::lock_guard lock(standardMutex());
    return std::exchange(standardInstance(), std::move(defaults));
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        m_registered.insert(it.key(), it.value());
    }
}

QVariant UserDefaults::object(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const QVariant stored = m_values.value(escapedKey(key));
    if (stored.isValid()) {
        return stored;
    }
    return m_registered.value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    return object(key).isValid();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    return std::nullopt;
}

bool UserDefaults::boolean(const QString &key) const
{
    return booleanFrom(object(key)).value_or(false);
}

qint64 UserDefaults::integer(const QString &key) const
{
    bool ok = false;
    const qint64 number = object(key).toLongLong(&ok);
    return ok ? number : 0;
}

double UserDefaults::doubleValue(const QString &key) const
{
    bool ok = false;
    const double number = object(key).toDouble(&ok);
    return ok ? number : 0.0;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QByteArray) {
        return value.toByteArray();
    }
    return std::nullopt;
}

std::optional<QJsonDocument> UserDefaults::jsonData(const QString &key) const
{
    const auto bytes = data(key);
    if (!bytes) {
        return std::nullopt;
    }
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return document;
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard lock(m_mutex);
        const QString stored = escapedKey(key);
        const auto existing = m_values.constFind(stored);
        if (existing != m_values.cend() && *existing == value) {
            return;
        }
        m_values.insert(stored, value);
        m_unsaved.insert(stored);
    }
    changed(key);
}

void UserDefaults::setJsonData(const QString &key, const QJsonDocument &document)
{
    setData(key, document.toJson(QJsonDocument::Compact));
}

void UserDefaults::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        const QString stored = escapedKey(key);
        if (m_values.remove(stored) == 0) {
            return;
        }
        m_unsaved.insert(stored);
    }
    changed(key);
}

void UserDefaults::changed(const QString &key)
{
    writeOnNextTurn();
    Q_EMIT valueChanged(key);
}

void UserDefaults::writeOnNextTurn()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_writeQueued) {
            return;
        }
        m_writeQueued = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                std::lock_guard lock(m_mutex);
                m_writeQueued = false;
                if (m_unsaved.isEmpty() && !m_damaged) {
                    return;
                }
            }
            sync();
        },
        Qt::QueuedConnection);
}

bool UserDefaults::sync()
{
    std::optional<QString> failure;
    QStringList edited;
    Trouble before = Trouble::none;
    {
        std::lock_guard lock(m_mutex);
        if (m_unsaved.isEmpty() && !m_writeFailing && !m_damaged) {
            return true;
        }
        before = troubleLocked();
        failure = write(&edited);
        if (failure && !m_writeFailing) {
            Log::warning(
                QStringLiteral("⚠️ UserDefaults: cannot write %1 (%2); the settings are kept in memory and "
                               "written when it works again")
                    .arg(m_path, *failure));
        } else if (!failure && m_writeFailing) {
            Log::info(QStringLiteral("UserDefaults: %1 written again").arg(m_path));
        }
    }
    setWriteFailing(failure.has_value());
    for (const QString &key : std::as_const(edited)) {
        Q_EMIT valueChanged(unescapedKey(key));
    }
    if (trouble() != before) {
        Q_EMIT troubleChanged();
    }
    return !failure;
}

std::optional<QString> UserDefaults::write(QStringList *edited)
{
    const QString privateFolder = QFileInfo(m_path).absolutePath();
    QString end;
    const std::optional<QString> resolved = resolvedPath(m_path, &end);
    m_linkTarget = end == m_path ? QString() : end;
    if (!resolved) {
        m_failure = Failure::linkTargetMissing;
        return QStringLiteral("it links to %1, which is missing or no file").arg(m_linkTarget);
    }
    const QString &target = *resolved;
    const QFileInfo info(target);
    const QString directory = info.absolutePath();

    // What is in the file's place now, against what was last read or written there.
    bool damage = false;
    bool isFile = true;
    if (!info.exists()) {
        // Removed: nothing to keep.
        m_damaged = false;
    } else if (!info.isFile()) {
        damage = true;
        isFile = false;
    } else if (QFile file(target); !file.open(QIODevice::ReadOnly)) {
        damage = true;
    } else if (const QByteArray bytes = file.readAll(); m_fileExisted && bytes == m_fileBytes) {
        damage = m_damaged;
    } else if (holdsNothing(bytes)) {
        // Emptied: a write cut short by another program, never an edit that means "forget everything".
        damage = m_fileExisted && !holdsNothing(m_fileBytes);
        m_damaged = false;
    } else {
        const std::optional<Reading> now = readingOf(bytes, privateFolder);
        std::optional<Reading> before;
        if (m_fileValues) {
            before = Reading { *m_fileValues, true };
        } else if (m_fileExisted) {
            before = readingOf(m_fileBytes, privateFolder);
        } else {
            before = Reading {};
        }
        if (!now || !before) {
            m_failure = Failure::cannotWrite;
            return QStringLiteral("no room to read what changed in it");
        }
        damage = !now->isSettings;
        // Nothing was read or written there before (a link whose target came back, say): of a damaged file, the
        // Pemo keys that read are taken in as from an edit.
        if (now->isSettings || !m_fileExisted) {
            // An edit: what it changed is taken in, but a value Pemo changed and has not written yet keeps Pemo's.
            QSet<QString> keys(before->values.keyBegin(), before->values.keyEnd());
            keys.unite(QSet<QString>(now->values.keyBegin(), now->values.keyEnd()));
            QStringList taken;
            for (const QString &key : std::as_const(keys)) {
                const QVariant edit = now->values.value(key);
                if (before->values.value(key) == edit || m_unsaved.contains(key) || m_values.value(key) == edit) {
                    continue;
                }
                if (edit.isValid()) {
                    m_values.insert(key, edit);
                } else {
                    m_values.remove(key);
                }
                edited->append(key);
                taken.append(loggedKey(unescapedKey(key)));
            }
            m_damaged = damage;
            if (!taken.isEmpty()) {
                taken.sort();
                Log::info(QStringLiteral("UserDefaults: %1 was edited outside Pemo; took in %2")
                              .arg(m_path, taken.join(QStringLiteral(", "))));
            }
        }
    }

    // The new file is written whole first; only then does what it replaces go aside.
    QTemporaryFile file(directory + QStringLiteral("/.") + info.fileName() + QStringLiteral(".write-XXXXXX"));
    if (!file.open()) {
        if (damage && folderRefusesWrites(directory)) {
            m_failure = Failure::cannotMoveAside;
            return QStringLiteral("it does not read as settings and cannot be moved aside: %1").arg(file.errorString());
        }
        m_failure = Failure::cannotWrite;
        return file.errorString();
    }
    file.close();
    QByteArray bytes;
    {
        QSettings settings(file.fileName(), QSettings::IniFormat);
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            m_failure = Failure::cannotWrite;
            return QStringLiteral("the new file could not be written");
        }
    }
    // Read back what reached the disk (by name: QSettings replaced the file the temporary one opened): that is what
    // the next write compares the file with.
    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly)) {
        m_failure = Failure::cannotWrite;
        return written.errorString();
    }
    bytes = written.readAll();
    written.close();
    if (bytes.isEmpty() != m_values.isEmpty()) {
        m_failure = Failure::cannotWrite;
        return QStringLiteral("the new file came out empty");
    }
    file.setPermissions(privateFile);

    std::optional<Aside> aside;
    if (damage) {
        QString error;
        aside = setAside(target, isFile, &error);
        if (!aside) {
            m_failure = Failure::cannotMoveAside;
            return QStringLiteral("it does not read as settings and cannot be moved aside: %1").arg(error);
        }
    }
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        if (aside) {
            putBack(*aside, target);
        }
        m_failure = Failure::cannotWrite;
        return describedErrno(error);
    }
    file.setAutoRemove(false);
    if (aside) {
        m_keptAside = aside->path;
        m_keptAsideWasFile = isFile;
        Log::warning(
            QStringLiteral("⚠️ UserDefaults: %1 %2; kept it as %3 and wrote the settings in use")
                .arg(target, isFile ? QStringLiteral("did not read as settings") : QStringLiteral("was not a file"),
                    aside->path));
    }
    m_damaged = false;
    m_fileBytes = bytes;
    m_fileExisted = true;
    m_fileValues.reset();
    m_unsaved.clear();
    m_readNotWritten.clear();
    m_failure = Failure::none;
    return std::nullopt;
}

void UserDefaults::setWriteFailing(bool failing)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_writeFailing == failing) {
            return;
        }
        m_writeFailing = failing;
        if (failing && m_retryScheduler && !m_closed) {
            m_retry = ScheduledTimer(
                *m_retryScheduler, m_retryScheduler->scheduleRepeating(m_retryInterval, this, [this] { sync(); }));
        } else if (!failing) {
            m_retry.reset();
        }
    }
    Q_EMIT writeFailingChanged(failing);
}

UserDefaults::Trouble UserDefaults::troubleLocked() const
{
    if (m_writeFailing) {
        switch (m_failure) {
        case Failure::cannotMoveAside:
            return Trouble::fileUnreadable;
        case Failure::linkTargetMissing:
            return Trouble::linkTargetMissing;
        case Failure::none:
        case Failure::cannotWrite:
            break;
        }
        return Trouble::writeFailing;
    }
    if (m_keptAside.isEmpty()) {
        return Trouble::none;
    }
    return m_keptAsideWasFile ? Trouble::damagedFileKeptAside : Trouble::notAFileKeptAside;
}

UserDefaults::Trouble UserDefaults::trouble() const
{
    std::lock_guard lock(m_mutex);
    return troubleLocked();
}

QString UserDefaults::keptAsidePath() const
{
    std::lock_guard lock(m_mutex);
    return m_keptAside;
}

bool UserDefaults::close()
{
    const bool written = sync();
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_retry.reset();
    m_retryScheduler = nullptr;
    return written;
}

bool UserDefaults::isWriteFailing() const
{
    std::lock_guard lock(m_mutex);
    return m_writeFailing;
}

QStringList UserDefaults::unsavedKeys() const
{
    std::lock_guard lock(m_mutex);
    return loggedKeys(m_unsaved + m_readNotWritten);
}

void UserDefaults::retryFailedWrites(Scheduler &scheduler, Scheduler::Duration interval)
{
    std::lock_guard lock(m_mutex);
    m_retryScheduler = &scheduler;
    m_retryInterval = interval;
    if (m_writeFailing && !m_closed) {
        // Failing since before (a link whose target is missing at start).
        m_retry = ScheduledTimer(scheduler, scheduler.scheduleRepeating(interval, this, [this] { sync(); }));
    }
}

QString UserDefaults::filePath() const
{
    return m_path;
}

QString UserDefaults::linkTargetPath() const
{
    std::lock_guard lock(m_mutex);
    return m_linkTarget;
}

bool UserDefaults::isPemoKey(const QString &key)
{
    // The keys the application keeps; the account's own keys (its auth storage among them) start with the
    // organisation's prefix, and the questionnaire's draft is kept per account under a prefix too.
    static const QSet<QString> keys {
        QStringLiteral("selectedAssistantLanguageOption"),
        QStringLiteral("selectedAssistantVoiceOption"),
        QStringLiteral("selectedPersonalityPreset"),
        QStringLiteral("pushToTalkShortcutConfiguration"),
        QStringLiteral("pushToTalkShortcutOption"),
        QStringLiteral("cursorVisibilityMode"),
        QStringLiteral("hasCompletedOnboarding"),
        QStringLiteral("hasCompletedRedesignOnboarding"),
        QStringLiteral("hasScreenContentPermission"),
        QStringLiteral("pendingPasswordRecovery"),
        QStringLiteral("pemoDeviceIdentifier"),
        QStringLiteral("analyticsAnonymousID"),
        QStringLiteral("pemoOnboardingIntakeDraft"),
    };
    return keys.contains(key) || key.startsWith(QLatin1String("com.tandrel."))
        || key.startsWith(QLatin1String("pemoOnboardingIntakeDraft."));
}

QString UserDefaults::escapedKey(const QString &key)
{
    QString escaped;
    escaped.reserve(key.size());
    for (const QChar ch : key) {
        if (ch == u'%') {
            escaped += QStringLiteral("%25");
        } else if (ch == u'/') {
            escaped += QStringLiteral("%2F");
        } else if (ch == u'\\') {
            escaped += QStringLiteral("%5C");
        } else {
            escaped += ch;
        }
    }
    return escaped;
}

QString UserDefaults::unescapedKey(const QString &stored)
{
    QString key;
    key.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QStringView next = QStringView(stored).mid(i, 3);
        if (next == u"%25") {
            key += u'%';
        } else if (next == u"%2F") {
            key += u'/';
        } else if (next == u"%5C") {
            key += u'\\';
        } else {
            key += stored.at(i);
            continue;
        }
        i += 2;
    }
    return key;
}
