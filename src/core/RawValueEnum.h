#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

// Enumerations whose cases have fixed text values (stored in the user defaults, sent on the wire). A type opts in
// by specialising RawValues<E> with `cases`, an array of {case, text} in declaration order.
template<typename E> struct RawValues;

template<typename E> QString rawValue(E value)
{
    for (const auto &[candidate, text] : RawValues<E>::cases) {
        if (candidate == value) {
            return QString::fromUtf8(text);
        }
    }
    return {};
}

// Exact, case-sensitive match without trimming; anything else gives no case.
template<typename E> std::optional<E> fromRawValue(const QString &text)
{
    for (const auto &[candidate, raw] : RawValues<E>::cases) {
        if (text == QString::fromUtf8(raw)) {
            return candidate;
        }
    }
    return std::nullopt;
}

template<typename E> constexpr auto allCases()
{
    std::array<E, RawValues<E>::cases.size()> result {};
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = RawValues<E>::cases[i].first;
    }
    return result;
}
