#pragma once

#include <QColor>
#include <QScrollArea>

// The scrolling area of every Pemo page: no frame and no scroll bars (the wheel and the keyboard still scroll), a
// content widget as wide as the area, and two promises to the person using it:
// - when more lies below (or above) the visible part, a fade at that edge says so, running from clear into
//   `fadeColor` (the page's background) over `fadeHeight` pixels; it does not take clicks;
// - a control inside that takes the keyboard focus, by Tab or by code, is scrolled into view clear of the fades,
//   also when it appears and takes the focus in the same turn (it is checked again once the layout has settled and
//   whenever the content's height changes around it). The whole control comes into view, a tall text box included.
// Put the page's content in with setWidget() as with any scroll area. Main thread only.
class DSScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int fadeHeight = 28;

    explicit DSScrollArea(QWidget *parent = nullptr);

    void setFadeColor(const QColor &color);
    const QColor &fadeColor() const { return m_fadeColor; }

    bool hasMoreBelow() const;
    bool hasMoreAbove() const;
    // The part of the viewport that no fade covers, in viewport coordinates.
    QRect clearArea() const;
    // Scrolls `descendant` (a widget inside the content) into the clear area when it is not already there.
    void reveal(QWidget *descendant);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeFades();
    void focusChanged(QWidget *now);

    QColor m_fadeColor;
    QWidget *m_topFade = nullptr;
    QWidget *m_bottomFade = nullptr;
};
