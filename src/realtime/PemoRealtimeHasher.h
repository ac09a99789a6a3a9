#pragma once

#include "core/RawValueEnum.h"
#include "realtime/JSONValue.h"

#include <QHashFunctions>
#include <QStringList>

#include <optional>
#include <type_traits>

// Feeds the fields of a realtime model into one hash, in declaration order, so that equal models hash alike:
// -0 is fed as 0, an optional field as a presence flag and then its value, an enumeration case by its raw value.
class PemoRealtimeHasher
{
public:
    explicit PemoRealtimeHasher(size_t seed)
        : m_hash(seed)
    {
    }

    PemoRealtimeHasher &add(const QString &text) { return combine(qHash(text, m_hash)); }
    PemoRealtimeHasher &add(double number) { return combine(qHash(number == 0 ? 0.0 : number, m_hash)); }
    PemoRealtimeHasher &add(bool flag) { return combine(qHash(flag, m_hash)); }
    PemoRealtimeHasher &add(qint64 number) { return combine(qHash(number, m_hash)); }
    PemoRealtimeHasher &add(const QStringList &list)
    {
        combine(qHash(list.size(), m_hash));
        for (const QString &text : list) {
            add(text);
        }
        return *this;
    }
    PemoRealtimeHasher &add(const JSONValue::Object &object) { return combine(JSONValue::hashObject(object, m_hash)); }

    template<typename E>
    requires std::is_enum_v<E> PemoRealtimeHasher &add(E value) { return add(rawValue(value)); }

    template<typename T> PemoRealtimeHasher &add(const std::optional<T> &value)
    {
        add(value.has_value());
        if (value) {
            add(*value);
        }
        return *this;
    }

    // A nested model, by its own hash.
    PemoRealtimeHasher &addHash(size_t hash) { return combine(hash); }

    size_t value() const { return m_hash; }

private:
    PemoRealtimeHasher &combine(size_t hash)
    {
        m_hash = qHashMulti(m_hash, hash);
        return *this;
    }

    size_t m_hash;
};
