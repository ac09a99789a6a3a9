/*
 * Builds a button whose sizing, painting, hit testing and feedback all go through its owned
 * DSButtonStyle. The style's changed() signal repaints the button. Hover reaches the style from
 * the enter, leave and hide events, passed on only when it changes. Press state reaches it from
 * the pressed and released signals.
 */
#include "design/DSButton.h"

#include "design/DSFocusRing.h"

#include <QPainter>

DSButton::DSButton(const QString &text, std::unique_ptr<DSButtonStyle> style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
{
    setText(text);
    setSizePolicy(m_style->sizePolicy());
    setAttribute(Qt::WA_Hover);
    // Its shapes are capsules and circles.
    DSFocusRing::attach(this, -1);
    m_style->attach(*this);
    connect(m_style.get(), &DSButtonStyle::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, [this] { m_style->pressedChanged(true); });
    connect(this, &QAbstractButton::released, this, [this] { m_style->pressedChanged(false); });
}

DSButton::~DSButton()
{
    // The style may hold things outside the button (a pushed cursor, a bubble): let it go first.
    setHovering(false);
    // Destroying the style here, before the base destructor, is safe for later calls because
    // setHovering() checks m_style.
    m_style.reset();
}

QSize DSButton::sizeHint() const
{
    return m_style->sizeHint(*this);
}

QSize DSButton::minimumSizeHint() const
{
    // The minimum equals the hint, so layouts never shrink the button below its style's size.
    return sizeHint();
}

void DSButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_style->paint(painter, *this);
}

void DSButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void DSButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void DSButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    // Hiding clears hover too, so the style never stays in its hover state while the button is
    // hidden.
    setHovering(false);
}

bool DSButton::hitButton(const QPoint &position) const
{
    return m_style->hitTest(*this, position);
}

void DSButton::setHovering(bool hovering)
{
    // Only a real change reaches the style, so repeated enter or hide events send nothing.
    if (m_hovering != hovering && m_style) {
        m_hovering = hovering;
        m_style->hoverChanged(hovering);
    }
}
