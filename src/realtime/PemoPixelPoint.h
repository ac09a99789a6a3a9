#pragma once

#include "realtime/JSONValue.h"

#include <QStringList>

// A point in a capture image's pixels, origin at the top-left corner.
struct PemoPixelPoint {
    double x = 0;
    double y = 0;

    bool operator==(const PemoPixelPoint &) const = default;

    JSONValue::Object jsonObject() const;
    // Throws PemoRealtimeDecodingError.
    static PemoPixelPoint fromJSON(const JSONValue::Object &object, const QStringList &codingPath = {});
};

size_t qHash(const PemoPixelPoint &point, size_t seed = 0);
