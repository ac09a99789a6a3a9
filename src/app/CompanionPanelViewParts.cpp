#include "app/CompanionPanelViewParts.h"

#include "design/DSColor.h"
#include "design/PointerCursorView.h"

#include <QChildEvent>
#include <QFile>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

// The symbols live in a resource file of the static library, which the linker would otherwise drop.
static void initPanelResources()
{
    static const bool initialised = [] {
        Q_INIT_RESOURCE(panel);
        return true;
    }();
    Q_UNUSED(initialised);
}

namespace CompanionPanelParts {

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

QWidget *divider(QWidget *parent)
{
    auto *line = new PanelBox({ Color::fromHex(u"#D4E8F7"), Qt::transparent, 0, 0 }, parent);
    line->setFixedHeight(1);
    return line;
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
    const QVariant current = label->property("panelColor");
    if (current.isValid() && current.value<QColor>() == color) {
        return;
    }
    label->setProperty("panelColor", color);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    // Inside a button a label draws with the button's text role.
    palette.setColor(QPalette::ButtonText, color);
    label->setPalette(palette);
}

QPixmap symbol(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    initPanelResources();
    QSvgRenderer renderer(QStringLiteral(":/panel/%1.svg").arg(name));
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty()) {
        size = QSizeF(16, 16);
    }
    const QSizeF scaled = size.scaled(QSizeF(pixelSize, pixelSize), Qt::KeepAspectRatio);
    QPixmap pixmap((scaled * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), scaled));
    if (color.isValid()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), scaled), color);
    }
    return pixmap;
}

QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int pixelSize, QSize boxSize)
{
    auto *result = new QLabel(parent);
    result->setFixedSize(boxSize);
    result->setAlignment(Qt::AlignCenter);
    result->setProperty("panelSymbol", name);
    result->setProperty("panelSymbolSize", pixelSize);
    result->setPixmap(symbol(name, color, pixelSize, parent ? parent->devicePixelRatioF() : 1.0));
    result->setProperty("panelColor", color);
    return result;
}

void setSymbolColor(QLabel *label, const QColor &color)
{
    if (label->property("panelColor").value<QColor>() == color) {
        return;
    }
    label->setProperty("panelColor", color);
    label->setPixmap(symbol(label->property("panelSymbol").toString(), color,
        label->property("panelSymbolSize").toInt(), label->devicePixelRatioF()));
}

void paintBox(QWidget *widget, const BoxStyle &style)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = style.strokeWidth / 2;
    const QRectF rect = QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = style.radius < 0 ? rect.height() / 2 : style.radius;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, style.fill);
    if (style.strokeWidth > 0 && style.stroke.alpha() > 0) {
        painter.strokePath(path, QPen(style.stroke, style.strokeWidth));
    }
}

PanelBox::PanelBox(const BoxStyle &style, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
{
}

void PanelBox::setBoxStyle(const BoxStyle &style)
{
    m_style = style;
    update();
}

void PanelBox::paintEvent(QPaintEvent *)
{
    paintBox(this, m_style);
}

PanelButton::PanelButton(const BoxStyle &style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setFocusPolicy(Qt::NoFocus);
    new PointerCursorView(this);
}

void PanelButton::setBoxStyle(const BoxStyle &style)
{
    m_style = style;
    update();
}

PanelButton *PanelButton::withText(QWidget *parent, const QString &objectName, const BoxStyle &style, int pixelSize,
    QFont::Weight weight, const QColor &textColor, int horizontal, int vertical)
{
    auto *button = new PanelButton(style, parent);
    button->setObjectName(objectName);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    auto *text = label(button, QStringLiteral("label"), pixelSize, weight, textColor);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return button;
}

QLabel *PanelButton::textLabel() const
{
    return findChild<QLabel *>(QStringLiteral("label"), Qt::FindDirectChildrenOnly);
}

QSize PanelButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(20, 20);
}

QSize PanelButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(20, 20);
}

void PanelButton::paintEvent(QPaintEvent *)
{
    BoxStyle style = m_style;
    if (isDown()) {
        style.fill = style.fill.alpha() > 0 ? style.fill.darker(108) : withOpacity(Color::fromHex(u"#10324B"), 0.06);
    }
    paintBox(this, style);
}

void PanelButton::childEvent(QChildEvent *event)
{
    // The label's children are drawings only; the button takes every click.
    if (event->added() && event->child()->isWidgetType()) {
        static_cast<QWidget *>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QAbstractButton::childEvent(event);
}

} // namespace CompanionPanelParts
