/*
 * Paints a tooltip as a rounded, nearly opaque pale rectangle with a layered shadow and centred
 * single-line text, all scaled by an animated opacity. The widget is sized to the text plus
 * padding plus shadow margins, and the bubble sits inside those margins. fadeIn() shows and raises
 * the widget before animating opacity to 1; fadeOutAndDelete() animates to 0 and schedules
 * deletion once the value reaches 0.
 */
#include "design/DSTooltipBubble.h"

#include "design/DSAnimatedValue.h"
#include "design/DSColor.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 5;
constexpr qreal cornerRadius = 6;
constexpr qreal borderWidth = 0.8;
constexpr int shadowBlur = 12;
constexpr int shadowOffset = 6;

QFont bubbleFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

DSTooltipBubble::DSTooltipBubble(const QString &text, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_opacity(new DSAnimatedValue(0.0, scheduler, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Each step of the opacity animation repaints; qOverload picks the no-argument update() among
    // its overloads.
    connect(m_opacity, &DSAnimatedValue::changed, this, qOverload<>(&QWidget::update));
    // Sized once, from the text given at construction.
    resize(sizeHint());
}

QMargins DSTooltipBubble::shadowMargins()
{
    // Blur on every side plus the offset at the bottom: 12, 12, 12 and 18 pixels.
    return QMargins(shadowBlur, shadowBlur, shadowBlur, shadowBlur + shadowOffset);
}

QSize DSTooltipBubble::sizeHint() const
{
    const QFontMetrics metrics(bubbleFont());
    const QSize bubble(
        metrics.horizontalAdvance(m_text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding);
    return bubble.grownBy(shadowMargins());
}

QRect DSTooltipBubble::bubbleRect() const
{
    return rect().marginsRemoved(shadowMargins());
}

void DSTooltipBubble::fadeIn()
{
    show();
    raise();
    m_opacity->animateTo(1.0, 150, QEasingCurve::OutCubic);
}

void DSTooltipBubble::fadeOutAndDelete()
{
    m_opacity->animateTo(0.0, 100, QEasingCurve::OutCubic);
    connect(m_opacity, &DSAnimatedValue::changed, this, [this] {
        if (m_opacity->value().toReal() <= 0.0) {
            deleteLater();
        }
    });
    // Checked at once as well, so a bubble whose opacity already reads 0 is deleted without
    // waiting for a further change.
    if (m_opacity->value().toReal() <= 0.0) {
        deleteLater();
    }
}

void DSTooltipBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity->value().toReal());
    const QRectF bubble = bubbleRect();

    // A soft shadow: black at 8 %, blurred and moved down, drawn as a few widening rings.
    constexpr int steps = 6;
    for (int i = steps; i >= 1; --i) {
        // Ring i spreads i/6 of the blur, 2 up to 12 pixels. Each adds alpha 3 (255 × 0.08 / 6,
        // rounded), so the area under all six rings darkens most and the outermost edge least.
        const qreal spread = shadowBlur * i / qreal(steps);
        QPainterPath ring;
        ring.addRoundedRect(bubble.translated(0, shadowOffset).adjusted(-spread, -spread, spread, spread),
            cornerRadius + spread, cornerRadius + spread);
        painter.fillPath(ring, QColor(0, 0, 0, qRound(255 * 0.08 / steps)));
    }

    QPainterPath shape;
    shape.addRoundedRect(bubble, cornerRadius, cornerRadius);
    QColor fill = DSColor::lightSurfaceHover();
    fill.setAlphaF(0.96f);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(DSColor::lightBorder(), borderWidth));
    painter.drawPath(shape);

    painter.setFont(bubbleFont());
    painter.setPen(DSColor::lightTextSecondary());
    painter.drawText(bubble, Qt::AlignCenter | Qt::TextSingleLine, m_text);
}
