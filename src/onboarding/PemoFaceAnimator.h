#pragma once

#include "core/Scheduler.h"
#include "onboarding/PemoFaceAnimationSlot.h"

#include <QDateTime>
#include <QObject>

#include <optional>

// The onboarding face's small model: it records the questionnaire's moments, writes a console line for each and
// blinks at a few of them. The questionnaire owns one and fires the slots; the face stage draws `blinkPhase`.
// Main thread only.
class PemoFaceAnimator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double blinkPhase READ blinkPhase NOTIFY blinkPhaseChanged)

public:
    // How long the eyes stay shut after the latest blink.
    static constexpr Scheduler::Duration blinkCloseDuration { 110 };

    explicit PemoFaceAnimator(Scheduler &scheduler, QObject *parent = nullptr);

    // 0 open, 1 closed.
    double blinkPhase() const { return m_blinkPhase; }
    std::optional<PemoFaceAnimationSlot> lastTriggeredSlot() const { return m_lastTriggeredSlot; }
    // Far in the past until the first slot fires.
    QDateTime lastTriggerTimestamp() const { return m_lastTriggerTimestamp; }

    // Records the slot and its time, logs "[PemoFaceAnimator] slot fired: <slot>" and blinks for the slots that
    // blink.
    void trigger(PemoFaceAnimationSlot slot);
    // Closes the eyes; they open 110 ms after the latest blink.
    void blink();

    static bool blinks(PemoFaceAnimationSlot slot);

Q_SIGNALS:
    void blinkPhaseChanged();
    void lastTriggeredSlotChanged();
    void lastTriggerTimestampChanged();

private:
    void setBlinkPhase(double phase);

    Scheduler &m_scheduler;
    double m_blinkPhase = 0;
    std::optional<PemoFaceAnimationSlot> m_lastTriggeredSlot;
    QDateTime m_lastTriggerTimestamp;
    ScheduledTimer m_blinkReset;
};
