#pragma once

#include <QColor>

class QWidget;

// The look of a rounded box drawn behind a view: fill, outline and corner radius.
struct DSBoxStyle {
    QColor fill = Qt::transparent;
    QColor stroke = Qt::transparent;
    qreal strokeWidth = 0;
    // Corner radius; negative draws a capsule (half the height), and the box is drawn as a circle when square.
    qreal radius = 0;

    // Paints the box over the whole of `widget` (from its paintEvent).
    void paint(QWidget *widget) const;

    bool operator==(const DSBoxStyle &other) const = default;
};
