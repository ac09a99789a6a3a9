#pragma once

#include <QWidget>

class DSAnimatedValue;
class Scheduler;

// A small blue dot that swells and fades, then shrinks and brightens, once a second each way, for as long as it
// is shown. Hidden, it runs nothing; shown again, it starts again from its resting state.
class OnboardingPulsingDot : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingPulsingDot(Scheduler &scheduler, QWidget *parent = nullptr);

    bool isPulsing() const;
    // 0 at rest (scale 0.9, opaque), 1 expanded (scale 1.3, 55 % opacity).
    qreal expansion() const;

    QSize sizeHint() const override { return { 14, 14 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    DSAnimatedValue *m_expansion;
};
