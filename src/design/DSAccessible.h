#pragma once

#include <QAccessible>

class QAbstractButton;
class QWidget;

// What a screen reader hears of the kit's buttons. Their text is often a child label rather than the button's own
// text, so a button without an accessible name of its own is named by what it shows: its text, or else the texts of
// its visible labels in reading order. A checkable button reports its checked state, a tab its selected one.
namespace DSAccessible {

// Reports `button` through the kit's accessible interface (DSFocusRing::attach() does this for every button it
// attaches).
void describe(QAbstractButton *button);
// The role a screen reader announces: a button by default (a check box when checkable); RadioButton for one chip of a
// group, PageTab for a tab.
void setRole(QAbstractButton *button, QAccessible::Role role);
// A tab's selected state; tells a listening screen reader when it changes.
void setSelected(QAbstractButton *button, bool selected);
// A checkable button's checked state, set by its owner (a click does not change it); tells a listening screen reader
// when it changes.
void setChecked(QAbstractButton *button, bool checked);
// Whether `button` is heard as one the keyboard reaches although Tab passes it by (an unchosen choice of a group,
// which the arrow keys reach).
void setFocusable(QAbstractButton *button, bool focusable);
// The name a screen reader hears for `button`.
QString name(const QAbstractButton *button);
// A container that the keyboard focus may rest on (a scrolling text, a page that takes the keys itself) is heard as a
// region of `role` (Grouping, Pane) under its accessible name, not as a nameless filler.
void setRegionRole(QWidget *region, QAccessible::Role role);

} // namespace DSAccessible
