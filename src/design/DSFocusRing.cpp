#include "design/DSFocusRing.h"

#include "design/DSAccessible.h"
#include "design/DSAnimatedValue.h"
#include "design/DSColor.h"
#include "design/DSViewKit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariant>

#include <algorithm>

namespace {

constexpr const char *radiusProperty = "dsFocusRingRadius";
constexpr const char *groupProperty = "dsFocusRingGroup";
// Whether the focus came from the user's own Tab, Shift+Tab or arrow keys: the ring is for that focus only, not for
// the first control a window hands its focus to when it opens, nor for focus the program moves.
constexpr const char *keyboardProperty = "dsFocusRingByKeyboard";
// A choice (a card, a chip) leaves Return to the window's default action; Space chooses it.
constexpr const char *choiceProperty = "dsFocusRingChoice";
// A button without a box of its own (a text button, a link) has its ring drawn around it, clear of its letters.
constexpr const char *outsideProperty = "dsFocusRingOutside";
// A choice of one answer: its group is one Tab stop.
constexpr const char *singleChoiceProperty = "dsFocusRingSingleChoice";
// The gap between such a button's edge and its ring's outer line.
constexpr int outsideMargin = 4;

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

// Every button of `button`'s group, shown or not, in their order on screen (until they are laid out, the order they
// were made in).
QList<QAbstractButton *> membersOf(QAbstractButton *button)
{
    const QVariant group = button->property(groupProperty);
    QList<QAbstractButton *> members;
    QWidget *parent = button->parentWidget();
    if (!group.isValid() || !parent) {
        return members;
    }
    for (QAbstractButton *member : parent->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        if (member->property(groupProperty) == group) {
            members.append(member);
        }
    }
    std::stable_sort(members.begin(), members.end(),
        [](const QWidget *a, const QWidget *b) { return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x(); });
    return members;
}

// Gives the Tab stop of `button`'s single-choice group to one of its buttons and takes it from the others: the one
// with the focus while the focus is inside (so that Tab goes on out of the group from there), else the checked one,
// else the first. A button without the stop still takes the focus the arrow keys give it.
void placeTabStop(QAbstractButton *button)
{
    const QList<QAbstractButton *> members = membersOf(button);
    const auto available = [](const QAbstractButton *member) {
        return !member->isHidden() && member->isEnabled();
    };
    QAbstractButton *stop = nullptr;
    for (QAbstractButton *member : members) {
        if (member == QApplication::focusWidget()) {
            stop = member;
        }
    }
    for (QAbstractButton *member : members) {
        if (!stop && member->isChecked() && available(member)) {
            stop = member;
        }
    }
    for (QAbstractButton *member : members) {
        if (!stop && available(member)) {
            stop = member;
        }
    }
    for (QAbstractButton *member : members) {
        const Qt::FocusPolicy policy = member == stop ? Qt::TabFocus : Qt::NoFocus;
        if (member->focusPolicy() != policy) {
            member->setFocusPolicy(policy);
        }
    }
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

// The ring of the focused text button or link, drawn around it: a widget of its own over the button, in the
// nearest scrolled viewport or else the window, so that the ring may reach past the button and its row. It follows
// the button as it or any container up to there moves, and goes when the ring does.
class OutsideRing final : public QWidget
{
public:
    static void follow(QAbstractButton *button)
    {
        static QPointer<OutsideRing> ring;
        const bool shown = button && button->property(outsideProperty).toBool() && DSFocusRing::isShown(button)
            && button->isVisible();
        if (!shown) {
            if (ring && (!button || ring->m_button == button)) {
                ring->setButton(nullptr);
            }
            return;
        }
        QWidget *host = hostOf(button);
        if (!ring) {
            ring = new OutsideRing(host);
        } else if (ring->parentWidget() != host) {
            ring->setParent(host);
        }
        ring->setButton(button);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!m_button) {
            return;
        }
        QPainter painter(this);
        const qreal radius = m_button->property(radiusProperty).toReal();
        DSFocusRing::paint(painter, QRectF(rect()), radius < 0 ? radius : radius + outsideMargin);
    }

private:
    explicit OutsideRing(QWidget *host)
        : QWidget(host)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    static QWidget *hostOf(QWidget *button)
    {
        QWidget *host = button->parentWidget();
        while (host && !host->isWindow() && !qobject_cast<QAbstractScrollArea *>(host->parentWidget())) {
            host = host->parentWidget();
        }
        return host ? host : button->window();
    }

    void setButton(QAbstractButton *button)
    {
        for (QWidget *watched : std::as_const(m_watched)) {
            if (watched) {
                watched->removeEventFilter(this);
            }
        }
        m_watched.clear();
        m_button = button;
        if (button) {
            for (QWidget *widget = button; widget && widget != parentWidget(); widget = widget->parentWidget()) {
                widget->installEventFilter(this);
                m_watched.append(widget);
            }
        }
        place();
    }

    void place()
    {
        if (!m_button || !m_button->isVisible() || !parentWidget()) {
            hide();
            return;
        }
        const QRect frame(m_button->mapTo(parentWidget(), QPoint()), m_button->size());
        setGeometry(frame.adjusted(-outsideMargin, -outsideMargin, outsideMargin, outsideMargin));
        raise();
        show();
        update();
    }

    QPointer<QAbstractButton> m_button;
    QList<QPointer<QWidget>> m_watched;
};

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
        if (button->property(singleChoiceProperty).toBool()) {
            switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::EnabledChange:
                placeTabStop(button);
                break;
            default:
                break;
            }
        }
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Return belongs to the focused button, not to a window-wide default action.
            if (isReturn(static_cast<QKeyEvent *>(event)) && !button->property(choiceProperty).toBool()) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (isReturn(key)) {
                if (button->property(choiceProperty).toBool()) {
                    key->ignore();
                    return false; // on to the window's default action
                }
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
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                button->setProperty(keyboardProperty, true);
                break;
            default:
                button->setProperty(keyboardProperty, false);
                break;
            }
            button->update();
            OutsideRing::follow(button);
            break;
        case QEvent::FocusOut:
        case QEvent::Hide:
            button->update();
            OutsideRing::follow(button);
            break;
        case QEvent::Paint:
            if (DSFocusRing::isShown(button) && !button->property(outsideProperty).toBool()) {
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
    DSAccessible::describe(button);
}

