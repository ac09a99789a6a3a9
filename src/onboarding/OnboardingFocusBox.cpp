#include "onboarding/OnboardingFocusBox.h"

#include "design/DSColor.h"

#include <QFocusEvent>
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

std::optional<bool> focusChange(const QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        return true;
    }
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            return false;
        }
    }
    return std::nullopt;
}

} // namespace OnboardingFocusBox
