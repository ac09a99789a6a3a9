/*
 * Computes a buddy flight as a quadratic Bézier curve from start to target, with the control point
 * lifted above the midpoint and a frame count derived from distance and speed. Each frame's
 * position and size are sampled from smoothstep-eased progress.
 */
#include "overlay/FlightPath.h"

#include "design/Easing.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

FlightPath FlightPath::between(const QPointF &start, const QPointF &target)
{
    const double distance = QLineF(start, target).length();
    const QPointF middle = (start + target) / 2;
    // The arc is a fifth of the distance, capped at 80: 200 pt of distance gives 40 pt, while
    // 1,000 pt would give 200 and is capped at 80.
    const double arc = std::min(maximumArcHeight, arcHeightPerDistance * distance);
    return { start, QPointF(middle.x(), middle.y() - arc), target, frameCountFor(distance) };
}

int FlightPath::frameCountFor(double distance)
{
    const double seconds = distance / speed;
    // Flights of up to 480 pt take the 0.6 s minimum, which is 36 frames; flights beyond 1,120 pt
    // are capped at 1.4 s, which is 84 frames.
    if (seconds <= shortestSeconds) {
        return int(std::lround(shortestSeconds * framesPerSecond));
    }
    // The small allowance keeps exact multiples of a frame (1,000 pt = 75 frames) from losing one to rounding.
    return int(std::floor(std::min(seconds, longestSeconds) * framesPerSecond + 1e-9));
}

QPointF FlightPath::position(int frame) const
{
    const double t = std::clamp(double(frame) / double(frameCount), 0.0, 1.0);
    const double e = ease(EasingCurve::smoothstep, t);
    const double u = 1 - e;
    return u * u * start + 2 * u * e * control + e * e * target;
}

double FlightPath::scale(int frame) const
{
    const double t = std::clamp(double(frame) / double(frameCount), 0.0, 1.0);
    // The glyph grows to 1.3 times its size at mid-flight and is back at 1 at both ends.
    return 1 + scalePulse * std::sin(std::numbers::pi * t);
}
