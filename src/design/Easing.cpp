#include "design/Easing.h"

#include <algorithm>
#include <cmath>

namespace {

// x or y of a cubic Bézier from (0,0) to (1,1) with control values p1 and p2.
double bezier(double s, double p1, double p2)
{
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double bezierSlope(double s, double p1, double p2)
{
    const double u = 1 - s;
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

// Solves x(s) = t for s (Newton, falling back to bisection where the slope is flat), then returns y(s).
double cubicTiming(double t, double x1, double y1, double x2, double y2)
{
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(s, x1, x2) - t;
        if (std::abs(error) < 1e-7) {
            return bezier(s, y1, y2);
        }
        const double slope = bezierSlope(s, x1, x2);
        if (std::abs(slope) < 1e-6) {
            break;
        }
        s = std::clamp(s - error / slope, 0.0, 1.0);
    }
    double low = 0;
    double high = 1;
    s = t;
    for (int i = 0; i < 50; ++i) {
        const double x = bezier(s, x1, x2);
        if (std::abs(x - t) < 1e-7) {
            break;
        }
        (x < t ? low : high) = s;
        s = (low + high) / 2;
    }
    return bezier(s, y1, y2);
}

} // namespace

double ease(EasingCurve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case EasingCurve::linear:
        return t;
    case EasingCurve::easeIn:
        return cubicTiming(t, 0.42, 0, 1, 1);
    case EasingCurve::easeOut:
        return cubicTiming(t, 0, 0, 0.58, 1);
    case EasingCurve::easeInOut:
        return cubicTiming(t, 0.42, 0, 0.58, 1);
    case EasingCurve::smoothstep:
        return t * t * (3 - 2 * t);
    }
    return t;
}
