#pragma once

#include "core/Scheduler.h"
#include "design/DSButtonStyle.h"

#include <QColor>

class DSAnimatedValue;
class QGraphicsDropShadowEffect;

// The filled capsule of the light theme: grows slightly and glows, breathing, while the pointer is over it, and
// shows the pointing hand.
class DSLightPrimaryButtonStyle final : public DSButtonStyle
{
    Q_OBJECT

public:
    // What the button shows for a pressed state and the present hover flags, once animations have settled.
    struct Appearance {
        QColor fill;
        qreal scale;
        QColor glowColor;
        qreal glowOpacity;
        qreal glowRadius;
    };

    explicit DSLightPrimaryButtonStyle(
        bool isFullWidth = false, Scheduler &scheduler = Scheduler::system(), QObject *parent = nullptr);
    ~DSLightPrimaryButtonStyle() override;

    bool isFullWidth() const { return m_isFullWidth; }
    bool isHovered() const { return m_isHovered; }
    bool isHoverScaleExpanded() const { return m_isHoverScaleExpanded; }
    bool isHoverGlowActive() const { return m_isHoverGlowActive; }
    bool isGlowBreathingIn() const { return m_isGlowBreathingIn; }

    Appearance appearance(bool pressed) const;

    QSize sizeHint(const DSButton &button) const override;
    QSizePolicy sizePolicy() const override;
    void paint(QPainter &painter, const DSButton &button) const override;
    void attach(DSButton &button) override;
    void hoverChanged(bool hovering) override;
    void pressedChanged(bool pressed) override;

    static QFont labelFont();

private:
    void updateGlow();

    bool m_isFullWidth;
    bool m_isHovered = false;
    bool m_isHoverScaleExpanded = false;
    bool m_isHoverGlowActive = false;
    bool m_isGlowBreathingIn = false;
    bool m_cursorPushed = false;

    DSAnimatedValue *m_fill;
    DSAnimatedValue *m_scale;
    DSAnimatedValue *m_glow; // 0 inactive, 1 active
    DSAnimatedValue *m_breath; // 0 resting, 1 breathing in
    QGraphicsDropShadowEffect *m_glowEffect = nullptr;
};
