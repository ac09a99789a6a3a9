#pragma once

#include "design/EasedValue.h"
#include "design/FrameClock.h"

#include <QColor>
#include <QWidget>

// The segmented step indicator: one thin capsule per step, pale blue for the steps done, blue for the current one
// and the border colour for those to come. A change of step fades the colours over 0.25 s.
class OnboardingProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingProgressBar(Scheduler &scheduler, QWidget *parent = nullptr);

    // Segment i (1-based) of a bar on step `currentIndex` of `totalSegments` (at least one segment is drawn).
    static QColor segmentColor(int i, int currentIndex);
    static int segmentCount(int totalSegments);

    void setProgress(int currentIndex, int totalSegments);
    int currentIndex() const { return m_currentIndex; }
    int totalSegments() const { return m_totalSegments; }
    bool isFading() const;

    QSize sizeHint() const override { return { 200, 3 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_currentIndex = 1;
    int m_totalSegments = 1;
    int m_previousIndex = 1;
    Scheduler &m_scheduler;
    EasedValue m_fade { 1 };
    FrameClock m_clock;
};
