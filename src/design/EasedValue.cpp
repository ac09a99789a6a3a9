/*
 * animateTo() takes the current value as the new start, and value() maps elapsed time over the
 * duration through ease(), returning the target once time has run out.
 */
#include "design/EasedValue.h"

void EasedValue::jumpTo(double value)
{
    m_from = value;
    m_to = value;
    m_transition = {};
}

void EasedValue::animateTo(double target, Time now, Transition transition)
{
    if (transition.isInstant()) {
        jumpTo(target);
        return;
    }
    // Retargeting mid-flight starts from value(now), so the motion never jumps.
    m_from = value(now);
    m_to = target;
    m_start = now;
    m_transition = transition;
}

double EasedValue::value(Time now) const
{
    if (!isAnimating(now)) {
        return m_to;
    }
    const double t = double((now - m_start).count()) / double(m_transition.duration.count());
    return m_from + (m_to - m_from) * ease(m_transition.curve, t);
}

bool EasedValue::isAnimating(Time now) const
{
    return !m_transition.isInstant() && now < m_start + m_transition.duration && m_from != m_to;
}
