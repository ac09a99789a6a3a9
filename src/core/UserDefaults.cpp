#include "core/UserDefaults.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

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
{
    const QString path = filePath.isEmpty() ? standardFilePath() : filePath;
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!info.exists()) {
        // Create the file before QSettings does, so it never exists with wider permissions.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    restrictPermissions();
    // A file that cannot be read or parsed may still hold the user's settings: what this run changes stays in
    // memory, so that the fallback values never replace it.
    if (m_settings->status() != QSettings::NoError) {
        m_fileUnreadable = true;
        Log::warning(QStringLiteral("⚠️ Pemo: the settings file %1 could not be %2; this run keeps its changes in "
                                    "memory and leaves the file as it is")
                         .arg(path,
                             m_settings->status() == QSettings::AccessError ? QStringLiteral("read")
                                                                            : QStringLiteral("parsed")));
    }
}

UserDefaults::~UserDefaults()
{
    sync();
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
    const QString storedKey = escapedKey(key);
    if (const auto unsaved = m_unsaved.constFind(storedKey); unsaved != m_unsaved.cend()) {
        return unsaved->isValid() ? *unsaved : m_registered.value(key);
    }
    const QVariant stored = m_settings->value(storedKey);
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
    QJsonParseError error{};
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
        if (m_fileUnreadable) {
            if (m_unsaved.value(stored) == value) {
                return;
            }
            m_unsaved.insert(stored, value);
        } else {
            if (m_settings->contains(stored) && m_settings->value(stored) == value) {
                return;
            }
            m_settings->setValue(stored, value);
        }
    }
    Q_EMIT valueChanged(key);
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
        if (m_fileUnreadable) {
            // An invalid value marks the key as removed for this run.
            const auto unsaved = m_unsaved.constFind(stored);
            if (unsaved != m_unsaved.cend() ? !unsaved->isValid() : !m_settings->contains(stored)) {
                return;
            }
            m_unsaved.insert(stored, QVariant());
        } else {
            if (!m_settings->contains(stored)) {
                return;
            }
            m_settings->remove(stored);
        }
    }
    Q_EMIT valueChanged(key);
}

void UserDefaults::sync()
{
    std::lock_guard lock(m_mutex);
    if (m_fileUnreadable) {
        return;
    }
    m_settings->sync();
    restrictPermissions();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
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

void UserDefaults::restrictPermissions() const
{
    QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
