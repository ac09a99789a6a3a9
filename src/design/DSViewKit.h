#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Small helpers that the panel, the main window and onboarding build their views with: labels that never interpret
// markup, colours with opacity, fixed gaps, and updates in place. Main thread only.
namespace DSViewKit {

// A plain-text label at `pixelSize` and `weight`, coloured `color`, whose box holds the accents of capitals.
QLabel *label(QWidget *parent, const QString &objectName, int pixelSize, QFont::Weight weight, const QColor &color);
// The whole pixels by which the tallest accented capitals of `font` ("Ó", "Ñ") reach above its ascent, where a line of
// text is laid out to start: a label's box holds that much above its first line, or it cuts their accents off.
int accentRoom(const QFont &font);
// Keeps that room at the top of `label`'s box, for whatever font it is given later: its top margin is never less.
void holdAccents(QLabel *label);
// `color` at `opacity` (0 to 1).
QColor withOpacity(const QColor &color, qreal opacity);
// Fixed vertical space.
QWidget *gap(QWidget *parent, int height);

// Updates in place: nothing is touched when the widget already shows the value.
void setText(QLabel *label, const QString &text);
void setShown(QWidget *widget, bool shown);
void setLabelColor(QLabel *label, const QColor &color);

} // namespace DSViewKit
