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

// QSettings keeps what it read of a file name for the life of the process and trusts it while the file's size and
// time stamp look unchanged, so every encoding and decoding here goes through a file of a new name in the same
// (private) folder.
std::optional<QVariantMap> decodedIni(const QByteArray &bytes, const QString &directory)
{
    QTemporaryFile file(directory + QStringLiteral("/.Pemo.conf.read-XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        return std::nullopt;
    }
    file.close();
    const QSettings settings(file.fileName(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return std::nullopt;
    }
    return valuesOf(settings);
}

QString describedErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Per-account keys end in the account's e-mail, which stays out of the log.
QString loggedKey(const QString &key)
{
    const qsizetype at = key.indexOf(u'@');
    if (at < 0) {
        return key;
    }
    const qsizetype dot = key.lastIndexOf(u'.', at);
    return (dot < 0 ? QString() : key.left(dot)) + QStringLiteral(".<account>");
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
    QFile file(m_path);
    m_fileExisted = info.exists();
    std::optional<QSettings::Status> unreadable;
    if (m_fileExisted && file.open(QIODevice::ReadOnly)) {
        m_fileBytes = file.readAll();
        file.close();
        if (auto values = decodedIni(m_fileBytes, info.absolutePath())) {
            m_values = *values;
        } else {
            // No room for a private copy (a full disk), or a file that does not parse: this process has not read
            // the file before, so QSettings reads it afresh and tells which.
            const QSettings settings(m_path, QSettings::IniFormat);
            if (settings.status() == QSettings::NoError) {
                m_values = valuesOf(settings);
            } else {
                unreadable = settings.status();
            }
        }
    } else if (m_fileExisted) {
        unreadable = QSettings::AccessError;
    }
    // A file that cannot be read or parsed may still hold the user's settings: what this run changes stays in
    // memory, so that the fallback values never replace it.
    if (unreadable) {
        m_fileUnreadable = true;
        Log::warning(
            QStringLiteral("⚠️ Pemo: the settings file %1 could not be %2; this run keeps its changes in "
                           "memory and leaves the file as it is")
                .arg(
                    m_path, *unreadable == QSettings::AccessError ? QStringLiteral("read") : QStringLiteral("parsed")));
    }
}

UserDefaults::~UserDefaults()
{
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
                if (m_unsaved.isEmpty()) {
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
    {
        std::lock_guard lock(m_mutex);
        if (m_unsaved.isEmpty() && !m_writeFailing) {
            return true;
        }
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
    return !failure;
}

std::optional<QString> UserDefaults::write()
{
    if (m_fileUnreadable) {
        return QStringLiteral("it could not be read when Pemo started and is left as it is");
    }
    const QFileInfo target(m_path);
    if (target.exists() && !target.isFile()) {
        return QStringLiteral("not a file");
    }
    const QString directory = target.absolutePath();
    if (!fileIsAsLastWritten()) {
        // Writing over it would make the damage permanent; keep it for whoever wants to look, and write ours.
        const QString aside = m_path + QStringLiteral(".damaged-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) == 0) {
            Log::warning(QStringLiteral("⚠️ UserDefaults: %1 was changed by another program and no longer reads as "
                                        "the settings written there; kept it as %2 and wrote the settings in use")
                             .arg(m_path, aside));
        }
    }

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
    return now && before && *now == *before;
}

void UserDefaults::setWriteFailing(bool failing)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_writeFailing == failing) {
            return;
        }
        m_writeFailing = failing;
        if (failing && m_retryScheduler) {
            m_retry = ScheduledTimer(
                *m_retryScheduler, m_retryScheduler->scheduleRepeating(m_retryInterval, this, [this] { sync(); }));
        } else if (!failing) {
            m_retry.reset();
        }
    }
    Q_EMIT writeFailingChanged(failing);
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
