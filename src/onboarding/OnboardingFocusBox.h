#pragma once

#include <QRect>

#include <optional>

class QEvent;
class QPainter;

// The rounded box of the onboarding text controls: white, with a 1-wide border that turns accent blue and 2 wide
// while the control has the keyboard focus.
namespace OnboardingFocusBox {

void paint(QPainter &painter, const QRect &bounds, bool focused);

// What a focus event seen on the control's editor means for the questionnaire's focus value: true when the
// editor took the focus, false when it lost it to something else, none for other events and for the window
// merely losing activation (the field keeps its focus then).
std::optional<bool> focusChange(const QEvent *event);

} // namespace OnboardingFocusBox