void attachChoice(QAbstractButton *button, qreal radius)
{
    attach(button, radius);
    button->setProperty(choiceProperty, true);
}

bool holdFocusOfVanishedControl(QWidget *place)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus->isVisible() && focus->isEnabled())) {
        return false;
    }
    if (!place) {
        place = focus->parentWidget();
        while (place && !place->isWindow() && !(place->isVisible() && place->isEnabled())) {
            place = place->parentWidget();
        }
    }
    if (place) {
        place->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void setOutside(QAbstractButton *button, bool outside)
{
    button->setProperty(outsideProperty, outside);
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

void groupSingleChoice(const QList<QAbstractButton *> &buttons)
{
    // The groups some of them leave give their Tab stop to another member once they are gone.
    QList<QPointer<QAbstractButton>> leftBehind;
    for (QAbstractButton *button : buttons) {
        for (QAbstractButton *member : membersOf(button)) {
            if (!buttons.contains(member)) {
                leftBehind.append(member);
            }
        }
    }
    groupArrowKeys(buttons);
    for (QAbstractButton *button : buttons) {
        if (!button->property(singleChoiceProperty).toBool()) {
            button->setProperty(singleChoiceProperty, true);
            QObject::connect(button, &QAbstractButton::toggled, button, [button] { placeTabStop(button); });
            DSAccessible::setFocusable(button, true);
        }
    }
    if (!buttons.isEmpty()) {
        placeTabStop(buttons.first());
    }
    for (const QPointer<QAbstractButton> &member : std::as_const(leftBehind)) {
        if (member) {
            placeTabStop(member);
        }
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
