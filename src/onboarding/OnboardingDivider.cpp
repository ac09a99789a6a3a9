#include "onboarding/OnboardingDivider.h"

#include "design/DSColor.h"

#include <QPainter>

OnboardingDivider::OnboardingDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OnboardingDivider::paintEvent(QPaintEvent *)
{
    // Half a point: the border colour at half strength over one pixel.
    QPainter painter(this);
    QColor color = DSColor::lightBorder();
    color.setAlphaF(0.5f);
    painter.fillRect(rect(), color);
}
