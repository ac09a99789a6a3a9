/*
 * Renders the spinner ring once into a pixmap cached per device pixel ratio, and paints each frame
 * by rotating that pixmap about the given centre. angle maps elapsed time to degrees within one
 * period, and bounds gives a square that holds the rotated ring.
 */
#include "overlay/BuddySpinnerGlyph.h"

#include "design/DSColor.h"
#include "overlay/BuddyGlyph.h"

#include <QConicalGradient>
#include <QPainter>

#include <cmath>

double BuddySpinnerGlyph::angle(std::chrono::milliseconds elapsed)
{
    // C++ % keeps the dividend's sign, so a negative remainder is shifted up one period. For
    // example, -200 ms stays -200, becomes 600, and gives 270 degrees.
    const auto phase = elapsed.count() % period.count();
    return 360.0 * double(phase < 0 ? phase + period.count() : phase) / double(period.count());
}

QRectF BuddySpinnerGlyph::bounds(const QPointF &centre)
{
    // The ring's outer edge spans 14 + 2.5 = 16.5, and 2 more of margin gives an 18.5 square.
    const double side = diameter + lineWidth + 2;
    return { centre.x() - side / 2, centre.y() - side / 2, side, side };
}

void BuddySpinnerGlyph::paint(QPainter &painter, const QPointF &centre, double angleDegrees)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF box = bounds(QPointF(0, 0));
    // The sprite is rebuilt when the device pixel ratio changes, so it is drawn at the target's
    // resolution.
    if (m_sprite.isNull() || m_spriteRatio != ratio) {
        QPixmap sprite((box.size() * ratio).toSize());
        sprite.setDevicePixelRatio(ratio);
        sprite.fill(Qt::transparent);
        QPainter ring(&sprite);
        ring.setRenderHint(QPainter::Antialiasing);
        // This maps the box's top-left to the pixmap's origin, so the ring below is drawn centred
        // on (0, 0).
        ring.translate(-box.topLeft());
        // White at the start of the arc, blue opposite, white again: symmetric, so the gradient's own sense of
        // rotation does not matter.
        QConicalGradient gradient(QPointF(0, 0), 0);
        gradient.setColorAt(0, Color::fromHex(u"#FFFFFF"));
        gradient.setColorAt(0.5, BuddyGlyph::skyBlue());
        gradient.setColorAt(1, Color::fromHex(u"#FFFFFF"));
        QPen pen(QBrush(gradient), lineWidth, Qt::SolidLine, Qt::RoundCap);
        ring.setPen(pen);
        const QRectF circle(-diameter / 2, -diameter / 2, diameter, diameter);
        // From 0.15 to 0.85 of the way round, clockwise from three o'clock (Qt counts anticlockwise).
        ring.drawArc(circle, int(-0.15 * 360 * 16), int(-0.70 * 360 * 16));
        ring.end();
        m_sprite = sprite;
        m_spriteRatio = ratio;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Translating before rotating turns the sprite about the ring's centre rather than about its
    // corner.
    painter.translate(centre);
    painter.rotate(angleDegrees);
    painter.drawPixmap(box.topLeft(), m_sprite);
    painter.restore();
}
