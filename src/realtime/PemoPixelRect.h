#pragma once

#include "realtime/JSONValue.h"

#include <QStringList>

// A rectangle in a capture image's pixels; x and y are its top-left corner.
struct PemoPixelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const PemoPixelRect &) const = default;

    JSONValue::Object jsonObject() const;
    // Throws PemoRealtimeDecodingError.
    static PemoPixelRect fromJSON(const JSONValue::Object &object, const QStringList &codingPath = {});
};

size_t qHash(const PemoPixelRect &rect, size_t seed = 0);
