#pragma once

#include "overlay/RandomSource.h"

#include <algorithm>

// Draws at a fixed fraction of every range (0 gives the low end, 1 the high end) unless told otherwise, so
// timings under test are exact; records how many draws were made.
class FakeRandomSource final : public RandomSource
{
public:
    explicit FakeRandomSource(double fraction = 0)
        : m_fraction(fraction)
    {
    }

    double uniform(double low, double high) override
    {
        ++m_draws;
        return low + (high - low) * m_fraction;
    }
    int index(int count) override
    {
        ++m_draws;
        return std::clamp(m_index, 0, count - 1);
    }

    void setFraction(double fraction) { m_fraction = fraction; }
    void setIndex(int index) { m_index = index; }
    int draws() const { return m_draws; }

private:
    double m_fraction;
    int m_index = 0;
    int m_draws = 0;
};
