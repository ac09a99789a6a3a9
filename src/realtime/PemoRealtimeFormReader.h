#pragma once

#include "core/RawValueEnum.h"
#include "realtime/JSONValue.h"
#include "realtime/PemoRealtimeDecodingError.h"

#include <QStringList>

#include <optional>

// Reads the JSON form of a realtime model member by member. A required member that is missing throws
// keyNotFound, a member of another JSON kind typeMismatch, an enumeration text that names no case or an integer
// that is not a whole number in range dataCorrupted; every error carries the member's path and no partial model
// is made. An optional member may be missing or null: both read as absent.
class PemoRealtimeFormReader
{
public:
    explicit PemoRealtimeFormReader(const JSONValue::Object &object, QStringList codingPath = {});

    QString string(const QString &name) const;
    std::optional<QString> optionalString(const QString &name) const;
    double number(const QString &name) const;
    std::optional<double> optionalNumber(const QString &name) const;
    qint64 integer(const QString &name) const;
    std::optional<qint64> optionalInteger(const QString &name) const;
    bool boolean(const QString &name) const;
    std::optional<bool> optionalBoolean(const QString &name) const;
    std::optional<JSONValue::Object> optionalObject(const QString &name) const;
    QStringList stringList(const QString &name) const;
    // A nested model's members, and the path to give its own reading.
    const JSONValue::Object &object(const QString &name) const;
    QStringList pathTo(const QString &name) const;

    template<typename E> E enumeration(const QString &name) const
    {
        const QString text = string(name);
        if (const std::optional<E> value = fromRawValue<E>(text)) {
            return *value;
        }
        fail(PemoRealtimeDecodingError::Kind::dataCorrupted, name,
            QStringLiteral("Cannot initialize the enumeration from invalid value ") + text);
    }

private:
    // The member's value; null when it is missing (required ones throw) or JSON null.
    const JSONValue *member(const QString &name, bool required) const;
    const JSONValue &requiredOfKind(const QString &name, JSONValue::Kind kind) const;
    const JSONValue *optionalOfKind(const QString &name, JSONValue::Kind kind) const;
    qint64 wholeNumber(const QString &name, double value) const;
    [[noreturn]] void fail(PemoRealtimeDecodingError::Kind kind, const QString &name, const QString &description) const;

    const JSONValue::Object &m_object;
    QStringList m_codingPath;
};
