#include "design/DSLabel.h"

#include "design/DSPalette.h"
#include "design/DSViewKit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

DSLabel::DSLabel(const QString &objectName, int pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent)
    : QLabel(parent)
    , m_pixelSize(pixelSize)
    , m_weight(weight)
    , m_color(color)
{
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A widget without a role of its own takes its parent's: inside a button that is the button's text colour.
    setForegroundRole(QPalette::WindowText);
    setFont(baseFont());
    applyColor();
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Taken at the full size: a text shrunk to fit keeps more room than it needs.
    DSViewKit::holdAccents(this);
}

QFont DSLabel::baseFont() const
{
    QFont font = QLabel::font();
    font.setPixelSize(m_pixelSize);
    font.setWeight(m_weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, m_letterSpacing);
    return font;
}

void DSLabel::applyColor()
{
    // Every colour group and every role, so neither a disabled ancestor nor the desktop's palette changes the
    // design's colours.
    setPalette(DSPalette::lightWith({ { QPalette::WindowText, m_color } }));
}

void DSLabel::setFullText(const QString &text)
{
    if (m_fullText == text && !QLabel::text().isNull()) {
        return;
    }
    m_fullText = text;
    setAccessibleName(text);
    fit();
    updateGeometry();
}

void DSLabel::setColor(const QColor &color)
{
    if (m_color == color) {
        return;
    }
    m_color = color;
    applyColor();
}

void DSLabel::setMinimumScale(qreal scale)
{
    m_minimumScale = std::clamp<qreal>(scale, 0.1, 1);
    fit();
}

void DSLabel::setWrapping(bool wrapping, int maximumLines)
{
    m_wrapping = wrapping;
    m_maximumLines = std::max(0, maximumLines);
    setWordWrap(wrapping);
    setAlignment(wrapping ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    QSizePolicy policy(QSizePolicy::Ignored, wrapping ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(wrapping);
    setSizePolicy(policy);
    fit();
    updateGeometry();
}

void DSLabel::setLetterSpacing(qreal spacing)
{
    m_letterSpacing = spacing;
    fit();
}

QStringList DSLabel::wrappedLines(const QString &text, const QFont &font, qreal width, int maximumLines)
{
    QString plain = text;
    plain.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(plain, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        if (maximumLines > 0 && lines.size() == maximumLines - 1) {
            // The last allowed line takes the rest of the text, cut with an ellipsis where it overflows.
            QString rest = plain.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        QString shown = plain.mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && shown.back().isSpace()) {
            shown.chop(1);
        }
        lines.append(shown);
    }
    layout.endLayout();
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    return lines;
}

QSize DSLabel::sizeHint() const
{
    const QFontMetricsF metrics(baseFont());
    const int natural = int(std::ceil(metrics.horizontalAdvance(m_fullText))) + 1;
    if (m_wrapping) {
        return { natural, heightForWidth(width() > 0 ? width() : natural) };
    }
    return { natural, oneLineHeight() };
}

QSize DSLabel::minimumSizeHint() const
{
    // One line: a wrapped label's real height comes from heightForWidth() at the width the layout gives it, never
    // from the width it happened to have before.
    return { 0, oneLineHeight() };
}

int DSLabel::heightForWidth(int width) const
{
    const QFont font = baseFont();
    const QFontMetricsF metrics(font);
    if (!m_wrapping) {
        return oneLineHeight();
    }
    const qsizetype lines = wrappedLines(m_fullText, font, std::max(width, 1), m_maximumLines).size();
    return int(std::ceil(lines * metrics.height() + (lines - 1) * metrics.leading())) + verticalMargins();
}

int DSLabel::oneLineHeight() const
{
    return int(std::ceil(QFontMetricsF(baseFont()).height())) + verticalMargins();
}

int DSLabel::verticalMargins() const
{
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom();
}

void DSLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void DSLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new application palette or style resets what was not set here; the colour is ours.
    if (event->type() == QEvent::PaletteChange
        && palette().color(QPalette::Disabled, QPalette::WindowText) != m_color) {
        applyColor();
    }
}

void DSLabel::fit()
{
    QFont font = baseFont();
    QString shown = m_fullText;
    if (m_wrapping) {
        if (width() > 0) {
            shown = wrappedLines(m_fullText, font, contentsRect().width(), m_maximumLines).join(QLatin1Char('\n'));
        }
    } else if (width() > 0) {
        const qreal available = contentsRect().width();
        qreal textWidth = QFontMetricsF(font).horizontalAdvance(m_fullText);
        if (textWidth > available && m_minimumScale < 1) {
            const qreal scale = std::max(m_minimumScale, available / textWidth);
            font.setPixelSize(std::max(1, int(std::floor(m_pixelSize * scale))));
            textWidth = QFontMetricsF(font).horizontalAdvance(m_fullText);
        }
        if (textWidth > available) {
            shown = QFontMetricsF(font).elidedText(m_fullText, Qt::ElideRight, available);
        }
    }
    if (QLabel::font() != font) {
        setFont(font);
    }
    if (QLabel::text() != shown || QLabel::text().isNull()) {
        setText(shown.isNull() ? QStringLiteral("") : shown);
    }
}
