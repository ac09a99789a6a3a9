#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// A plain-text label of the onboarding kit in the system font at a fixed pixel size. One line by default: a text
// too wide first shrinks down to `minimumScale` of its size, then is cut with an ellipsis. With wrapping it takes
// the lines it needs at its width, at most `maximumLines` (0 for no limit). Setting the same text or colour again
// changes nothing.
class OnboardingLabel : public QLabel
{
    Q_OBJECT

public:
    OnboardingLabel(
        const QString &objectName, int pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    void setColor(const QColor &color);
    void setMinimumScale(qreal scale);
    void setWrapping(bool wrapping, int maximumLines = 0);
    void setLetterSpacing(qreal spacing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont baseFont() const;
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
