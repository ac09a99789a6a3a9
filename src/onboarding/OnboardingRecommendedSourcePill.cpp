/*
 * Draws a checkable capsule with its title, whose look follows m_isSelected. That flag is set only
 * from outside through setSelected(), which also mirrors it into the checked state. The size comes
 * from the title in a 12 px demi-bold font with 10 px side padding. paintEvent elides the title
 * when the capsule is narrower than that.
 */
#include "onboarding/OnboardingRecommendedSourcePill.h"

#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/PointerCursorView.h"

#include <QPainter>

OnboardingRecommendedSourcePill::OnboardingRecommendedSourcePill(
    const QString &objectName, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(objectName);
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    DSFocusRing::attachChoice(this, -1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    new PointerCursorView(this);
}

void OnboardingRecommendedSourcePill::setSelected(bool selected)
{
    // Compared with its own flag, not isChecked(), so repeated calls neither repaint nor touch the
    // checked state.
    if (m_isSelected != selected) {
        m_isSelected = selected;
        setChecked(selected);
        update();
    }
}

QFont OnboardingRecommendedSourcePill::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize OnboardingRecommendedSourcePill::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    // The 20 is the 10 px inset on each side of the text area in paintEvent; the 14 is the
    // vertical padding.
    return { metrics.horizontalAdvance(text()) + 20, metrics.height() + 14 };
}

QSize OnboardingRecommendedSourcePill::minimumSizeHint() const
{
    // A zero minimum width lets the layout squeeze the pill; paintEvent then elides the title.
    return { 0, sizeHint().height() };
}

void OnboardingRecommendedSourcePill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px stroke inside the widget instead of half outside it.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_isSelected ? DSColor::lightPrimaryButtonBackground() : DSColor::lightBorder(), 1));
    painter.setBrush(m_isSelected ? DSColor::lightPrimaryButtonBackground() : DSColor::lightSurface());
    // A radius of half the height rounds both ends into a capsule.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(titleFont());
    painter.setPen(m_isSelected ? DSColor::lightPrimaryButtonText() : DSColor::lightAccentText());
    const QRect textArea = rect().adjusted(10, 0, -10, 0);
    painter.drawText(
        textArea, Qt::AlignCenter, QFontMetrics(titleFont()).elidedText(text(), Qt::ElideRight, textArea.width()));
}
