#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <chrono>

class QPainter;

// The processing glyph: a ring with a 30 % gap, shaded white-blue-white around its centre, turning once every
// 0.8 s from the moment it is shown. The ring is rendered once; a frame only rotates it.
class BuddySpinnerGlyph
{
public:
    static constexpr double diameter = 14;
    static constexpr double lineWidth = 2.5;
    static constexpr std::chrono::milliseconds period { 800 };

    // Rotation in degrees, clockwise, `elapsed` after the spinner was shown (0 at the start of every showing).
    static double angle(std::chrono::milliseconds elapsed);
    // A rectangle that holds the ring at any rotation.
    static QRectF bounds(const QPointF &centre);

    void paint(QPainter &painter, const QPointF &centre, double angleDegrees);

private:
    QPixmap m_sprite;
    qreal m_spriteRatio = 0;
};
