#pragma once

#include <QRect>

class QPainter;

// The rounded box of the onboarding text controls: white, with a 1-wide border that turns accent blue and 2 wide
// while the control has the keyboard focus.
namespace OnboardingFocusBox {

void paint(QPainter &painter, const QRect &bounds, bool focused);

} // namespace OnboardingFocusBox
