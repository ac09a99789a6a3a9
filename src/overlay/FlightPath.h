#pragma once

#include <QPointF>

// The buddy's flight between two points of one display's view: an arc above the straight line, eased at both
// ends, at 800 pt/s but never shorter than 0.6 s or longer than 1.4 s, drawn at 60 frames a second.
struct FlightPath {
    static constexpr int framesPerSecond = 60;
    static constexpr double speed = 800; // pt per second
    static constexpr double shortestSeconds = 0.6;
    static constexpr double longestSeconds = 1.4;
    static constexpr double maximumArcHeight = 80;
    static constexpr double arcHeightPerDistance = 0.2;
    static constexpr double scalePulse = 0.3;

    QPointF start;
    QPointF control;
    QPointF target;
    int frameCount = 0;

    static FlightPath between(const QPointF &start, const QPointF &target);
    static int frameCountFor(double distance);

    // Where the glyph is and how large it is drawn on frame `frame` (1 to frameCount).
    QPointF position(int frame) const;
    double scale(int frame) const;
};
