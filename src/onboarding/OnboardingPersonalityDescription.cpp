/*
 * Draws a card with a quote symbol and word-wrapped text, and cross-fades from the old text to the
 * new one when setText() changes it while visible. m_change runs from 0 to 1 over the transition
 * while a FrameClock repaints on each tick. paintEvent derives both texts' opacity and vertical
 * shift from that value. m_previousText is held only during the fade, so heightForWidth can
 * reserve room for the taller of the two texts. Hiding jumps straight to the end.
 */
#include "onboarding/OnboardingPersonalityDescription.h"

#include "design/DSColor.h"
#include "design/DSSymbol.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr int padding = 12;
constexpr int quoteWidth = 14;
constexpr int gap = 10;
constexpr qreal offset = 4;
constexpr Transition change { EasingCurve::easeOut, std::chrono::milliseconds(250) };

} // namespace

OnboardingPersonalityDescription::OnboardingPersonalityDescription(Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
    , m_clock(scheduler, 60)
{
    setObjectName(QStringLiteral("onboarding.personality.description"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont OnboardingPersonalityDescription::textFont() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    return font;
}

QRectF OnboardingPersonalityDescription::textRect(int width) const
{
    // The text starts after the padding, the quote glyph's column and the gap: 12 + 14 + 10 = 36.
    const qreal left = padding + quoteWidth + gap;
    return { left, qreal(padding), std::max<qreal>(1, width - left - padding), 100000 };
}

int OnboardingPersonalityDescription::heightForWidth(int width) const
{
    const QFontMetricsF metrics(textFont());
    const QRectF area = textRect(width);
    qreal height = metrics.height();
    // Example: while a three-line text gives way to a one-line one, the card keeps the height of
    // three lines. Once the fade ends, the tick's updateGeometry() lets it shrink.
    for (const QString &text : { m_text, m_previousText }) {
        height = std::max(height, metrics.boundingRect(area, Qt::TextWordWrap, text).height());
    }
    return int(std::ceil(height)) + 2 * padding;
}

QSize OnboardingPersonalityDescription::sizeHint() const
{
    return { 300, heightForWidth(width() > 0 ? width() : 300) };
}

void OnboardingPersonalityDescription::setText(const QString &text)
{
    if (m_text == text) {
        return;
    }
    // The first text (with nothing before it) and any change while hidden show at once, without a
    // fade.
    const bool animated = isVisible() && !m_text.isEmpty();
    m_previousText = animated ? m_text : QString();
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    if (!animated) {
        // At 1 the new text is drawn fully opaque in its place, and the cleared previous text is
        // not drawn.
        m_change.jumpTo(1);
        update();
        return;
    }
    m_change.jumpTo(0);
    m_change.animateTo(1, m_scheduler.monotonicNow(), change);
    // Each tick repaints; once the eased value settles, the clock stops, the old text is dropped,
    // and relayout fits the height to the new text alone.
    m_clock.start([this] {
        update();
        if (!m_change.isAnimating(m_scheduler.monotonicNow())) {
            m_clock.stop();
            m_previousText.clear();
            updateGeometry();
        }
    });
}

void OnboardingPersonalityDescription::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden card runs no frames, and when shown again it draws the new text already settled.
    m_clock.stop();
    m_change.jumpTo(1);
    m_previousText.clear();
}

void OnboardingPersonalityDescription::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DSColor::lightBorder(), 1));
    painter.setBrush(DSColor::lightSurfacePressed());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);

    painter.drawPixmap(QPointF(padding, padding + 1),
        DSSymbol::pixmap(QStringLiteral("quote.opening"), DSColor::lightAccentText(), 12, devicePixelRatioF()));

    const qreal progress = m_change.value(m_scheduler.monotonicNow());
    painter.setFont(textFont());
    painter.setPen(DSColor::lightTextSecondary());
    const QRectF area = textRect(width());
    // At progress 0.5 the old text is at half opacity, 2 px below its place on its way down. The
    // new one is at half opacity, 2 px below its place on its way up.
    if (!m_previousText.isEmpty() && progress < 1) {
        painter.setOpacity(1 - progress);
        painter.drawText(area.translated(0, offset * progress), Qt::TextWordWrap, m_previousText);
    }
    painter.setOpacity(progress);
    painter.drawText(area.translated(0, offset * (1 - progress)), Qt::TextWordWrap, m_text);
}
