#include "core/UserDefaults.h"

#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Pemo keeps every key at the top level (separators escaped); a key inside a group is none of its own.
QVariantMap topLevelValues(QVariantMap values)
{
    values.removeIf([](const auto &entry) { return entry.key().contains(u'/'); });
    return values;
}

QString describedErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

QString keptAsideName(const QString &path)
{
    return path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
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
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(
        info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_fileExisted = info.exists() || info.isSymLink();
    if (!m_fileExisted) {
        return;
    }
    QFile file(m_path);
    const bool readable = info.isFile() && file.open(QIODevice::ReadOnly);
    if (readable) {
        m_fileBytes = file.readAll();
        file.close();
        std::optional<Decoded> read = decodedIni(m_fileBytes, info.absolutePath());
        if (!read) {
            // No room for a private copy (a full disk): this process has not read the file before, so QSettings reads
            // it afresh.
            read = decoded(QSettings(m_path, QSettings::IniFormat));
        }
        if (read->parsed) {
            m_values = std::move(read->values);
            return;
        }
        const std::optional<Decoded> repaired = decodedIni(withoutUnclosedHeaders(m_fileBytes), info.absolutePath());
        m_values = topLevelValues(repaired ? repaired->values : read->values);
    }
    // The file goes aside at the first write (queued now), so the settings in use replace it without destroying it.
    m_damagedAtStart = true;
    Log::warning(
        QStringLiteral("⚠️ Pemo: the settings file %1 could not be %2; Pemo uses the %3 and keeps the file "
                       "aside before it writes the settings")
            .arg(m_path, readable ? QStringLiteral("parsed") : QStringLiteral("read"),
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
                if (m_unsaved.isEmpty() && !m_damagedAtStart) {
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
    Trouble before = Trouble::none;
    {
        std::lock_guard lock(m_mutex);
        if (m_unsaved.isEmpty() && !m_writeFailing && !m_damagedAtStart) {
            return true;
        }
        before = troubleLocked();
        failure = write();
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
    if (trouble() != before) {
        Q_EMIT troubleChanged();
    }
    return !failure;
}

std::optional<QString> UserDefaults::keepAside(QString *error)
{
    const QString aside = keptAsideName(m_path);
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0) {
        *error = describedErrno(errno);
        return std::nullopt;
    }
    m_keptAside = aside;
    return aside;
}

std::optional<QString> UserDefaults::write()
{
    const QFileInfo target(m_path);
    if (m_damagedAtStart) {
        if (target.exists() || target.isSymLink()) {
            QString error;
            const std::optional<QString> aside = keepAside(&error);
            if (!aside) {
                return QStringLiteral("it could not be read and cannot be moved aside: %1").arg(error);
            }
            Log::warning(QStringLiteral("⚠️ UserDefaults: %1 did not read as settings; kept it as %2 and wrote the "
                                        "settings in use")
                             .arg(m_path, *aside));
        }
        m_damagedAtStart = false;
    } else if (target.exists() && !target.isFile()) {
        return QStringLiteral("not a file");
    } else if (!fileIsAsLastWritten()) {
        // Writing over it would make the damage permanent; keep it for whoever wants to look, and write ours.
        QString error;
        if (const std::optional<QString> aside = keepAside(&error)) {
            Log::warning(QStringLiteral("⚠️ UserDefaults: %1 was changed by another program and no longer reads as "
                                        "the settings written there; kept it as %2 and wrote the settings in use")
                             .arg(m_path, *aside));
        }
    }
    const QString directory = target.absolutePath();

    QTemporaryFile file(directory + QStringLiteral("/.Pemo.conf.write-XXXXXX"));
    if (!file.open()) {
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
            return QStringLiteral("the new file could not be written");
        }
    }
    // Read back what reached the disk (by name: QSettings replaced the file the temporary one opened): that is what
    // the next write compares the file with.
    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly)) {
        return written.errorString();
    }
    bytes = written.readAll();
    written.close();
    if (bytes.isEmpty() != m_values.isEmpty()) {
        return QStringLiteral("the new file came out empty");
    }
    file.setPermissions(privateFile);
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(m_path).constData()) != 0) {
        return describedErrno(errno);
    }
    file.setAutoRemove(false);
    m_fileBytes = bytes;
    m_fileExisted = true;
    m_unsaved.clear();
    return std::nullopt;
}

bool UserDefaults::fileIsAsLastWritten() const
{
    QFile file(m_path);
    if (!file.exists()) {
        // Removed: nothing to keep.
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return !m_fileExisted;
    }
    const QByteArray bytes = file.readAll();
    if (bytes == m_fileBytes) {
        return true;
    }
    if (!m_fileExisted && bytes.isEmpty()) {
        return true;
    }
    const QString directory = QFileInfo(m_path).absolutePath();
    const auto now = decodedIni(bytes, directory);
    const auto before = decodedIni(m_fileBytes, directory);
    return now && before && now->parsed && before->parsed && now->values == before->values;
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
        return m_damagedAtStart ? Trouble::fileUnreadable : Trouble::writeFailing;
    }
    return m_keptAside.isEmpty() ? Trouble::none : Trouble::damagedFileKeptAside;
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
    QStringList keys;
    for (const QString &stored : m_unsaved) {
        keys.append(loggedKey(unescapedKey(stored)));
    }
    keys.sort();
    return keys;
}

void UserDefaults::retryFailedWrites(Scheduler &scheduler, Scheduler::Duration interval)
{
    std::lock_guard lock(m_mutex);
    m_retryScheduler = &scheduler;
    m_retryInterval = interval;
}

QString UserDefaults::filePath() const
{
    return m_path;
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
