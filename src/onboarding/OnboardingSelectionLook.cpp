/*
 * Picks the fill, border and border width of a selectable box from its selection and hover state,
 * and interpolates between two such looks for fades.
 */
#include "onboarding/OnboardingSelectionLook.h"

#include "design/DSColor.h"

#include <algorithm>

namespace {

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    // Straight per-channel interpolation, alpha included: t = 0.5 between alpha 0 and alpha 1
    // gives 0.5.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
        float(from.greenF() + (to.greenF() - from.greenF()) * t), float(from.blueF() + (to.blueF() - from.blueF()) * t),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

OnboardingSelectionLook OnboardingSelectionLook::of(bool isSelected, bool isHovered)
{
    if (isSelected) {
        return { DSColor::lightSurfacePressed(), DSColor::lightPrimaryButtonBackground(), 1.5 };
    }
    if (isHovered) {
        return { DSColor::lightSurfaceHover(), DSColor::lightBorderHover(), 1 };
    }
    return { DSColor::lightSurface(), DSColor::lightBorder(), 1 };
}

OnboardingSelectionLook OnboardingSelectionLook::blend(
    const OnboardingSelectionLook &from, const OnboardingSelectionLook &to, qreal t)
{
    t = std::clamp<qreal>(t, 0, 1);
    // The end points return the given looks unchanged, so a finished fade compares equal to what
    // of() returns instead of carrying float rounding from mix; at t = 0.5 a border width of 1
    // towards 1.5 gives 1.25.
    if (t <= 0) {
        return from;
    }
    if (t >= 1) {
        return to;
    }
    return { mix(from.fill, to.fill, t), mix(from.border, to.border, t),
        from.borderWidth + (to.borderWidth - from.borderWidth) * t };
}
