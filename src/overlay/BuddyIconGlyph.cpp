/*
 * Draws the buddy icon: geometry derives the disc and eye rectangles from the offered space, and
 * paint fills them in blue and white. paintSubtle instead renders the artwork from the registered
 * resources.
 */
#include "overlay/BuddyIconGlyph.h"

#include "overlay/BuddyGlyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>

namespace BuddyIconGlyph {

Geometry geometry(const QRectF &offered, bool isBlinking)
{
    // The icon is a square of the smaller side, centred. For 100 × 60 offered, c = 60 and the disc
    // spans x 20 to 80.
    const double c = std::min(offered.width(), offered.height());
    const QRectF box(offered.center().x() - c / 2, offered.center().y() - c / 2, c, c);
    const double eyeWidth = 0.222 * c;
    const double eyeHeight = isBlinking ? 0.058 * c : 0.293 * c;
    auto eye = [&](double x) {
        const QPointF centre = box.topLeft() + QPointF(x * c, 0.392 * c);
        return QRectF(centre.x() - eyeWidth / 2, centre.y() - eyeHeight / 2, eyeWidth, eyeHeight);
    };
    // The eye corner radius is non-zero only when blinking, matching the flattened eye height.
    return { box, eye(0.356), eye(0.644), isBlinking ? 0.029 * c : 0 };
}

void paint(QPainter &painter, const QRectF &offered, bool isBlinking, const QColor &skyBlue)
{
    const Geometry parts = geometry(offered, isBlinking);
    // Save and restore leave the caller's painter state as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(skyBlue);
    painter.drawEllipse(parts.disc);
    painter.setBrush(Qt::white);
    for (const QRectF &eye : { parts.leftEye, parts.rightEye }) {
        if (isBlinking) {
            painter.drawRoundedRect(eye, parts.eyeCornerRadius, parts.eyeCornerRadius);
        } else {
            painter.drawEllipse(eye);
        }
    }
    painter.restore();
}

void paintSubtle(QPainter &painter, const QRectF &offered, bool isBlinking)
{
    BuddyGlyph::ensureResources();
    // The SVG is loaded on every call; an unreadable resource leaves the painter untouched.
    QSvgRenderer renderer(
        isBlinking ? QStringLiteral(":/overlay/pemo-toolbar-blink.svg") : QStringLiteral(":/overlay/pemo-toolbar.svg"));
    if (!renderer.isValid()) {
        return;
    }
    const QSizeF size = QSizeF(renderer.defaultSize()).scaled(offered.size(), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(offered.center() - QPointF(size.width() / 2, size.height() / 2), size));
}

} // namespace BuddyIconGlyph
