/*
 * Paints a button as its text alone in a medium-weight font, animating the text colour between
 * grey and light grey as the button is pressed or hovered. Colour changes go through an animated
 * value whose changed signal is forwarded as the style's own. Hovering also pushes a pointing-hand
 * override cursor, popped when the pointer leaves or the style is destroyed; a flag keeps each
 * push matched by exactly one restore.
 */
#include "design/DSTextButtonStyle.h"

#include "design/DSAnimatedValue.h"
#include "design/DSButton.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

DSTextButtonStyle::DSTextButtonStyle(qreal fontSize, Scheduler &scheduler, QObject *parent)
    : DSButtonStyle(parent)
    , m_fontSize(fontSize)
    , m_color(new DSAnimatedValue(DSColor::neutralGrey(), scheduler, this))
{
    connect(m_color, &DSAnimatedValue::changed, this, &DSButtonStyle::changed);
}

void DSTextButtonStyle::attach(DSButton &button)
{
    DSButtonStyle::attach(button);
    // Its letters reach its edge: the focus ring goes around it.
    DSFocusRing::setOutside(&button, true);
}

DSTextButtonStyle::~DSTextButtonStyle()
{
    // Override cursors stack application-wide; restoring here keeps a style destroyed under the
    // pointer from leaving the hand behind.
    if (m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
    }
}

QColor DSTextButtonStyle::labelColor(bool pressed) const
{
    return pressed || m_isHovered ? DSColor::neutralLightGrey() : DSColor::neutralGrey();
}

QFont DSTextButtonStyle::labelFont() const
{
    QFont font;
    font.setPixelSize(qMax(1, qRound(m_fontSize)));
    font.setWeight(QFont::Medium);
    return font;
}

QSize DSTextButtonStyle::sizeHint(const DSButton &button) const
{
    const QFontMetrics metrics(labelFont());
    // The hint is exactly the text's advance and line height, with no padding.
    return QSize(metrics.horizontalAdvance(button.text()), metrics.height());
}

void DSTextButtonStyle::paint(QPainter &painter, const DSButton &button) const
{
    painter.setFont(labelFont());
    painter.setPen(m_color->value().value<QColor>());
    painter.drawText(button.rect(), Qt::AlignCenter | Qt::TextSingleLine, button.text());
}

void DSTextButtonStyle::pressedChanged(bool pressed)
{
    m_color->animateTo(labelColor(pressed), 150, QEasingCurve::OutCubic);
}

void DSTextButtonStyle::hoverChanged(bool hovering)
{
    if (m_isHovered == hovering) {
        return;
    }
    m_isHovered = hovering;
    // The pressed state is read from the button, and counts as false when no button is attached.
    m_color->animateTo(labelColor(button() && button()->isDown()), 150, QEasingCurve::OutCubic);
    if (hovering && !m_cursorPushed) {
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
        m_cursorPushed = true;
    } else if (!hovering && m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
}
