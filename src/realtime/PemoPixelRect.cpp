/*
 * Writes a pixel rectangle as an object of four numbers, reads it back with each of the four
 * required, and hashes it.
 */
#include "realtime/PemoPixelRect.h"

#include "realtime/PemoRealtimeFormReader.h"
#include "realtime/PemoRealtimeHasher.h"

JSONValue::Object PemoPixelRect::jsonObject() const
{
    return { { QStringLiteral("x"), JSONValue::number(x) }, { QStringLiteral("y"), JSONValue::number(y) },
        { QStringLiteral("width"), JSONValue::number(width) },
        { QStringLiteral("height"), JSONValue::number(height) } };
}

PemoPixelRect PemoPixelRect::fromJSON(const JSONValue::Object &object, const QStringList &codingPath)
{
    const PemoRealtimeFormReader reader(object, codingPath);
    // The four reads follow the field order x, y, width, height, as the braced initialization
    // needs.
    return { reader.number(QStringLiteral("x")), reader.number(QStringLiteral("y")),
        reader.number(QStringLiteral("width")), reader.number(QStringLiteral("height")) };
}

size_t qHash(const PemoPixelRect &rect, size_t seed)
{
    // Covers all four fields, so equal rectangles hash alike.
    return PemoRealtimeHasher(seed).add(rect.x).add(rect.y).add(rect.width).add(rect.height).value();
}
