/*
 * Pure arithmetic for the face, with no state of its own. It gives the centred face square, the
 * pointer offset both eyes share and each eye's oval, all from the fractions held in
 * PemoFaceGeometry.
 */
#include "onboarding/PemoFaceGeometry.h"

#include <algorithm>
#include <cmath>

QRectF PemoFaceGeometry::faceSquare(const QSizeF &stageSize) const
{
    // A 400×300 stage gives a side of 300 at (50, 0). Negative sizes clamp to a side of 0.
    const qreal side = std::max<qreal>(0, std::min({ maxFaceSide, stageSize.width(), stageSize.height() }));
    const QPointF center(stageSize.width() / 2, stageSize.height() / 2);
    return QRectF(center - QPointF(side / 2, side / 2), QSizeF(side, side));
}

QPointF PemoFaceGeometry::eyeOffset(
    const QSizeF &stageSize, const QPointF &stageOriginInWindow, const std::optional<QPointF> &cursorInWindow) const
{
    if (!cursorInWindow) {
        return {};
    }
    const QRectF face = faceSquare(stageSize);
    const qreal side = face.width();
    const QPointF eyesMidpoint
        = stageOriginInWindow + face.topLeft() + side * (leftEyeCenterNormalized + rightEyeCenterNormalized) / 2;
    const QPointF delta = *cursorInWindow - eyesMidpoint;
    const qreal distance = std::hypot(delta.x(), delta.y());
    // Returning early here avoids dividing by a near-zero distance when the pointer is on the
    // midpoint.
    if (distance <= 0.1) {
        return {};
    }
    // With side 300 the eyes travel at most 10.5 px, reached at 260 px away. A pointer 130 px away
    // moves them 5.25 px along the unit direction.
    const qreal travel = std::min<qreal>(1, distance / cursorSaturationDistance) * side * maxEyeTravelFraction;
    return delta / distance * travel;
}

QRectF PemoFaceGeometry::eyeRect(Eye eye, const QRectF &faceSquare, const QPointF &offset, qreal blinkPhase) const
{
    const qreal side = faceSquare.width();
    const QPointF center = faceSquare.topLeft()
        + side * (eye == Eye::left ? leftEyeCenterNormalized : rightEyeCenterNormalized) + offset;
    const qreal radiusX = side * eyeRadiusNormalized.width();
    // Only the vertical radius shrinks. With side 300 it is 44.1 open, 26.4 at phase 0.5 and 8.7
    // closed, while the width stays 66.6.
    const qreal radiusY = side
        * (eyeRadiusNormalized.height() + blinkPhase * (eyeBlinkRadiusYNormalized - eyeRadiusNormalized.height()));
    return QRectF(center.x() - radiusX, center.y() - radiusY, 2 * radiusX, 2 * radiusY);
}
