/*
 * Moves the keyboard focus between sibling choices when an arrow key is pressed. handle() turns
 * the key into a step of -1 or +1. members() lists the control's siblings in visual order, keeping
 * only those that can take Tab focus. The focus then goes to the neighbour at that step. Every
 * arrow key is consumed, even when there is no neighbour to move to.
 */
#include "onboarding/OnboardingGroupKeys.h"

#include <QKeyEvent>
#include <QLayout>
#include <QWidget>

namespace {

// The group's members in their visual order: the parent's layout when it has one, else its children.
QList<QWidget *> members(QWidget *control)
{
    QWidget *group = control->parentWidget();
    QList<QWidget *> widgets;
    if (!group) {
        return widgets;
    }
    if (QLayout *layout = group->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            if (QWidget *widget = layout->itemAt(i)->widget()) {
                widgets.append(widget);
            }
        }
    } else {
        // Without a layout, direct children in creation order stand in for the visual order.
        widgets = group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    }
    QList<QWidget *> reachable;
    for (QWidget *widget : std::as_const(widgets)) {
        // The control itself is kept even when hidden, disabled or not Tab-focusable, so indexOf()
        // finds it and the step is counted from its own place.
        if (widget == control
            || (widget->isVisibleTo(group) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))) {
            reachable.append(widget);
        }
    }
    return reachable;
}

} // namespace

bool OnboardingGroupKeys::handle(QWidget *control, QKeyEvent *event)
{
    // Any modifier except the keypad flag (Shift+Right, say) leaves the key to others, while the
    // keypad's own arrows still count.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        return false;
    }
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    default:
        return false;
    }
    const QList<QWidget *> group = members(control);
    const qsizetype at = group.indexOf(control) + step;
    // Left on the first member gives at = -1, so the key is eaten and the focus stays. A control
    // missing from the list would give -1 + 1 = 0, in range, hence the last check.
    if (at < 0 || at >= group.size() || group.indexOf(control) < 0) {
        event->accept();
        return true;
    }
    // The reason tells the receiving widget that it got keyboard focus, forward or backward by the
    // direction of the step.
    group[at]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    event->accept();
    return true;
}
