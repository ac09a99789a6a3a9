/*
 * Paints a filled capsule button and drives its hover and press feedback through four animated
 * values. Fill and scale are read by paint() and repaint the button through the style's changed
 * signal; glow strength and breath instead feed a drop-shadow effect that attach() installs on the
 * button. hoverChanged() and pressedChanged() set the hover flags, ask appearance() for the
 * settled target and start animations toward it. While the button is hovered, the style holds one
 * application override cursor, which it releases on leave or on destruction.
 */
#include "design/DSLightPrimaryButtonStyle.h"

#include "design/DSAnimatedValue.h"
#include "design/DSButton.h"
#include "design/DSColor.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

// Padding around the label's text; a full-width button drops the horizontal padding and takes its
// width from the layout instead.
constexpr int verticalPadding = 14;
constexpr int horizontalPadding = 20;
// Scale targets: the capsule grows by 3% under the pointer and shrinks by 3% while pressed.
constexpr qreal hoverScale = 1.03;
constexpr qreal pressedScale = 0.97;
// Passed to Color::lightened on the hover colour to get the pressed fill.
constexpr qreal pressedLightening = 0.12;

// Glow at rest and breathing in: opacity and blur radius.
constexpr qreal restingGlowOpacity = 0.08;
constexpr qreal restingGlowRadius = 8;
constexpr qreal breathingGlowOpacity = 0.12;
constexpr qreal breathingGlowRadius = 14;
// A disabled button is drawn faded.
constexpr qreal disabledOpacity = 0.45;

// Linear interpolation: an amount of 0 gives from, 1 gives to; e.g. mix(8, 14, 0.5) is 11.
qreal mix(qreal from, qreal to, qreal amount)
{
    return from + (to - from) * amount;
}

} // namespace

DSLightPrimaryButtonStyle::DSLightPrimaryButtonStyle(bool isFullWidth, Scheduler &scheduler, QObject *parent)
    : DSButtonStyle(parent)
    , m_isFullWidth(isFullWidth)
    , m_fill(new DSAnimatedValue(DSColor::lightPrimaryButtonBackground(), scheduler, this))
    , m_scale(new DSAnimatedValue(1.0, scheduler, this))
    , m_glow(new DSAnimatedValue(0.0, scheduler, this))
    , m_breath(new DSAnimatedValue(0.0, scheduler, this))
{
    // Fill and scale are read by paint(), so their changes ask for a repaint; glow and breath only
    // change the effect, so they go to updateGlow().
    for (DSAnimatedValue *value : { m_fill, m_scale }) {
        connect(value, &DSAnimatedValue::changed, this, &DSButtonStyle::changed);
    }
    for (DSAnimatedValue *value : { m_glow, m_breath }) {
        connect(value, &DSAnimatedValue::changed, this, &DSLightPrimaryButtonStyle::updateGlow);
    }
}

DSLightPrimaryButtonStyle::~DSLightPrimaryButtonStyle()
{
    // A button that goes away under the pointer must not leave the hand behind.
    if (m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
    }
}

// A new 16-pixel medium font on each call; sizeHint() and paint() both use it, so the measured
// text and the drawn text agree.
QFont DSLightPrimaryButtonStyle::labelFont()
{
    QFont font;
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    return font;
}

// Returns targets, not current values. For the fill, pressed wins over hover, and the scale
// follows the hover-expanded flag rather than m_isHovered. The glow fields give the breathing-in
// values while breathing is on, and zero when the hover glow is off.
DSLightPrimaryButtonStyle::Appearance DSLightPrimaryButtonStyle::appearance(bool pressed) const
{
    Appearance a;
    if (pressed) {
        a.fill = Color::lightened(DSColor::lightPrimaryButtonHover(), pressedLightening);
    } else if (m_isHovered) {
        a.fill = DSColor::lightPrimaryButtonHover();
    } else {
        a.fill = DSColor::lightPrimaryButtonBackground();
    }
    a.scale = pressed ? pressedScale : (m_isHoverScaleExpanded ? hoverScale : 1.0);
    a.glowColor = DSColor::lightPrimaryButtonBackground();
    if (m_isHoverGlowActive) {
        a.glowOpacity = m_isGlowBreathingIn ? breathingGlowOpacity : restingGlowOpacity;
        a.glowRadius = m_isGlowBreathingIn ? breathingGlowRadius : restingGlowRadius;
    } else {
        a.glowOpacity = 0;
        a.glowRadius = 0;
    }
    return a;
}

