/*
 * Styles a circular icon button. Its glyph colour, fill, ring colour and press scale each animate
 * through a DSAnimatedValue toward a target worked out from the pressed and hovered state, and
 * each value's changed signal is passed on as the style's own. Painting reads the current values,
 * scales about the centre, and draws the ringed circle. It then draws the icon tinted to the glyph
 * colour or, without an icon, the button's text. Hovering schedules a delayed tooltip bubble,
 * parented to the button's window; leaving drops that schedule and fades out any bubble shown.
 */
#include "design/DSLightIconButtonStyle.h"

#include "design/DSAnimatedValue.h"
#include "design/DSButton.h"
#include "design/DSColor.h"
#include "design/DSTooltipBubble.h"
#include "design/PointerCursorView.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>

namespace {

// Scale while pressed: a 40 px button draws about 37.2 px across.
constexpr qreal pressedScale = 0.93;
constexpr qreal ringWidth = 1;
// The glyph's side as a share of the button: 40 × 0.43 = 17.2 px.
constexpr qreal glyphSizeRatio = 0.43;
// How far the bubble floats above the button's centre line, beyond half the button.
constexpr int bubbleLift = 20;

} // namespace

DSLightIconButtonStyle::DSLightIconButtonStyle(qreal size, std::optional<QString> tooltipText,
    Qt::Alignment tooltipAlignment, Scheduler &scheduler, QObject *parent)
    : DSButtonStyle(parent)
    , m_size(size)
    , m_tooltipText(std::move(tooltipText))
    , m_tooltipAlignment(tooltipAlignment)
    , m_scheduler(scheduler)
    , m_glyph(new DSAnimatedValue(DSColor::lightTextSecondary(), scheduler, this))
    , m_background(new DSAnimatedValue(DSColor::lightSurface(), scheduler, this))
    , m_ring(new DSAnimatedValue(DSColor::lightBorder(), scheduler, this))
    , m_scale(new DSAnimatedValue(1.0, scheduler, this))
{
    // Every animation step of any value reaches listeners of the style's changed signal.
    for (DSAnimatedValue *value : { m_glyph, m_background, m_ring, m_scale }) {
        connect(value, &DSAnimatedValue::changed, this, &DSButtonStyle::changed);
    }
}

DSLightIconButtonStyle::~DSLightIconButtonStyle()
{
    // The bubble's parent is the button's window, not this style, so the style deletes it itself.
    delete m_bubble.data();
}

DSLightIconButtonStyle::Appearance DSLightIconButtonStyle::appearance(bool pressed) const
{
    // Hover and press share the darker glyph and ring; only the background tells them apart, and
    // only a press shrinks the button.
    const bool active = pressed || m_isHovered;
    Appearance a;
    a.glyph = active ? DSColor::lightTextPrimary() : DSColor::lightTextSecondary();
    a.background = pressed ? DSColor::lightSurfacePressed()
                           : (m_isHovered ? DSColor::lightSurfaceHover() : DSColor::lightSurface());
    a.ring = active ? DSColor::lightBorderHover() : DSColor::lightBorder();
    a.scale = pressed ? pressedScale : 1.0;
    return a;
}

QSize DSLightIconButtonStyle::sizeHint(const DSButton &) const
{
    const int side = qCeil(m_size);
    return QSize(side, side);
}

void DSLightIconButtonStyle::paint(QPainter &painter, const DSButton &button) const
{
    const QRectF bounds = button.rect();
    const QPointF centre = bounds.center();
    const qreal scale = m_scale->value().toReal();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    // Inset by half the pen width so the stroke lies inside the button's rect instead of being cut
    // at its edge.
    const QRectF circle = bounds.adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
    painter.setPen(QPen(m_ring->value().value<QColor>(), ringWidth));
    painter.setBrush(m_background->value().value<QColor>());
    painter.drawEllipse(circle);

    const QColor glyph = m_glyph->value().value<QColor>();
    const qreal glyphSize = glyphSizeRatio * m_size;
    if (!button.icon().isNull()) {
        // The symbol is drawn in the glyph colour whatever colours its image has.
        const qreal ratio = button.devicePixelRatioF();
        // The pixmap is asked for in device pixels: at ratio 2 a 17.2 px glyph asks for 35 × 35,
        // which is then shown at 17.5 logical px.
        const int pixels = qCeil(glyphSize * ratio);
        QPixmap pixmap = button.icon().pixmap(QSize(pixels, pixels));
        {
            QPainter tint(&pixmap);
            // SourceIn keeps the image's alpha and replaces its colour, so only the symbol's shape
            // survives.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pixmap.rect(), glyph);
        }
        pixmap.setDevicePixelRatio(ratio);
        const QSizeF shown = QSizeF(pixmap.size()) / ratio;
        painter.drawPixmap(
            QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown), pixmap, QRectF(pixmap.rect()));
    } else {
        QFont font;
        // The text takes the glyph's size, at least 1 px.
        font.setPixelSize(qMax(1, qRound(glyphSize)));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(glyph);
        painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, button.text());
    }
}

