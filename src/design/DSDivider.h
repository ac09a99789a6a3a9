#pragma once

#include <QColor>
#include <QWidget>

// A one-pixel rule across its parent's width (horizontal) or height (vertical), in `color` (by default the kit's
// border colour). Half-strength rules pass the border colour at 50 % opacity.
class DSDivider : public QWidget
{
    Q_OBJECT

public:
    explicit DSDivider(QWidget *parent = nullptr);
    DSDivider(const QColor &color, Qt::Orientation orientation, QWidget *parent = nullptr);

    const QColor &color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
