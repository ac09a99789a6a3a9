/*
 * Shows one text in a label that keeps to its width. m_fullText holds the text as given, and fit()
 * derives what the QLabel really shows from it. On one line fit() shrinks the font towards
 * m_minimumScale and then elides; when wrapping it only caps the height by lines. Every setter and
 * each resize call fit(). The size hints and heightForWidth measure m_fullText with baseFont(),
 * not with the shrunk font on screen, so the layout always asks for the unshrunk size.
 */
#include "onboarding/OnboardingLabel.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

OnboardingLabel::OnboardingLabel(
    const QString &objectName, int pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent)
    : QLabel(parent)
    , m_pixelSize(pixelSize)
    , m_weight(weight)
    , m_color(color)
{
    setObjectName(objectName);
    // Plain text, so any markup in the text is shown as it is.
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(baseFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    // Horizontally ignored so that a long text never forces its width on the layout; fit() shrinks
    // or elides it instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QFont OnboardingLabel::baseFont() const
{
    // Starts from the current font, which fit() may have shrunk; family and other attributes carry
    // over, while pixel size and weight come from the fields every time.
    QFont font = QLabel::font();
    font.setPixelSize(m_pixelSize);
    font.setWeight(m_weight);
    if (m_letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_letterSpacing);
    }
    return font;
}

void OnboardingLabel::setFullText(const QString &text)
{
    // The null check lets the first call through even for an empty text: QLabel's text is null
    // until fit() first sets it, and fit() never sets a null string.
    if (m_fullText == text && !QLabel::text().isNull()) {
        return;
    }
    m_fullText = text;
    fit();
    updateGeometry();
}

void OnboardingLabel::setColor(const QColor &color)
{
    if (m_color == color) {
        return;
    }
    m_color = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

void OnboardingLabel::setMinimumScale(qreal scale)
{
    // Clamped to 0.1…1; a scale of 1 turns shrinking off.
    m_minimumScale = std::clamp<qreal>(scale, 0.1, 1);
    fit();
}

void OnboardingLabel::setWrapping(bool wrapping, int maximumLines)
{
    m_wrapping = wrapping;
    m_maximumLines = maximumLines;
    setWordWrap(wrapping);
    // Minimum vertically while wrapping, so the label can grow to the height of its lines.
    setSizePolicy(QSizePolicy::Ignored, wrapping ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    fit();
    updateGeometry();
}

void OnboardingLabel::setLetterSpacing(qreal spacing)
{
    m_letterSpacing = spacing;
    fit();
}

QSize OnboardingLabel::sizeHint() const
{
    const QFontMetricsF metrics(baseFont());
    if (m_wrapping) {
        // Before the first layout the width is 0, so the height is measured at 200 px.
        return { int(std::ceil(metrics.horizontalAdvance(m_fullText))), heightForWidth(width() > 0 ? width() : 200) };
    }
    return { int(std::ceil(metrics.horizontalAdvance(m_fullText))) + 1, int(std::ceil(metrics.height())) };
}

QSize OnboardingLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(baseFont());
    // A zero minimum width lets the layout squeeze the label; fit() then shrinks or elides the
    // text.
    return { 0, m_wrapping ? heightForWidth(width() > 0 ? width() : 200) : int(std::ceil(metrics.height())) };
}

int OnboardingLabel::heightForWidth(int width) const
{
    const QFontMetricsF metrics(baseFont());
    if (!m_wrapping) {
        return int(std::ceil(metrics.height()));
    }
    // The very tall rect leaves the height unbounded, and a width of at least 1 keeps the wrap
    // from degenerating.
    const QRectF bounds = metrics.boundingRect(
        QRectF(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_fullText);
    int height = int(std::ceil(std::max(bounds.height(), metrics.height())));
    if (m_maximumLines > 0) {
        // Example: with a line spacing of 18 and maximumLines 2, the height is capped at 36 even
        // when the text needs three lines.
        height = std::min(height, int(std::ceil(metrics.lineSpacing() * m_maximumLines)));
    }
    return height;
}

void OnboardingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void OnboardingLabel::fit()
{
    QFont font = baseFont();
    QString shown = m_fullText;
    // Wrapped text is never shrunk or elided; the height cap is its only limit.
    if (m_wrapping) {
        if (m_maximumLines > 0) {
            setMaximumHeight(int(std::ceil(QFontMetricsF(font).lineSpacing() * m_maximumLines)));
        }
    } else if (width() > 0) {
        const qreal available = width();
        qreal textWidth = QFontMetricsF(font).horizontalAdvance(m_fullText);
        if (textWidth > available && m_minimumScale < 1) {
            // Example: pixelSize 20, text 300 wide, 240 available and minimumScale 0.7 give scale
            // 0.8 and 16 px. The text is measured again, and elided if it is still too wide.
            const qreal scale = std::max(m_minimumScale, available / textWidth);
            font.setPixelSize(std::max(1, int(std::floor(m_pixelSize * scale))));
            textWidth = QFontMetricsF(font).horizontalAdvance(m_fullText);
        }
        if (textWidth > available) {
            shown = QFontMetricsF(font).elidedText(m_fullText, Qt::ElideRight, available);
        }
    }
    // Both updates happen only on a change, because fit() runs on every resize.
    if (QLabel::font() != font) {
        setFont(font);
    }
    if (QLabel::text() != shown || QLabel::text().isNull()) {
        // Never a null string, so after this the null check in setFullText() no longer lets a
        // repeated text through.
        setText(shown.isNull() ? QStringLiteral("") : shown);
    }
}
