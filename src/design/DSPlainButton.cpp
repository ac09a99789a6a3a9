/*
 * A custom-painted QAbstractButton: it draws its DSBoxStyle box, darkened while the button is held
 * down, and lets a layout of child widgets form its label. The focus ring's radius and placement
 * follow the box style and are updated whenever the style changes. Child widgets are made
 * mouse-transparent so that clicks land on the button.
 */
#include "design/DSPlainButton.h"

#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSViewKit.h"
#include "design/PointerCursorView.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// The ring follows the box's corners; a button without a box (a link) gets slightly rounded ones.
qreal focusRingRadius(const DSBoxStyle &style)
{
    // Example: a box with radius 12 keeps 12, and a radius of 0 gets 6.
    return style.radius == 0 ? 6 : style.radius;
}

// A link: no box at all, its text reaching its edge.
bool isBare(const DSBoxStyle &style)
{
    // A style equal to a default-constructed one; such a button draws its focus ring outside its
    // edge.
    return style == DSBoxStyle {};
}

} // namespace

DSPlainButton::DSPlainButton(const DSBoxStyle &style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    DSFocusRing::attach(this, focusRingRadius(style));
    DSFocusRing::setOutside(this, isBare(style));
    // Parented to the button, so it lives as long as the button does.
    new PointerCursorView(this);
}

void DSPlainButton::setBoxStyle(const DSBoxStyle &style)
{
    // Equal styles return early, which spares a repaint.
    if (m_style == style) {
        return;
    }
    m_style = style;
    DSFocusRing::setRadius(this, focusRingRadius(style));
    DSFocusRing::setOutside(this, isBare(style));
    update();
}

DSPlainButton *DSPlainButton::withText(
    QWidget *parent, const QString &objectName, const DSBoxStyle &style, const TextStyle &text)
{
    auto *button = new DSPlainButton(style, parent);
    button->setObjectName(objectName);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(
        text.horizontalPadding, text.verticalPadding, text.horizontalPadding, text.verticalPadding);
    // Named "label" so that textLabel() can find it later among the direct children.
    auto *label = DSViewKit::label(button, QStringLiteral("label"), text.pixelSize, text.weight, text.color);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return button;
}

QLabel *DSPlainButton::textLabel() const
{
    return findChild<QLabel *>(QStringLiteral("label"), Qt::FindDirectChildrenOnly);
}

QSize DSPlainButton::sizeHint() const
{
    // Without a layout (no label children), the button falls back to 20 × 20.
    return layout() ? layout()->sizeHint() : QSize(20, 20);
}

QSize DSPlainButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(20, 20);
}

void DSPlainButton::paintEvent(QPaintEvent *)
{
    DSBoxStyle style = m_style;
    if (isDown()) {
        // A filled box darkens by factor 108 while held; a transparent one, where darker() would
        // show nothing, gets a faint 6% tint instead.
        style.fill = style.fill.alpha() > 0 ? style.fill.darker(108)
                                            : DSViewKit::withOpacity(Color::fromHex(u"#10324B"), 0.06);
    }
    style.paint(this);
}

void DSPlainButton::childEvent(QChildEvent *event)
{
    // The label's children are drawings only; the button takes every click.
    if (event->added() && event->child()->isWidgetType()) {
        // This handler sees only direct children, each at the moment it is added, so widgets added
        // later are covered as well; deeper descendants are not touched here.
        static_cast<QWidget *>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QAbstractButton::childEvent(event);
}
