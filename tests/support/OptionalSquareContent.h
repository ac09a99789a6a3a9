#pragma once

#include <QPainter>
#include <QWidget>

#include <optional>

// Stands in for an overlay's content: one buddy-blue square (widget coordinates) when it has one, and otherwise
// nothing at all.
class OptionalSquareContent : public QWidget
{
public:
    std::optional<QRect> square;

    void setSquare(std::optional<QRect> next)
    {
        const QRect old = square.value_or(QRect());
        square = next;
        update(old | next.value_or(QRect()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (square) {
            QPainter(this).fillRect(*square, QColor(0x1F, 0xAF, 0xFF));
        }
    }
};
