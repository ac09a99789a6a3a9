#pragma once

#include "design/DSBox.h"
#include "design/DSPlainButton.h"
#include "design/DSViewKit.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

// Small building blocks of the tray panel: the design kit's labels, boxes and plain buttons, and the panel's own
// tinted symbols. Main thread only.
namespace CompanionPanelParts {

using DSViewKit::gap;
using DSViewKit::label;
using DSViewKit::setLabelColor;
using DSViewKit::setShown;
using DSViewKit::setText;
using DSViewKit::withOpacity;
// A one-point line in "#D4E8F7".
QWidget *divider(QWidget *parent);

// The panel's symbol `name` (a file of the panel's resources) drawn in `color`, `pixelSize` high.
QPixmap symbol(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio);
// A label showing that symbol, in a box of `boxSize`.
QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int pixelSize, QSize boxSize);
// Re-tints a symbol label made above; nothing happens when the colour is unchanged.
void setSymbolColor(QLabel *label, const QColor &color);

using BoxStyle = DSBoxStyle;
using PanelBox = DSBox;
using PanelButton = DSPlainButton;

} // namespace CompanionPanelParts
