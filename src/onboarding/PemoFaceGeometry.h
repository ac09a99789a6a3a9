#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the onboarding face and its eyes go in the space a stage is given: the face is a circle as large as fits
// (up to `maxFaceSide`), centred; the eyes are ovals placed and sized in fractions of the face, squeezed toward
// their closed height by the blink phase, and both moved the same way toward the pointer. Coordinates are
// logical pixels, y downwards.
struct PemoFaceGeometry {
    enum class Eye { left, right };

    qreal maxFaceSide = 340;
    QPointF leftEyeCenterNormalized { 0.356, 0.392 };
    QPointF rightEyeCenterNormalized { 0.644, 0.392 };
    QSizeF eyeRadiusNormalized { 0.111, 0.147 };
    qreal eyeBlinkRadiusYNormalized = 0.029;
    qreal maxEyeTravelFraction = 0.035;
    // Pointer distance at which the eyes have moved as far as they go.
    qreal cursorSaturationDistance = 260;

    // The face's square within a stage of `stageSize`.
    QRectF faceSquare(const QSizeF &stageSize) const;

    // How far both eyes move for a pointer at `cursorInWindow`, given where the stage's top-left corner lies in
    // that window: toward the pointer, growing with its distance from the eyes' midpoint up to the saturation
    // distance; nothing without a pointer or with one on the midpoint.
    QPointF eyeOffset(const QSizeF &stageSize, const QPointF &stageOriginInWindow,
        const std::optional<QPointF> &cursorInWindow) const;

    // The eye's oval in stage coordinates; `blinkPhase` 0 is open, 1 closed.
    QRectF eyeRect(Eye eye, const QRectF &faceSquare, const QPointF &offset, qreal blinkPhase) const;
};
