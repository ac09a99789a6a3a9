#include "design/DSViewKit.h"

#include "design/DSPalette.h"

#include <QLabel>
#include <QVariant>

namespace DSViewKit {

QLabel *label(QWidget *parent, const QString &objectName, int pixelSize, QFont::Weight weight, const QColor &color)
{
    auto *result = new QLabel(parent);
    result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    QFont font = result->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    result->setFont(font);
    setLabelColor(result, color);
    return result;
}

QColor withOpacity(const QColor &color, qreal opacity)
{
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

QWidget *gap(QWidget *parent, int height)
{
    auto *space = new QWidget(parent);
    space->setFixedHeight(height);
    return space;
}

void setText(QLabel *label, const QString &text)
{
    if (label->text() != text) {
        label->setText(text);
    }
}

void setShown(QWidget *widget, bool shown)
{
    if (widget->isHidden() == shown) {
        widget->setVisible(shown);
    }
}

void setLabelColor(QLabel *label, const QColor &color)
{
    const QVariant current = label->property("dsColor");
    if (current.isValid() && current.value<QColor>() == color) {
        return;
    }
    label->setProperty("dsColor", color);
    // Inside a button a label draws with the button's text role.
    label->setPalette(DSPalette::lightWith(
        { { QPalette::WindowText, color }, { QPalette::Text, color }, { QPalette::ButtonText, color } }));
}

} // namespace DSViewKit
