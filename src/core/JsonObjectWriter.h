#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes one compact JSON object whose members keep the order they are added in (QJsonObject sorts its keys, and
// some receivers read the order). Strings are escaped as RFC 8259 asks; the result is UTF-8.
class JsonObjectWriter
{
public:
    JsonObjectWriter &add(const QString &key, const QString &value);
    // Leaves the member out when `value` is none: an absent member, never a null one.
    JsonObjectWriter &addIfPresent(const QString &key, const std::optional<QString> &value);
    // `object` is another writer's finished object.
    JsonObjectWriter &addObject(const QString &key, const JsonObjectWriter &object);

    QByteArray toJson() const;

    static QByteArray quoted(const QString &text);

private:
    void addRaw(const QString &key, const QByteArray &json);

    QByteArray m_members;
};
