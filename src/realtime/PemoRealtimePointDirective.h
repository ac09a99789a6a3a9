#pragma once

#include "realtime/JSONValue.h"

#include <QString>
#include <QStringList>

#include <optional>

// The backend asks the cursor buddy to point at a place on one display: x and y are pixels of that display's
// capture, from its top-left corner.
struct PemoRealtimePointDirective {
    QString displayId {};
    double x = 0;
    double y = 0;
    QString label {};
    std::optional<qint64> captureWidth {};
    std::optional<qint64> captureHeight {};
    // A grounding candidate to point at instead of the coordinates.
    std::optional<QString> targetId {};
    std::optional<QString> source {};

    bool operator==(const PemoRealtimePointDirective &) const = default;

    JSONValue::Object jsonObject() const;
    // Throws PemoRealtimeDecodingError.
    static PemoRealtimePointDirective fromJSON(const JSONValue::Object &object, const QStringList &codingPath = {});
};

size_t qHash(const PemoRealtimePointDirective &directive, size_t seed = 0);
