#pragma once

#include "design/Easing.h"

#include <chrono>

// A number that moves from one value to another along an easing curve, evaluated at any time; a new target
// starts from wherever the value is at that moment. Holds no timer: whoever draws it asks for value(now).
class EasedValue
{
public:
    using Time = std::chrono::milliseconds;

    explicit EasedValue(double value = 0)
        : m_from(value)
        , m_to(value)
    {
    }

    void jumpTo(double value);
    void animateTo(double target, Time now, Transition transition);

    double value(Time now) const;
    double target() const { return m_to; }
    bool isAnimating(Time now) const;

private:
    double m_from;
    double m_to;
    Time m_start { 0 };
    Transition m_transition;
};
