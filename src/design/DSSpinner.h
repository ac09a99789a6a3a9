#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A small circular indeterminate progress indicator. It turns only while it is shown; hidden, it runs no timer.
class DSSpinner : public QWidget
{
    Q_OBJECT

public:
    DSSpinner(const QColor &color, int diameter, QWidget *parent = nullptr);

    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QVariantAnimation *m_rotation = nullptr;
};
