#pragma once

#include <QColor>
#include <QLabel>

// A symbol of the icon table drawn in one colour, centred in a fixed box; changing the symbol or the colour
// redraws it only when it differs. An unknown symbol draws nothing.
class OnboardingSymbolLabel : public QLabel
{
    Q_OBJECT

public:
    OnboardingSymbolLabel(
        const QString &symbolName, const QColor &color, int pixelSize, QSize box, QWidget *parent = nullptr);

    void setSymbol(const QString &symbolName);
    void setColor(const QColor &color);
    const QString &symbolName() const { return m_symbolName; }
    const QColor &color() const { return m_color; }

private:
    void redraw();

    QString m_symbolName;
    QColor m_color;
    int m_pixelSize;
};