bool DSLightIconButtonStyle::hitTest(const DSButton &button, const QPoint &position) const
{
    // Only the circle answers: a press in a corner of the square goes nowhere.
    const QPointF offset = QPointF(position) + QPointF(0.5, 0.5) - QRectF(button.rect()).center();
    // The radius comes from the width alone, matching the square sizeHint.
    const qreal radius = button.width() / 2.0;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void DSLightIconButtonStyle::attach(DSButton &button)
{
    DSButtonStyle::attach(button);
    new PointerCursorView(&button);
}

void DSLightIconButtonStyle::animateTo(const Appearance &target)
{
    // All four values run the same 150 ms OutCubic curve, so the colours and the scale change in
    // step.
    m_glyph->animateTo(target.glyph, 150, QEasingCurve::OutCubic);
    m_background->animateTo(target.background, 150, QEasingCurve::OutCubic);
    m_ring->animateTo(target.ring, 150, QEasingCurve::OutCubic);
    m_scale->animateTo(target.scale, 150, QEasingCurve::OutCubic);
}

void DSLightIconButtonStyle::pressedChanged(bool pressed)
{
    animateTo(appearance(pressed));
}

void DSLightIconButtonStyle::hoverChanged(bool hovering)
{
    // A repeated hover report is ignored, so it does not restart the tooltip delay.
    if (m_isHovered == hovering) {
        return;
    }
    m_isHovered = hovering;
    // The press state is read from the button, so a pointer leaving while the button is held keeps
    // the pressed look.
    animateTo(appearance(button() && button()->isDown()));

    // Any pending show is dropped first, so each new hover waits the full delay.
    m_tooltipShowWorkItem.reset();
    if (!hovering) {
        setTooltipVisible(false);
        return;
    }
    // A quick pass over the button shows nothing: the bubble waits until the pointer has rested a moment.
    m_tooltipShowWorkItem
        = ScheduledTimer(m_scheduler, m_scheduler.schedule(tooltipDelay, this, [this] { setTooltipVisible(true); }));
}

void DSLightIconButtonStyle::setTooltipVisible(bool visible)
{
    m_isTooltipVisible = visible;
    // With no text, empty text, or no button in a window, no bubble is shown, and any existing one
    // fades out.
    const bool showBubble = visible && m_tooltipText && !m_tooltipText->isEmpty() && button() && button()->window();
    if (!showBubble) {
        if (m_bubble) {
            m_bubble->fadeOutAndDelete();
            m_bubble.clear();
        }
        return;
    }
    if (!m_bubble) {
        // The bubble is made once and reused while it lasts; as a child of the window it can sit
        // outside the button's bounds.
        m_bubble = new DSTooltipBubble(*m_tooltipText, m_scheduler, button()->window());
    }
    placeBubble();
    m_bubble->fadeIn();
}

void DSLightIconButtonStyle::placeBubble()
{
    DSButton *host = button();
    QWidget *window = host->window();
    const QRect buttonRect(host->mapTo(window, QPoint(0, 0)), host->size());
    const QSize bubble = m_bubble->bubbleRect().size();
    // Mirrors left and right alignment for a right-to-left layout.
    const Qt::Alignment alignment = QStyle::visualAlignment(host->layoutDirection(), m_tooltipAlignment);

    // Centred by default: for a 40 px button at x 100, center() is 119, so an 80 px bubble gets x
    // = 119 − 40 + 1 = 80 and spans 80 to 159, centred on 120.
    int x = buttonRect.center().x() - bubble.width() / 2 + 1;
    if (alignment & Qt::AlignLeft) {
        x = buttonRect.left();
    } else if (alignment & Qt::AlignRight) {
        // right() is left + width − 1, hence the + 1 to line the bubble's right edge up with the
        // button's.
        x = buttonRect.right() + 1 - bubble.width();
    }
    int y = buttonRect.center().y() - bubble.height() / 2 + 1;
    if (alignment & Qt::AlignTop) {
        y = buttonRect.top();
    } else if (alignment & Qt::AlignBottom) {
        y = buttonRect.bottom() + 1 - bubble.height();
    }
    // Lifted by half the button plus bubbleLift: for m_size 40 the bubble moves 40 px up.
    y -= qRound(m_size / 2) + bubbleLift;

    const QMargins shadow = DSTooltipBubble::shadowMargins();
    // The widget leaves room for the shadow around the drawn bubble, so it is shifted back by the
    // shadow's top and left margins.
    m_bubble->move(x - shadow.left(), y - shadow.top());
}
