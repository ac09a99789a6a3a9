#pragma once

#include <QList>
#include <QRectF>

class DSAnimatedValue;
class QAbstractButton;
class QPainter;
class QWidget;

// The one keyboard-focus look of every Pemo window.
//
// Buttons: attach() makes a button reachable by Tab (a click does not move the focus), activated by Space or Return
// (Return held down clicks once), and draws the ring over it while it has a focus that the user's own Tab, Shift+Tab
// or arrow keys gave it: a 2-wide accent outline with a 1.5-wide white line inside it, so it reads on white, tinted
// and accent-filled buttons alike. Focus that the program moves shows no ring.
//
// Text inputs: paintField() draws the white rounded field whose outline runs from the border colour (0.8 wide)
// without focus to the accent at 70 % (1.2 wide) with it; `focus` goes from 0 to 1 as follow() animates it.
namespace DSFocusRing {

// Keyboard focus, activation and the ring for `button`. `radius` is the ring's corner radius (negative: a capsule,
// half the height). Call once, after the button is made; the button keeps its own painting.
void attach(QAbstractButton *button, qreal radius);
// The same for a choice (a card, a chip): Space chooses it, and Return goes on to the window's default action.
void attachChoice(QAbstractButton *button, qreal radius);
// For a window's focusNextPrevChild(): when the focused control has just been disabled or hidden (or a container
// of it), the toolkit moves the focus on to the next control, which would then act on the user's next key. Instead
// the focus stays where the user was: on `place` when given, else on the nearest container still shown; either acts
// on no key of its own, and Tab goes on from there. True when it held the focus (the caller moves nothing).
bool holdFocusOfVanishedControl(QWidget *place = nullptr);
// Whether the ring goes around the button, with a margin, rather than along its edge: for a button without a box of
// its own (a text button, a link), whose letters reach its edge.
void setOutside(QAbstractButton *button, bool outside);
// Changes the corner radius of an attached button's ring (when its box changes shape).
void setRadius(QAbstractButton *button, qreal radius);
// The ring itself, just inside `bounds` (for controls that draw their own focus, such as a group of chips).
void paint(QPainter &painter, const QRectF &bounds, qreal radius);
// Whether `widget` shows the ring now: the ring is attached and the widget has a focus that came from the user's
// Tab, Shift+Tab or arrow keys (not the focus a window gives its first control as it opens, a click, nor code).
bool isShown(const QWidget *widget);
// Makes the arrow keys move the focus within `buttons` (attached, children of one parent), in their order on screen:
// Left and Up to the one before, Right and Down to the one after, stopping at the ends. Each stays a Tab stop.
void groupArrowKeys(const QList<QAbstractButton *> &buttons);
// The same for the choices of one answer (attached, checkable, children of one parent; the given order is their
// order on screen), which together are one Tab stop: Tab and Shift+Tab come into the group at its checked button, or
// at its first when none is checked, and go on out of it from whichever one has the focus. The arrow keys reach the
// others, and a screen reader hears them as focusable. Calling it again with another list regroups the buttons.
void groupSingleChoice(const QList<QAbstractButton *> &buttons);

// The text input's field and outline.
void paintField(QPainter &painter, const QRectF &bounds, qreal focus, qreal radius);
// Moves `focus` towards the field's new state over 0.15 s.
void follow(DSAnimatedValue &focus, bool focused);

} // namespace DSFocusRing
