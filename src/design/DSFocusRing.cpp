#include "design/DSFocusRing.h"

#include "design/DSAnimatedValue.h"
#include "design/DSColor.h"
#include "design/DSViewKit.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>

#include <algorithm>

namespace {

constexpr const char *radiusProperty = "dsFocusRingRadius";
constexpr const char *groupProperty = "dsFocusRingGroup";
// Whether the focus came from the keyboard (or from code acting for it): the ring is for that focus only, not for
// the first control a window hands its focus to when it opens.
constexpr const char *keyboardProperty = "dsFocusRingByKeyboard";

// The focusable members of `button`'s arrow-key group, in reading order.
QList<QAbstractButton *> groupOf(QAbstractButton *button)
{
    const QVariant group = button->property(groupProperty);
    QList<QAbstractButton *> members;
    if (!group.isValid() || !button->parentWidget()) {
        return members;
    }
    for (QAbstractButton *member : button->parentWidget()->findChildren<QAbstractButton *>()) {
        if (member->property(groupProperty) == group && member->isVisibleTo(button->window()) && member->isEnabled()) {
            members.append(member);
        }
    }
    const auto place = [button](const QWidget *widget) {
        return widget->mapTo(button->window(), QPoint());
    };
    std::sort(members.begin(), members.end(), [&place](QWidget *a, QWidget *b) {
        const QPoint pa = place(a);
        const QPoint pb = place(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return members;
}

// Moves the focus one step within the group; false when `key` is no arrow or the button is in no group.
bool moveWithinGroup(QAbstractButton *button, int key)
{
    int step = 0;
    if (key == Qt::Key_Left || key == Qt::Key_Up) {
        step = -1;
    } else if (key == Qt::Key_Right || key == Qt::Key_Down) {
        step = 1;
    }
    const QList<QAbstractButton *> members = step ? groupOf(button) : QList<QAbstractButton *>();
    const qsizetype index = members.indexOf(button);
    if (index < 0) {
        return false;
    }
    const qsizetype next = index + step;
    if (next >= 0 && next < members.size()) {
        members[next]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    }
    return true;
}

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    const qreal corner = radius < 0 ? rect.height() / 2 : radius;
    QPainterPath path;
    path.addRoundedRect(rect, corner, corner);
    return path;
}

// One filter for every attached button: keys, focus changes and the ring painted after the button's own drawing.
class FocusRingFilter final : public QObject
{
public:
    static FocusRingFilter &shared()
    {
        static FocusRingFilter filter;
        return filter;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Nothing once the button is being taken apart (its own part already gone).
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button) {
            return false;
        }
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Return belongs to the focused button, not to a window-wide default action.
            if (isReturn(static_cast<QKeyEvent *>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (isReturn(key)) {
                key->accept();
                if (!key->isAutoRepeat() && button->isEnabled()) {
                    button->click();
                }
                return true;
            }
            if (!(key->modifiers() & ~Qt::KeypadModifier) && moveWithinGroup(button, key->key())) {
                key->accept();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                break; // the window coming back keeps what the focus was
            case Qt::MouseFocusReason:
                button->setProperty(keyboardProperty, false);
                break;
            default:
                button->setProperty(keyboardProperty, true);
                break;
            }
            button->update();
            break;
        case QEvent::FocusOut:
            button->update();
            break;
        case QEvent::Paint:
            if (DSFocusRing::isShown(button)) {
                // The button draws first (its own handler, past the filters); the ring goes over its edge.
                const bool handled = static_cast<QObject *>(button)->event(event);
                QPainter painter(button);
                DSFocusRing::paint(painter, QRectF(button->rect()), button->property(radiusProperty).toReal());
                return handled;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace DSFocusRing {

void attach(QAbstractButton *button, qreal radius)
{
    button->setFocusPolicy(Qt::TabFocus);
    setRadius(button, radius);
    button->installEventFilter(&FocusRingFilter::shared());
}

void setRadius(QAbstractButton *button, qreal radius)
{
    button->setProperty(radiusProperty, radius);
}

void paint(QPainter &painter, const QRectF &bounds, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF outer = bounds.adjusted(1, 1, -1, -1);
    painter.setPen(QPen(DSColor::lightAccentText(), 2));
    painter.drawPath(roundedPath(outer, radius));
    const QRectF inner = bounds.adjusted(2.75, 2.75, -2.75, -2.75);
    painter.setPen(QPen(DSColor::white(), 1.5));
    painter.drawPath(roundedPath(inner, radius < 0 ? radius : std::max<qreal>(0, radius - 1.75)));
    painter.restore();
}

void groupArrowKeys(const QList<QAbstractButton *> &buttons)
{
    static quint64 groups = 0;
    const quint64 group = ++groups;
    for (QAbstractButton *button : buttons) {
        button->setProperty(groupProperty, group);
    }
}

bool isShown(const QWidget *widget)
{
    return widget->hasFocus() && widget->property(radiusProperty).isValid()
        && widget->property(keyboardProperty).toBool();
}

void paintField(QPainter &painter, const QRectF &bounds, qreal focus, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal lineWidth = 0.8 + (1.2 - 0.8) * focus;
    const QColor border = Color::mixed(DSColor::lightBorder(), DSViewKit::withOpacity(DSColor::pemoBlue(), 0.7), focus);
    const qreal inset = lineWidth / 2;
    const QPainterPath path = roundedPath(bounds.adjusted(inset, inset, -inset, -inset), radius);
    painter.fillPath(path, DSColor::lightSurface());
    painter.strokePath(path, QPen(border, lineWidth));
    painter.restore();
}

void follow(DSAnimatedValue &focus, bool focused)
{
    focus.animateTo(focused ? 1.0 : 0.0, 150, QEasingCurve::InOutQuad);
}

} // namespace DSFocusRing
