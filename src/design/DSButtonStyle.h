#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QSizePolicy>

class DSButton;
class QPainter;

// How a design-kit button looks and reacts: the button hands its label, its pressed state and the pointer's
// comings and goings to its style, which keeps the view state (hover flags, animations) and paints. One style
// object per button, owned by it.
class DSButtonStyle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QSize sizeHint(const DSButton &button) const = 0;
    virtual QSizePolicy sizePolicy() const { return QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    virtual void paint(QPainter &painter, const DSButton &button) const = 0;
    // Whether a press at `position` (button coordinates) hits the button.
    virtual bool hitTest(const DSButton &button, const QPoint &position) const;

    // Called once, when the button takes the style.
    virtual void attach(DSButton &button);
    virtual void hoverChanged(bool hovering) = 0;
    virtual void pressedChanged(bool pressed) = 0;

Q_SIGNALS:
    // The button must be painted again.
    void changed();

protected:
    DSButton *button() const { return m_button; }

private:
    DSButton *m_button = nullptr;
};
