/*
 * Base button for choices whose content is a child layout. Its size hints and height-for-width
 * pass through to that layout, with fixed defaults when there is none. setSelected() sets the
 * selection from outside, mirrors it into the checked state and emits selectionChanged. Entering
 * and leaving animate m_hoverFade between 0 and 1, and paintEvent draws the rounded box in
 * OnboardingSelectionLook blended by that value.
 */
#include "onboarding/OnboardingSelectableButton.h"

#include "design/DSAnimatedValue.h"
#include "design/DSFocusRing.h"
#include "design/PointerCursorView.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

OnboardingSelectableButton::OnboardingSelectableButton(qreal cornerRadius, Scheduler &scheduler, QWidget *parent)
    : QAbstractButton(parent)
    , m_cornerRadius(cornerRadius)
    , m_hoverFade(new DSAnimatedValue(0.0, scheduler, this))
{
    // Lets the widget receive hover events and repaint as the pointer enters and leaves.
    setAttribute(Qt::WA_Hover);
    setCheckable(true);
    DSFocusRing::attachChoice(this, cornerRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    new PointerCursorView(this);
    connect(m_hoverFade, &DSAnimatedValue::changed, this, qOverload<>(&QWidget::update));
}

void OnboardingSelectableButton::setSelected(bool selected)
{
    // Only a real change emits, so setting the same selection twice signals nothing.
    if (m_isSelected == selected) {
        return;
    }
    m_isSelected = selected;
    setChecked(selected);
    update();
    Q_EMIT selectionChanged();
}

bool OnboardingSelectableButton::isHoverFading() const
{
    return m_hoverFade->isAnimating();
}

OnboardingSelectionLook OnboardingSelectableButton::presentedLook() const
{
    // Only the hover look fades: at a fade of 0.5 the look is halfway between the unhovered and
    // hovered looks of the current selection, while a change of selection switches at once.
    return OnboardingSelectionLook::blend(OnboardingSelectionLook::of(m_isSelected, false),
        OnboardingSelectionLook::of(m_isSelected, true), m_hoverFade->value().toReal());
}

bool OnboardingSelectableButton::hasHeightForWidth() const
{
    return layout() && layout()->hasHeightForWidth();
}

int OnboardingSelectableButton::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : QAbstractButton::heightForWidth(width);
}

QSize OnboardingSelectableButton::sizeHint() const
{
    // Without a layout the button prefers 100 × 40.
    return layout() ? layout()->totalSizeHint() : QSize(100, 40);
}

QSize OnboardingSelectableButton::minimumSizeHint() const
{
    return layout() ? layout()->totalMinimumSize() : QSize(0, 0);
}

void OnboardingSelectableButton::paintEvent(QPaintEvent *)
{
    const OnboardingSelectionLook look = presentedLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the border width inset keeps the stroke inside. With a border of 2, the box moves in by
    // 1 and the radius drops by 1, so the outer edge keeps cornerRadius.
    const qreal inset = look.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(look.border, look.borderWidth));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(box, m_cornerRadius - inset, m_cornerRadius - inset);
}

void OnboardingSelectableButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void OnboardingSelectableButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void OnboardingSelectableButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    // Nothing fades while nobody can see it.
    m_isHovered = false;
    m_hoverFade->jumpTo(0.0);
}

void OnboardingSelectableButton::setHovered(bool hovered)
{
    // A repeated enter or leave does not restart the fade.
    if (m_isHovered == hovered) {
        return;
    }
    m_isHovered = hovered;
    m_hoverFade->animateTo(hovered ? 1.0 : 0.0, 150, QEasingCurve::OutCubic);
}
