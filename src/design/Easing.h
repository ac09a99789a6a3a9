#pragma once

#include <chrono>

// Timing curves of the application's animations. The ease curves are the usual cubic Bézier timing functions
// (ease-in 0.42,0,1,1; ease-out 0,0,0.58,1; ease-in-out 0.42,0,0.58,1).
enum class EasingCurve { linear, easeIn, easeOut, easeInOut, smoothstep };

// Progress along `curve` for linear progress `t`, both in [0, 1]; `t` outside is clamped.
double ease(EasingCurve curve, double t);

// How a change of a value is to be shown: at once (zero duration) or along a curve.
struct Transition {
    EasingCurve curve = EasingCurve::linear;
    std::chrono::milliseconds duration { 0 };

    bool isInstant() const { return duration.count() <= 0; }
    friend bool operator==(const Transition &, const Transition &) = default;
};
