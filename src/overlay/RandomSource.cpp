/*
 * Backs RandomSource::system() with one function-local instance that draws every value from Qt's
 * global generator.
 */
#include "overlay/RandomSource.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

class SystemRandomSource final : public RandomSource
{
public:
    double uniform(double low, double high) override
    {
        // The clamp keeps floating-point rounding from giving a value outside [low, high].
        return std::clamp(low + QRandomGenerator::global()->generateDouble() * (high - low), low, high);
    }
    int index(int count) override { return count <= 1 ? 0 : QRandomGenerator::global()->bounded(count); }
};

} // namespace

RandomSource &RandomSource::system()
{
    static SystemRandomSource source;
    return source;
}
