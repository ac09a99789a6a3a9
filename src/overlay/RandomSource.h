#pragma once

// The buddy's few random choices (blink waits, typing delays, label phrases) come from here, so tests can
// script them.
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    // Uniform in [low, high].
    virtual double uniform(double low, double high) = 0;
    // Uniform in [0, count); count is at least 1.
    virtual int index(int count) = 0;

    // The process's generator (QRandomGenerator::global()).
    static RandomSource &system();
};
