/*
 * Paints its DSBoxStyle behind its children and repaints only when the style actually changes.
 */
#include "design/DSBox.h"

DSBox::DSBox(const DSBoxStyle &style, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
{
}

void DSBox::setBoxStyle(const DSBoxStyle &style)
{
    if (m_style == style) {
        return;
    }
    m_style = style;
    update();
}

void DSBox::paintEvent(QPaintEvent *)
{
    m_style.paint(this);
}
