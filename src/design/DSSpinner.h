#pragma once

#include "design/FrameClock.h"

#include <QColor>
#include <QWidget>

class Scheduler;

// A small circular indeterminate progress indicator. It turns only while it is shown; hidden, it runs no timer.
class DSSpinner : public QWidget
{
    Q_OBJECT

public:
    static constexpr Scheduler::Duration turnDuration { 900 };

    DSSpinner(const QColor &color, int diameter, Scheduler &scheduler, QWidget *parent = nullptr);

    bool isSpinning() const { return m_clock.isRunning(); }
    // Degrees turned since it was last shown, 0 up to 360.
    qreal rotation() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    Scheduler &m_scheduler;
    FrameClock m_clock;
    Scheduler::Duration m_shownAt { 0 };
};
