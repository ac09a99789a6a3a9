#pragma once

#include <QAbstractButton>
#include <QColor>

class DSAnimatedValue;
class NativeTooltipView;
class QLabel;

// A button of the main window's sidebar, in one of two shapes: a tab button with a caption under its icon (48 × 42,
// corner radius 10) or an icon-only footer button (34 × 34, corner radius 8). Icon and caption take the active
// colour while the button is active or hovered; the rounded fill is the active colour at 12 % while active, 8 % while
// hovered, clear otherwise, fading over 0.15 s. The pointer turns into a pointing hand over it.
class SidebarButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Shape { tab, icon };

    SidebarButton(Shape shape, const QString &symbolName, const QColor &activeColor, const QColor &inactiveColor,
        QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isHovered() const { return m_hovered; }
    // The fill's opacity once its fade has settled.
    qreal fillOpacityTarget() const;
    // The caption (tab buttons only) and the tooltip; an empty tooltip shows none.
    void setTexts(const QString &label, const QString &tooltip);
    QString label() const;
    QString tooltipText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void renderTint();

    Shape m_shape;
    QColor m_activeColor;
    QColor m_inactiveColor;
    bool m_active = false;
    bool m_hovered = false;
    QLabel *m_icon = nullptr;
    QLabel *m_caption = nullptr;
    DSAnimatedValue *m_fillOpacity = nullptr;
    NativeTooltipView *m_tooltip = nullptr;
};
