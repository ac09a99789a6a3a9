#pragma once

#include "core/AssistantLanguageOption.h"
#include "design/FrameClock.h"
#include "design/Spring.h"
#include "services/PemoPersonalityPreset.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class Scheduler;

// The personality selector: three stops (Grounded, Warm, Playful) on a pale capsule, at most 420 wide, with one
// blue highlight behind the selected stop. Choosing another stop makes the one highlight glide and resize to it
// on a spring (response 0.38, damping 0.82); the frames run only while it moves. Choosing the selected stop does
// nothing.
class PemoPersonalityBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumWidth = 420;
    static constexpr SpringParameters spring { 0.38, 0.82 };

    explicit PemoPersonalityBar(Scheduler &scheduler, QWidget *parent = nullptr);
    ~PemoPersonalityBar() override;

    PemoPersonalityPreset selection() const { return m_selection; }
    // From the model: glides when shown, jumps when not.
    void setSelection(PemoPersonalityPreset preset);
    // The stops' names follow the questionnaire's language (English until told).
    void setLanguage(AssistantLanguageOption language);
    QAbstractButton *stopButton(PemoPersonalityPreset preset) const;
    // The highlight as drawn at this moment, in bar coordinates.
    QRectF presentedHighlight() const;
    bool isGliding() const { return m_frameClock.isRunning(); }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user picked a stop other than the selected one.
    void selectionChosen(PemoPersonalityPreset preset);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void stopClicked(PemoPersonalityPreset preset);
    QRectF stopRect(PemoPersonalityPreset preset) const;
    void retarget(bool animated);
    void onFrame();
    void restyleStops();
    void retitleStops();

    Scheduler &m_scheduler;
    PemoPersonalityPreset m_selection = PemoPersonalityPreset::warm;
    AssistantLanguageOption m_language = AssistantLanguageOption::english;
    QList<QAbstractButton *> m_stops;
    SpringValue<double> m_highlightCenter;
    SpringValue<double> m_highlightWidth;
    FrameClock m_frameClock;
};
