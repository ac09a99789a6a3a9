#pragma once

#include <QWidget>

class DSAnimatedValue;
class Scheduler;

// The small tooltip bubble of the icon buttons: secondary text on a pale rounded rectangle with a soft shadow,
// laid over the window's content. It never takes the mouse; it fades in and out.
class DSTooltipBubble final : public QWidget
{
    Q_OBJECT

public:
    DSTooltipBubble(const QString &text, Scheduler &scheduler, QWidget *parent);

    QString text() const { return m_text; }
    // The rectangle of the bubble itself inside the widget, which also holds its shadow.
    QRect bubbleRect() const;
    // Room around the bubble for the shadow (blur, and the downward offset).
    static QMargins shadowMargins();

    QSize sizeHint() const override;

    void fadeIn();
    // Fades out, then deletes itself.
    void fadeOutAndDelete();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    DSAnimatedValue *m_opacity;
};
