/*
 * Draws the panel's SVG symbols in a chosen colour and builds labels that show them. Each symbol
 * label keeps its symbol name, pixel size and colour as properties, so setSymbolColor can redraw
 * it later from the label alone. The panel's resources are registered the first time a symbol is
 * drawn.
 */
#include "app/CompanionPanelViewParts.h"

#include "design/DSColor.h"
#include "design/DSDivider.h"
#include "design/DSSymbol.h"

// The symbols live in a resource file of the static library, which the linker would otherwise drop.
static void initPanelResources()
{
    // As a function-local static, the lambda runs only on the first call; later calls just read
    // the flag.
    static const bool initialised = [] {
        Q_INIT_RESOURCE(panel);
        return true;
    }();
    Q_UNUSED(initialised);
}

namespace CompanionPanelParts {

QWidget *divider(QWidget *parent)
{
    return new DSDivider(parent);
}

QPixmap symbol(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    initPanelResources();
    return DSSymbol::renderSvg(QStringLiteral(":/panel/%1.svg").arg(name), color, pixelSize, devicePixelRatio);
}

QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int pixelSize, QSize boxSize)
{
    auto *result = new QLabel(parent);
    result->setFixedSize(boxSize);
    result->setAlignment(Qt::AlignCenter);
    result->setProperty("panelSymbol", name);
    result->setProperty("panelSymbolSize", pixelSize);
    // Without a parent the pixmap is drawn at ratio 1.0, while setSymbolColor later uses the
    // label's own ratio.
    result->setPixmap(symbol(name, color, pixelSize, parent ? parent->devicePixelRatioF() : 1.0));
    result->setProperty("panelColor", color);
    return result;
}

void setSymbolColor(QLabel *label, const QColor &color)
{
    // A label with no colour property yields an invalid QColor, which never equals a valid colour,
    // so clearing the property forces a redraw.
    if (label->property("panelColor").value<QColor>() == color) {
        return;
    }
    label->setProperty("panelColor", color);
    label->setPixmap(symbol(label->property("panelSymbol").toString(), color,
        label->property("panelSymbolSize").toInt(), label->devicePixelRatioF()));
}

} // namespace CompanionPanelParts
