#pragma once

#include "core/Scheduler.h"
#include "design/DSButtonStyle.h"

#include <QColor>
#include <QPointer>

#include <optional>

class DSAnimatedValue;
class DSTooltipBubble;
class PointerCursorView;

// A round icon button of the light theme (back, close) with the pointing hand over it and, after the pointer has
// rested on it for a moment, a small tooltip bubble above it.
class DSLightIconButtonStyle final : public DSButtonStyle
{
    Q_OBJECT

public:
    // What the button shows for a pressed state and the present hover flag, once animations have settled.
    struct Appearance {
        QColor glyph;
        QColor background;
        QColor ring;
        qreal scale;
    };

    static constexpr Scheduler::Duration tooltipDelay { 600 };

    DSLightIconButtonStyle(qreal size, std::optional<QString> tooltipText, Qt::Alignment tooltipAlignment,
        Scheduler &scheduler = Scheduler::system(), QObject *parent = nullptr);
    ~DSLightIconButtonStyle() override;

    qreal size() const { return m_size; }
    std::optional<QString> tooltipText() const { return m_tooltipText; }
    Qt::Alignment tooltipAlignment() const { return m_tooltipAlignment; }
    bool isHovered() const { return m_isHovered; }
    bool isTooltipVisible() const { return m_isTooltipVisible; }
    // The bubble while it is shown.
    DSTooltipBubble *tooltipBubble() const { return m_bubble; }

    Appearance appearance(bool pressed) const;

    QSize sizeHint(const DSButton &button) const override;
    void paint(QPainter &painter, const DSButton &button) const override;
    bool hitTest(const DSButton &button, const QPoint &position) const override;
    void attach(DSButton &button) override;
    void hoverChanged(bool hovering) override;
    void pressedChanged(bool pressed) override;

private:
    void setTooltipVisible(bool visible);
    void placeBubble();
    void animateTo(const Appearance &target);

    qreal m_size;
    std::optional<QString> m_tooltipText;
    Qt::Alignment m_tooltipAlignment;
    Scheduler &m_scheduler;
    bool m_isHovered = false;
    bool m_isTooltipVisible = false;
    ScheduledTimer m_tooltipShowWorkItem;

    DSAnimatedValue *m_glyph;
    DSAnimatedValue *m_background;
    DSAnimatedValue *m_ring;
    DSAnimatedValue *m_scale;
    QPointer<DSTooltipBubble> m_bubble;
};
