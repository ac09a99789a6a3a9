#include "onboarding/OnboardingFocusBox.h"

#include "design/DSColor.h"

#include <QPainter>

namespace OnboardingFocusBox {

void paint(QPainter &painter, const QRect &bounds, bool focused)
{
    const qreal width = focused ? 2 : 1;
    const qreal inset = width / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(focused ? DSColor::lightAccent() : DSColor::lightBorder(), width));
    painter.setBrush(DSColor::lightSurface());
    painter.drawRoundedRect(QRectF(bounds).adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
}

} // namespace OnboardingFocusBox
