/*
 * Writes a pixel point as an object with numeric x and y, reads it back with both members required
 * as numbers, and hashes it.
 */
#include "realtime/PemoPixelPoint.h"

#include "realtime/PemoRealtimeFormReader.h"
#include "realtime/PemoRealtimeHasher.h"

JSONValue::Object PemoPixelPoint::jsonObject() const
{
    return { { QStringLiteral("x"), JSONValue::number(x) }, { QStringLiteral("y"), JSONValue::number(y) } };
}

PemoPixelPoint PemoPixelPoint::fromJSON(const JSONValue::Object &object, const QStringList &codingPath)
{
    const PemoRealtimeFormReader reader(object, codingPath);
    return { reader.number(QStringLiteral("x")), reader.number(QStringLiteral("y")) };
}

size_t qHash(const PemoPixelPoint &point, size_t seed)
{
    // Hashes x then y, the two fields operator== compares.
    return PemoRealtimeHasher(seed).add(point.x).add(point.y).value();
}
