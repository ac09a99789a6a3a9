/*
 * Computes and paints the listening bars as pure functions of a microphone power level and a time
 * in seconds. The level passes a noise floor and a gain. Each bar's height adds a resting height,
 * a rise scaled by that bar's profile value and the shaped level, and a sine ripple offset by the
 * bar's index. bars lays the rectangles out left to right around the centre, and paint draws them.
 */
#include "overlay/BuddyWaveformGlyph.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace BuddyWaveformGlyph {

namespace {

constexpr double noiseFloor = 0.008;
constexpr double levelGain = 2.85;
constexpr double restingHeight = 3;
constexpr double risingHeight = 10;
constexpr double rippleHeight = 1.5;

int usableBarCount(int barCount, const QList<double> &profile)
{
    // Only as many bars as the profile has values are drawn, and a negative count draws none.
    return std::clamp(barCount, 0, int(profile.size()));
}

double rowWidth(int count)
{
    // n bars with n - 1 gaps: 5 bars give 5 * 2 + 4 * 2 = 18.
    return count <= 0 ? 0 : count * barWidth + (count - 1) * barSpacing;
}

} // namespace

QList<double> listeningBarProfile()
{
    return { 0.4, 0.7, 1.0, 0.7, 0.4 };
}

double normalizedLevel(double audioPowerLevel)
{
    const double aboveFloor = audioPowerLevel - noiseFloor;
    // Example: a level of 0.108 is 0.1 above the floor and gives 2.85 * 0.1 = 0.285. Anything from
    // about 0.359 upwards caps at 1.
    return aboveFloor <= 0 ? 0 : std::min(1.0, levelGain * aboveFloor);
}

double barHeight(double audioPowerLevel, double profile, int index, double seconds)
{
    const double level = normalizedLevel(audioPowerLevel);
    // The 0.76 exponent lifts low levels, and the ripple term runs from 0 to 1.5. A bar with
    // profile 1 at full level therefore reaches at most 3 + 10 + 1.5 = 14.5.
    return restingHeight + risingHeight * profile * std::pow(level, 0.76)
        + rippleHeight * 0.5 * (std::sin(0.35 * index + 3.6 * seconds) + 1);
}

QList<QRectF> bars(
    const QPointF &centre, double audioPowerLevel, int barCount, const QList<double> &profile, double seconds)
{
    const int count = usableBarCount(barCount, profile);
    QList<QRectF> result;
    result.reserve(count);
    double x = centre.x() - rowWidth(count) / 2;
    for (int i = 0; i < count; ++i) {
        const double height = barHeight(audioPowerLevel, profile.at(i), i, seconds);
        result.append(QRectF(x, centre.y() - height / 2, barWidth, height));
        x += barWidth + barSpacing;
    }
    return result;
}

QRectF bounds(const QPointF &centre, int barCount)
{
    const double width = rowWidth(std::max(0, barCount));
    // The greatest height is a full rise plus a full ripple; it holds for profile values of at
    // most 1, as listeningBarProfile has.
    const double height = restingHeight + risingHeight + rippleHeight;
    return { centre.x() - width / 2, centre.y() - height / 2, width, height };
}

void paint(QPainter &painter, const QPointF &centre, double audioPowerLevel, int barCount, const QList<double> &profile,
    double seconds, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QRectF &bar : bars(centre, audioPowerLevel, barCount, profile, seconds)) {
        // A corner radius larger than half the 2 pt width rounds the ends fully.
        const double radius = std::min(barCornerRadius, std::min(bar.width(), bar.height()) / 2);
        painter.drawRoundedRect(bar, radius, radius);
    }
    painter.restore();
}

} // namespace BuddyWaveformGlyph
