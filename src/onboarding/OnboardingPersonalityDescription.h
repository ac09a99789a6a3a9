#pragma once

#include "design/EasedValue.h"
#include "design/FrameClock.h"

#include <QWidget>

// The personality's description: an opening quote mark and the wrapping text on a pale rounded card. A new text
// replaces the old one by fading in from 4 below while the old fades out towards 4 below (0.25 s, easing out);
// the frames run only during the change, and never while hidden.
class OnboardingPersonalityDescription : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingPersonalityDescription(Scheduler &scheduler, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    bool isChanging() const { return m_clock.isRunning(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QFont textFont() const;
    QRectF textRect(int width) const;

    Scheduler &m_scheduler;
    QString m_text;
    QString m_previousText;
    EasedValue m_change { 1 };
    FrameClock m_clock;
};
