/*
 * Implements the member readers over a borrowed object: each looks the name up, checks its JSON
 * kind and converts it. Any failure throws PemoRealtimeDecodingError, whose path is the reader's
 * coding path with the member name appended. The object is held by reference, so it must outlive
 * the reader and every reference that object() hands out.
 */
#include "realtime/PemoRealtimeFormReader.h"

#include <cmath>

namespace {

// Gives the wording for each kind in typeMismatch messages; the empty text after the switch is
// only for a value outside the enumeration.
QString kindName(JSONValue::Kind kind)
{
    switch (kind) {
    case JSONValue::Kind::string:
        return QStringLiteral("a string");
    case JSONValue::Kind::number:
        return QStringLiteral("a number");
    case JSONValue::Kind::boolean:
        return QStringLiteral("a Boolean");
    case JSONValue::Kind::object:
        return QStringLiteral("an object");
    case JSONValue::Kind::array:
        return QStringLiteral("an array");
    case JSONValue::Kind::null:
        return QStringLiteral("null");
    }
    return {};
}

} // namespace

PemoRealtimeFormReader::PemoRealtimeFormReader(const JSONValue::Object &object, QStringList codingPath)
    : m_object(object)
    , m_codingPath(std::move(codingPath))
{
}

// Always throws, which is why callers such as enumeration() need no return after it.
void PemoRealtimeFormReader::fail(
    PemoRealtimeDecodingError::Kind kind, const QString &name, const QString &description) const
{
    throw PemoRealtimeDecodingError(kind, pathTo(name), description);
}

const JSONValue *PemoRealtimeFormReader::member(const QString &name, bool required) const
{
    const auto it = m_object.constFind(name);
    if (it == m_object.cend()) {
        if (required) {
            fail(PemoRealtimeDecodingError::Kind::keyNotFound, name,
                QStringLiteral("No value associated with key \"%1\".").arg(name));
        }
        return nullptr;
    }
    // An optional member that is JSON null reads as absent. A required one is returned as it is,
    // so for a number requiredOfKind reports "Expected a number but found null instead."
    if (it->isNull() && !required) {
        return nullptr;
    }
    return &*it;
}

const JSONValue &PemoRealtimeFormReader::requiredOfKind(const QString &name, JSONValue::Kind kind) const
{
    // Safe to dereference: with required set, member() either finds the value or throws.
    const JSONValue &value = *member(name, true);
    if (value.kind() != kind) {
        fail(PemoRealtimeDecodingError::Kind::typeMismatch, name,
            QStringLiteral("Expected %1 but found %2 instead.").arg(kindName(kind), kindName(value.kind())));
    }
    return value;
}

const JSONValue *PemoRealtimeFormReader::optionalOfKind(const QString &name, JSONValue::Kind kind) const
{
    const JSONValue *value = member(name, false);
    if (value && value->kind() != kind) {
        fail(PemoRealtimeDecodingError::Kind::typeMismatch, name,
            QStringLiteral("Expected %1 but found %2 instead.").arg(kindName(kind), kindName(value->kind())));
    }
    return value;
}

qint64 PemoRealtimeFormReader::wholeNumber(const QString &name, double value) const
{
    const std::optional<qint64> integer = JSONValue::number(value).integerValue();
    // Rejects an input that integerValue cannot turn into a qint64, and also one that changes on
    // the way; 2.5 fails here because no qint64 equals it.
    if (!integer || double(*integer) != value) {
        fail(PemoRealtimeDecodingError::Kind::dataCorrupted, name,
            QStringLiteral("Parsed JSON number <%1> does not fit in a 64-bit integer.").arg(value));
    }
    return *integer;
}

QString PemoRealtimeFormReader::string(const QString &name) const
{
    return *requiredOfKind(name, JSONValue::Kind::string).stringValue();
}

std::optional<QString> PemoRealtimeFormReader::optionalString(const QString &name) const
{
    const JSONValue *value = optionalOfKind(name, JSONValue::Kind::string);
    return value ? value->stringValue() : std::nullopt;
}

double PemoRealtimeFormReader::number(const QString &name) const
{
    return *requiredOfKind(name, JSONValue::Kind::number).numberValue();
}

std::optional<double> PemoRealtimeFormReader::optionalNumber(const QString &name) const
{
    const JSONValue *value = optionalOfKind(name, JSONValue::Kind::number);
    return value ? value->numberValue() : std::nullopt;
}

qint64 PemoRealtimeFormReader::integer(const QString &name) const
{
    // number() runs first, so text in the member throws typeMismatch before any whole-number
    // check.
    return wholeNumber(name, number(name));
}

std::optional<qint64> PemoRealtimeFormReader::optionalInteger(const QString &name) const
{
    const std::optional<double> value = optionalNumber(name);
    // The member name is passed on so that a fraction fails with this member's path.
    return value ? std::optional<qint64>(wholeNumber(name, *value)) : std::nullopt;
}

bool PemoRealtimeFormReader::boolean(const QString &name) const
{
    return *requiredOfKind(name, JSONValue::Kind::boolean).boolValue();
}

std::optional<bool> PemoRealtimeFormReader::optionalBoolean(const QString &name) const
{
    const JSONValue *value = optionalOfKind(name, JSONValue::Kind::boolean);
    return value ? value->boolValue() : std::nullopt;
}

std::optional<JSONValue::Object> PemoRealtimeFormReader::optionalObject(const QString &name) const
{
    const JSONValue *value = optionalOfKind(name, JSONValue::Kind::object);
    // Unlike object(), this returns its own copy inside the optional.
    return value ? value->objectValue() : std::nullopt;
}

QStringList PemoRealtimeFormReader::stringList(const QString &name) const
{
    const JSONValue &value = requiredOfKind(name, JSONValue::Kind::array);
    QStringList list;
    const JSONValue::Array &items = *value.arrayItems();
    list.reserve(qsizetype(items.size()));
    for (std::size_t index = 0; index < items.size(); ++index) {
        const std::optional<QString> text = items[index].stringValue();
        if (!text) {
            // The index becomes part of the last path component, so a bad third item of "aliases"
            // fails under "aliases[2]" and no partial list is returned.
            fail(PemoRealtimeDecodingError::Kind::typeMismatch, name + QStringLiteral("[%1]").arg(index),
                QStringLiteral("Expected a string but found %1 instead.").arg(kindName(items[index].kind())));
        }
        list.append(*text);
    }
    return list;
}

const JSONValue::Object &PemoRealtimeFormReader::object(const QString &name) const
{
    // Returns a reference into the reader's object, which stays valid only as long as that object
    // does.
    return *requiredOfKind(name, JSONValue::Kind::object).objectMembers();
}

QStringList PemoRealtimeFormReader::pathTo(const QString &name) const
{
    // With a coding path of ["rect"], pathTo("x") gives ["rect", "x"]; the reader's own path is
    // left unchanged.
    QStringList path = m_codingPath;
    path.append(name);
    return path;
}
