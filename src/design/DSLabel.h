#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// A plain-text label in the system font at a fixed pixel size and its own colour, which it keeps wherever it sits:
// inside a button (whose text role would otherwise apply), disabled, and under any application palette. One line by
// default: a text too wide first shrinks down to `minimumScale` of its size, then is cut with an ellipsis. With
// wrapping it takes the lines it needs at its width, top-aligned; with a cap of `maximumLines` (0 for none) the
// last allowed line ends in an ellipsis when the text needs more. Its box holds the accents of capitals above the
// first line ("Ó", "Ñ"), which reach above the font's ascent. Setting the same text or colour again changes nothing.
class DSLabel : public QLabel
{
    Q_OBJECT

public:
    DSLabel(
        const QString &objectName, int pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    const QColor &color() const { return m_color; }
    void setColor(const QColor &color);
    void setMinimumScale(qreal scale);
    void setWrapping(bool wrapping, int maximumLines = 0);
    void setLetterSpacing(qreal spacing);

    // The lines of `text` in `font` wrapped at `width`, at most `maximumLines` of them (0 for no limit), the last
    // one elided when the text needs more.
    static QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maximumLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont baseFont() const;
    // One line's height, with the room above it that the accents of capitals reach into.
    int oneLineHeight() const;
    // The room above the text (and any below it).
    int verticalMargins() const;
    void applyColor();
    void fit();

    QString m_fullText;
    int m_pixelSize;
    QFont::Weight m_weight;
    QColor m_color;
    qreal m_minimumScale = 1;
    bool m_wrapping = false;
    int m_maximumLines = 0;
    qreal m_letterSpacing = 0;
};
