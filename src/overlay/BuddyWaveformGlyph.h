#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

// The listening glyph: a centred row of thin bars that ripple with time and rise with the microphone level.
// Heights are a pure function of the level and the time, so the glyph keeps no animation state.
namespace BuddyWaveformGlyph {

inline constexpr double barWidth = 2;
inline constexpr double barSpacing = 2;
inline constexpr double barCornerRadius = 1.5;
inline constexpr int framesPerSecond = 36;

// The profile the buddy uses, one value per bar.
QList<double> listeningBarProfile();

// The level as it drives the bars: 0 up to the 0.008 noise floor, then rising to 1 at about 0.359.
double normalizedLevel(double audioPowerLevel);
// Height of bar `index` with profile value `profile` at time `seconds`.
double barHeight(double audioPowerLevel, double profile, int index, double seconds);
// The bars drawn for `barCount` (clamped to the profile's length, never negative), centred on `centre`.
QList<QRectF> bars(
    const QPointF &centre, double audioPowerLevel, int barCount, const QList<double> &profile, double seconds);
// A rectangle that holds every bar at any level and time.
QRectF bounds(const QPointF &centre, int barCount);

void paint(QPainter &painter, const QPointF &centre, double audioPowerLevel, int barCount, const QList<double> &profile,
    double seconds, const QColor &color);

} // namespace BuddyWaveformGlyph
