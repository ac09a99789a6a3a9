/*
 * Gives the kit's buttons and focusable regions their own accessible interfaces through a factory
 * installed once with Qt's accessibility layer. The public setters store their choices as dynamic
 * properties on the widget. The factory and ButtonAccessible read those properties back, and a
 * button reads them on every query, so later changes to its role, selection or focusability show
 * up without a new interface. describe() and setRegionRole() drop an interface built earlier when
 * it is not the wanted kind, so the next query goes through the factory. setSelected() and
 * setChecked() tell a listening screen reader only about real changes.
 */
#include "design/DSAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>

#include <algorithm>

namespace {

// Each setter writes one of these properties and the interface reads it back, so the widget itself
// holds the accessible state.
constexpr const char *describedProperty = "dsAccessibleDescribed";
constexpr const char *roleProperty = "dsAccessibleRole";
constexpr const char *selectedProperty = "dsAccessibleSelected";
constexpr const char *regionRoleProperty = "dsAccessibleRegionRole";
constexpr const char *focusableProperty = "dsAccessibleFocusable";

class ButtonAccessible final : public QAccessibleWidget
{
public:
    explicit ButtonAccessible(QAbstractButton *button)
        : QAccessibleWidget(button, roleOf(button))
    {
    }

    // A role from setRole() wins; otherwise checkability decides, so a button made checkable later
    // is reported as CheckBox on the next query.
    static QAccessible::Role roleOf(const QAbstractButton *button)
    {
        const QVariant role = button->property(roleProperty);
        if (role.isValid()) {
            return QAccessible::Role(role.toInt());
        }
        return button->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    // Recomputed on every query rather than fixed at construction, so setRole() after the
    // interface exists still takes effect.
    QAccessible::Role role() const override { return roleOf(button()); }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            return DSAccessible::name(button());
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const QAbstractButton *b = button();
        if (b->isCheckable()) {
            state.checkable = true;
            state.checked = b->isChecked();
        }
        // Only a PageTab exposes selectable and selected; for any other role the selected property
        // is ignored.
        if (role() == QAccessible::PageTab) {
            state.selectable = true;
            state.selected = b->property(selectedProperty).toBool();
        }
        if (b->property(focusableProperty).toBool()) {
            state.focusable = true;
        }
        // Mirrors isDown(), so a button held down by the pointer or keyboard reads as pressed.
        state.pressed = b->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        // The press action comes first, ahead of whatever the base class lists.
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        // A disabled button ignores the press action, as it would a click; any other action goes
        // to the base class.
        if (action == pressAction() && button()->isEnabled()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object) {
        return nullptr;
    }
    // Asked for every class of the object's line, the most derived first, and ahead of the toolkit's own interfaces: a
    // region answers at its own class, the kit's buttons at their common base.
    const QVariant regionRole = object->property(regionRoleProperty);
    // Requiring a widget keeps the static_cast valid; the int is the role that setRegionRole()
    // stored.
    if (regionRole.isValid() && object->isWidgetType()
        && className == QLatin1String(object->metaObject()->className())) {
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(regionRole.toInt()));
    }
    // Only buttons marked by describe() get ButtonAccessible; returning null leaves the object to
    // Qt's other factories and built-in interfaces.
    if (className != QLatin1String("QAbstractButton") || !object->property(describedProperty).toBool()) {
        return nullptr;
    }
    return new ButtonAccessible(static_cast<QAbstractButton *>(object));
}

void installFactory()
{
    // The static initialiser installs the factory exactly once, however often describe() and
    // setRegionRole() run.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// While a screen reader listens, the toolkit may have made an object's interface already (naming a widget does): one
// that is not the kit's is dropped, so that the next question makes the kit's.
template<typename Interface> void replaceForeignInterface(QObject *object)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // Querying creates an interface when none exists; one built by the factory after the property
    // was set passes the cast and is kept.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(object);
    if (existing && !dynamic_cast<Interface *>(existing)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    }
}

void notifyState(QAbstractButton *button, void (*mark)(QAccessible::State &))
{
    if (!QAccessible::isActive()) {
        return;
    }
    // A default State has every flag false; mark() sets only the flag that changed, which is what
    // the event reports.
    QAccessible::State changed;
    mark(changed);
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

namespace DSAccessible {

void describe(QAbstractButton *button)
{
    // The factory must be installed before the replacement below, so the interface made by the
    // next query is ButtonAccessible.
    installFactory();
    button->setProperty(describedProperty, true);
    replaceForeignInterface<ButtonAccessible>(button);
}

void setRegionRole(QWidget *region, QAccessible::Role role)
{
    installFactory();
    region->setProperty(regionRoleProperty, int(role));
    if (QAccessible::isActive()) {
        QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(region);
        // A region's role is fixed when its interface is made, so one with another role is dropped
        // and one with the same role is kept.
        if (existing && existing->role() != role) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        }
    }
}

void setRole(QAbstractButton *button, QAccessible::Role role)
{
    // Read on the next role() query; no event is sent.
    button->setProperty(roleProperty, int(role));
}

void setSelected(QAbstractButton *button, bool selected)
{
    // An unchanged value returns early, so no event is sent.
    if (button->property(selectedProperty).toBool() == selected) {
        return;
    }
    button->setProperty(selectedProperty, selected);
    notifyState(button, [](QAccessible::State &state) { state.selected = true; });
}

void setChecked(QAbstractButton *button, bool checked)
{
    // Made checkable every time because QAbstractButton ignores setChecked() on a button that is
    // not checkable.
    button->setCheckable(true);
    if (button->isChecked() == checked) {
        return;
    }
    button->setChecked(checked);
    notifyState(button, [](QAccessible::State &state) { state.checked = true; });
}

void setFocusable(QAbstractButton *button, bool focusable)
{
    button->setProperty(focusableProperty, focusable);
}

QString name(const QAbstractButton *button)
{
    if (!button->accessibleName().isEmpty()) {
        return button->accessibleName();
    }
    if (!button->text().isEmpty()) {
        return button->text();
    }
    QList<QLabel *> labels;
    // findChildren() searches all descendants, not just direct children; empty or hidden labels
    // are skipped.
    for (QLabel *label : button->findChildren<QLabel *>()) {
        if (!label->text().isEmpty() && label->isVisibleTo(button)) {
            labels.append(label);
        }
    }
    const auto place = [button](const QWidget *widget) {
        return widget->mapTo(button, QPoint());
    };
    // Reading order is by each label's top-left corner in button coordinates, top to bottom, then
    // left to right within one exact y. For example, "B" at (40,0), "A" at (0,0) and "C" at (0,20)
    // give "A B C". stable_sort keeps the found order for labels at the same point.
    std::stable_sort(labels.begin(), labels.end(), [&place](QLabel *a, QLabel *b) {
        const QPoint pa = place(a);
        const QPoint pb = place(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList texts;
    for (const QLabel *label : labels) {
        texts.append(label->text());
    }
    // With no usable label the name is the empty string.
    return texts.join(u' ');
}

} // namespace DSAccessible