QSize DSLightPrimaryButtonStyle::sizeHint(const DSButton &button) const
{
    const QFontMetrics metrics(labelFont());
    const int padding = m_isFullWidth ? 0 : horizontalPadding;
    // Example: text 60 px wide with a 20 px line height gives 100 × 48, which becomes 103 × 50
    // after the growth room (49.44 rounded up).
    const QSize label(metrics.horizontalAdvance(button.text()) + 2 * padding, metrics.height() + 2 * verticalPadding);
    // Room for the hover growth, so the grown capsule is not cut off at the button's edges.
    return QSize(qCeil(label.width() * hoverScale), qCeil(label.height() * hoverScale));
}

QSizePolicy DSLightPrimaryButtonStyle::sizePolicy() const
{
    return QSizePolicy(m_isFullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DSLightPrimaryButtonStyle::paint(QPainter &painter, const DSButton &button) const
{
    const QRectF bounds = button.rect();
    const QPointF centre = bounds.center();
    // The widget is sized for the grown capsule, so dividing by hoverScale makes an animated scale
    // of 1.03 fill the bounds and 1.0 draw about 97% of them, scaled about the centre.
    const qreal scale = m_scale->value().toReal() / hoverScale;
    painter.setOpacity(button.isEnabled() ? 1 : disabledOpacity);
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    QPainterPath capsule;
    // A corner radius of half the height gives fully round ends.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, m_fill->value().value<QColor>());

    painter.setFont(labelFont());
    painter.setPen(DSColor::lightPrimaryButtonText());
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, button.text());
}

void DSLightPrimaryButtonStyle::attach(DSButton &button)
{
    DSButtonStyle::attach(button);
    // The glow lies outside the capsule, so it is drawn by an effect that may paint beyond the button.
    m_glowEffect = new QGraphicsDropShadowEffect(&button);
    m_glowEffect->setOffset(0, 0);
    m_glowEffect->setEnabled(false);
    button.setGraphicsEffect(m_glowEffect);
}

void DSLightPrimaryButtonStyle::updateGlow()
{
    // There is no effect before attach(); animation ticks that arrive before then are ignored.
    if (!m_glowEffect) {
        return;
    }
    const qreal strength = m_glow->value().toReal();
    const qreal breath = m_breath->value().toReal();
    // Breath moves the glow between the resting and the breathing values, and strength scales the
    // result; e.g. strength 1 and breath 0.5 give opacity 0.10 and radius 11, while strength 0
    // gives 0 and turns the effect off.
    const qreal opacity = strength * mix(restingGlowOpacity, breathingGlowOpacity, breath);
    const qreal radius = strength * mix(restingGlowRadius, breathingGlowRadius, breath);
    QColor color = DSColor::lightPrimaryButtonBackground();
    color.setAlphaF(static_cast<float>(opacity));
    m_glowEffect->setEnabled(opacity > 0 && radius > 0);
    m_glowEffect->setColor(color);
    m_glowEffect->setBlurRadius(radius);
}

void DSLightPrimaryButtonStyle::pressedChanged(bool pressed)
{
    // Press feedback takes 100 ms for fill and scale; the glow is left to hover.
    const Appearance target = appearance(pressed);
    m_fill->animateTo(target.fill, 100, QEasingCurve::OutCubic);
    m_scale->animateTo(target.scale, 100, QEasingCurve::OutCubic);
}

void DSLightPrimaryButtonStyle::hoverChanged(bool hovering)
{
    // A repeated report would restart the animations and push the cursor a second time.
    if (m_isHovered == hovering) {
        return;
    }
    // button() may be null before attach(); the pressed state is read so that entering or leaving
    // in the middle of a press keeps the pressed fill.
    const bool pressed = button() && button()->isDown();
    m_isHovered = hovering;
    // The hover flag is set first because appearance() reads it for the fill.
    m_fill->animateTo(appearance(pressed).fill, 150, QEasingCurve::OutCubic);

    m_isHoverScaleExpanded = hovering;
    m_isHoverGlowActive = hovering;
    // Growing and glowing take 600 ms in and 300 ms out.
    m_scale->animateTo(appearance(pressed).scale, hovering ? 600 : 300, QEasingCurve::InOutCubic);
    m_glow->animateTo(hovering ? 1.0 : 0.0, hovering ? 600 : 300, QEasingCurve::InOutCubic);

    m_isGlowBreathingIn = hovering;
    if (hovering) {
        m_breath->swingForever(1.0, 2500, QEasingCurve::InOutSine);
        // The override cursor is a stack: this flag keeps exactly one push for each pop, here, on
        // leave and in the destructor.
        if (!m_cursorPushed) {
            QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
            m_cursorPushed = true;
        }
    } else {
        m_breath->animateTo(0.0, 300, QEasingCurve::OutCubic);
        if (m_cursorPushed) {
            QGuiApplication::restoreOverrideCursor();
            m_cursorPushed = false;
        }
    }
}
