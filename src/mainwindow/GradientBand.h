#pragma once

#include <QColor>
#include <QWidget>

// A band whose background runs from one colour at the top to another at the bottom (the header bands of the
// main window's tabs).
class GradientBand : public QWidget
{
    Q_OBJECT

public:
    GradientBand(const QColor &top, const QColor &bottom, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_top;
    QColor m_bottom;
};
