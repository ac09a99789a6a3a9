#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Reader of XML property lists. Values map to QVariant: <string> to QString, <integer> to qint64, <real> to
// double, <true/>/<false/> to bool, <date> to QDateTime, <data> to QByteArray, <array> to QVariantList and
// <dict> to QVariantMap. Anything malformed makes the whole document unreadable.
class PropertyList
{
public:
    static std::optional<QVariant> parse(const QByteArray &xml, QString *errorMessage = nullptr);
    static std::optional<QVariant> parseFile(const QString &path, QString *errorMessage = nullptr);
};
