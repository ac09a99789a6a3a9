#pragma once

#include "core/Scheduler.h"
#include "design/DSButtonStyle.h"

#include <QColor>
#include <QFont>

class DSAnimatedValue;

// A plain text button: grey at rest, light grey while pressed or under the pointer, with the pointing hand.
class DSTextButtonStyle final : public DSButtonStyle
{
    Q_OBJECT

public:
    explicit DSTextButtonStyle(qreal fontSize, Scheduler &scheduler = Scheduler::system(), QObject *parent = nullptr);
    ~DSTextButtonStyle() override;

    qreal fontSize() const { return m_fontSize; }
    bool isHovered() const { return m_isHovered; }

    // The label's colour for a pressed state and the present hover flag, once animations have settled.
    QColor labelColor(bool pressed) const;
    QFont labelFont() const;

    QSize sizeHint(const DSButton &button) const override;
    void attach(DSButton &button) override;
    void paint(QPainter &painter, const DSButton &button) const override;
    void hoverChanged(bool hovering) override;
    void pressedChanged(bool pressed) override;

private:
    qreal m_fontSize;
    bool m_isHovered = false;
    bool m_cursorPushed = false;
    DSAnimatedValue *m_color;
};
