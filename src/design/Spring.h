#pragma once

#include <QPointF>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

// A damped spring described the way designers tune it: `response` is the period of the undamped oscillation in
// seconds and `dampingFraction` is 1 for no overshoot, less for some bounce (values above 1 behave as 1).
struct SpringParameters {
    double response = 0.2;
    double dampingFraction = 0.6;
};

namespace SpringDetail {
inline double magnitude(double value)
{
    return std::abs(value);
}
inline double magnitude(const QPointF &value)
{
    return std::hypot(value.x(), value.y());
}
} // namespace SpringDetail

// A value (a number or a point) pulled towards its target by a spring, solved in closed form, so any frame rate
// gives the same path and a retarget mid-flight keeps the current velocity. Holds no timer.
template<typename T> class SpringValue
{
public:
    using Time = std::chrono::milliseconds;

    explicit SpringValue(T value = T(), SpringParameters parameters = {})
        : m_parameters(parameters)
        , m_target(value)
        , m_displacement()
        , m_velocity()
    {
    }

    void jumpTo(T value)
    {
        m_target = value;
        m_displacement = T();
        m_velocity = T();
    }

    void setTarget(T target, Time now)
    {
        const T current = value(now);
        const T velocityNow = velocity(now);
        m_target = target;
        m_displacement = current - target;
        m_velocity = velocityNow;
        m_start = now;
    }

    T target() const { return m_target; }

    T value(Time now) const
    {
        const Solution &at = solutionAt(now);
        return m_target + m_displacement * at.a + m_velocity * at.b;
    }

    // Units per second.
    T velocity(Time now) const
    {
        const Solution &at = solutionAt(now);
        return m_displacement * at.da + m_velocity * at.db;
    }

    // Close enough to rest that drawing another frame would change nothing visible.
    bool isSettled(Time now, double tolerance = 0.01) const
    {
        return SpringDetail::magnitude(value(now) - m_target) < tolerance
            && SpringDetail::magnitude(velocity(now)) < tolerance * 10;
    }

private:
    double seconds(Time now) const { return std::max(0.0, double((now - m_start).count()) / 1000.0); }
    double omega() const { return 2 * std::numbers::pi / std::max(m_parameters.response, 1e-3); }
    double zeta() const { return std::clamp(m_parameters.dampingFraction, 1e-3, 1.0); }

    // x(t) = a(t) * x0 + b(t) * v0 for the spring's displacement x and initial velocity v0, and v(t) = a'(t) * x0 +
    // b'(t) * v0. As it stands, the solution at t = 0.
    struct Solution {
        double a = 1;
        double b = 0;
        double da = 0;
        double db = 1;
    };

    // A frame asks for the value, the velocity and whether it has settled at one time, often more than once: the
    // solution for the last time asked is kept.
    const Solution &solutionAt(Time now) const
    {
        const double t = seconds(now);
        if (t != m_solvedAt) {
            m_solution = solve(t);
            m_solvedAt = t;
        }
        return m_solution;
    }

    Solution solve(double t) const
    {
        const double w0 = omega();
        const double z = zeta();
        const double decay = std::exp(-z * w0 * t);
        if (z >= 1.0) {
            return { decay * (1 + w0 * t), decay * t, -decay * w0 * w0 * t, decay * (1 - w0 * t) };
        }
        const double wd = w0 * std::sqrt(1 - z * z);
        const double sine = std::sin(wd * t);
        const double cosine = std::cos(wd * t);
        return { decay * (cosine + z * w0 / wd * sine), decay * sine / wd, -decay * w0 * w0 / wd * sine,
            decay * (cosine - z * w0 / wd * sine) };
    }

    SpringParameters m_parameters;
    T m_target;
    T m_displacement; // value minus target at m_start
    T m_velocity; // at m_start
    Time m_start { 0 };
    // Seconds since m_start of the kept solution; it depends on nothing else.
    mutable double m_solvedAt = 0;
    mutable Solution m_solution;
};
