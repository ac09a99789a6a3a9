/*
 * Shows a named symbol as a pixmap in a fixed, centred box, and redraws only when the symbol name
 * or the colour actually changes.
 */
#include "onboarding/OnboardingSymbolLabel.h"

#include "design/DSSymbol.h"

OnboardingSymbolLabel::OnboardingSymbolLabel(
    const QString &symbolName, const QColor &color, int pixelSize, QSize box, QWidget *parent)
    : QLabel(parent)
    , m_symbolName(symbolName)
    , m_color(color)
    , m_pixelSize(pixelSize)
{
    setFixedSize(box);
    setAlignment(Qt::AlignCenter);
    // Mouse events pass through to the widget underneath, such as the card holding the symbol.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    redraw();
}

void OnboardingSymbolLabel::setSymbol(const QString &symbolName)
{
    if (m_symbolName != symbolName) {
        m_symbolName = symbolName;
        redraw();
    }
}

void OnboardingSymbolLabel::setColor(const QColor &color)
{
    if (m_color != color) {
        m_color = color;
        redraw();
    }
}

// Renders at the widget's device pixel ratio so the pixmap stays sharp on high-density screens.
void OnboardingSymbolLabel::redraw()
{
    // Symbols are drawn a little smaller than the font size they stand for, as glyphs are.
    setPixmap(DSSymbol::pixmap(m_symbolName, m_color, m_pixelSize, devicePixelRatioF()));
}
