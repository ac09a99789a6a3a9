#pragma once

#include <QColor>

// The look shared by the selectable card, the compact tile and the goal chip: the fill and inside border of
// their rounded box for a selection and hover state. Selection wins over hover.
struct OnboardingSelectionLook {
    QColor fill;
    QColor border;
    qreal borderWidth = 1;

    static OnboardingSelectionLook of(bool isSelected, bool isHovered);
    // Part of the way (0 to 1) from one look to another, for the hover fade.
    static OnboardingSelectionLook blend(
        const OnboardingSelectionLook &from, const OnboardingSelectionLook &to, qreal t);

    friend bool operator==(const OnboardingSelectionLook &, const OnboardingSelectionLook &) = default;
};
