#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

// Small building blocks of the tray panel: labels that never interpret markup, rounded boxes and plain
// buttons drawn by the panel itself, tinted symbols and in-place updates. Main thread only.
namespace CompanionPanelParts {

// A plain-text label in the panel's font at `pixelSize` and `weight`, coloured `color`.
QLabel *label(QWidget *parent, const QString &objectName, int pixelSize, QFont::Weight weight, const QColor &color);
// `color` at `opacity` (0 to 1).
QColor withOpacity(const QColor &color, qreal opacity);
// Fixed vertical space.
QWidget *gap(QWidget *parent, int height);
// A one-point line in "#D4E8F7".
QWidget *divider(QWidget *parent);

// Updates in place: nothing is touched when the widget already shows the value.
void setText(QLabel *label, const QString &text);
void setShown(QWidget *widget, bool shown);
void setLabelColor(QLabel *label, const QColor &color);

// The panel's symbol `name` (a file of the panel's resources) drawn in `color`, `pixelSize` high.
QPixmap symbol(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio);
// A label showing that symbol, in a box of `boxSize`.
QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int pixelSize, QSize boxSize);
// Re-tints a symbol label made above; nothing happens when the colour is unchanged.
void setSymbolColor(QLabel *label, const QColor &color);

struct BoxStyle {
    QColor fill = Qt::transparent;
    QColor stroke = Qt::transparent;
    qreal strokeWidth = 0;
    // Corner radius; negative draws a capsule (half the height), and the box is drawn as a circle when square.
    qreal radius = 0;
};

void paintBox(QWidget *widget, const BoxStyle &style);

// A rounded box behind its children.
class PanelBox : public QWidget
{
    Q_OBJECT

public:
    explicit PanelBox(const BoxStyle &style, QWidget *parent = nullptr);
    void setBoxStyle(const BoxStyle &style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BoxStyle m_style;
};

// A plain button (no system chrome) whose label is its children, laid out by its own layout, on a rounded box;
// it carries the pointing-hand cursor. Clicks on the children reach the button.
class PanelButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PanelButton(const BoxStyle &style, QWidget *parent = nullptr);
    void setBoxStyle(const BoxStyle &style);
    const BoxStyle &boxStyle() const { return m_style; }

    // A button whose label is one text, padded `horizontal` and `vertical`; its label is `textLabel()`.
    static PanelButton *withText(QWidget *parent, const QString &objectName, const BoxStyle &style, int pixelSize,
        QFont::Weight weight, const QColor &textColor, int horizontal, int vertical);
    QLabel *textLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    BoxStyle m_style;
};

} // namespace CompanionPanelParts
