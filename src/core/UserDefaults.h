#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

// The user's settings: one INI file (~/.config/tandrel/Pemo.conf, readable by the user alone) with a
// registration domain of defaults that are answered for absent keys but never written. Keys are used as
// given: characters that QSettings would take as group separators ("/" and "\") are escaped, so keys made
// from e-mail addresses are safe. A file that exists but cannot be read or parsed is reported once and never
// written: changes then live in memory for the run. Thread-safe; valueChanged is emitted on the writing thread.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    // `filePath` empty means the standard location.
    explicit UserDefaults(const QString &filePath = QString(), QObject *parent = nullptr);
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

    // Writes pending changes to disk now; call after writes that must survive a crash.
    void sync();

    QString filePath() const;

    static QString escapedKey(const QString &key);
    static QString unescapedKey(const QString &stored);

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void restrictPermissions() const;

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
    bool m_fileUnreadable = false;
    // Changes of a run whose file could not be read, by stored key; an invalid value is a removed key.
    QVariantMap m_unsaved;
};
