/*
 * Keeps the last fired slot and its time, logs every trigger and runs a fixed-length blink. The
 * eyes close at once and a scheduled callback reopens them. Each signal is emitted only when its
 * value actually changes.
 */
#include "onboarding/PemoFaceAnimator.h"

#include "core/Log.h"

// The timestamp starts at year 1, UTC, so any real trigger time differs from it and emits a
// change.
PemoFaceAnimator::PemoFaceAnimator(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_lastTriggerTimestamp(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
{
}

void PemoFaceAnimator::trigger(PemoFaceAnimationSlot slot)
{
    if (m_lastTriggeredSlot != slot) {
        m_lastTriggeredSlot = slot;
        Q_EMIT lastTriggeredSlotChanged();
    }
    const QDateTime now = m_scheduler.currentDateTime();
    // Two triggers at the same scheduler time emit the timestamp change only once.
    if (m_lastTriggerTimestamp != now) {
        m_lastTriggerTimestamp = now;
        Q_EMIT lastTriggerTimestampChanged();
    }
    Log::info(QStringLiteral("[PemoFaceAnimator] slot fired: ") + rawValue(slot));
    if (blinks(slot)) {
        blink();
    }
}

void PemoFaceAnimator::blink()
{
    m_blinkReset.reset();
    setBlinkPhase(1);
    // The timer belongs to the animator: it goes when the animator goes, and a newer blink replaces it.
    m_blinkReset
        = ScheduledTimer(m_scheduler, m_scheduler.schedule(blinkCloseDuration, this, [this] { setBlinkPhase(0); }));
}

bool PemoFaceAnimator::blinks(PemoFaceAnimationSlot slot)
{
    switch (slot) {
    case PemoFaceAnimationSlot::entrance:
    case PemoFaceAnimationSlot::personalityPresetChanged:
    case PemoFaceAnimationSlot::continuePressed:
    case PemoFaceAnimationSlot::completed:
        return true;
    default:
        return false;
    }
}

void PemoFaceAnimator::setBlinkPhase(double phase)
{
    // A blink while the eyes are already shut emits nothing, so the stage sees only the one close
    // and the reopening.
    if (m_blinkPhase == phase) {
        return;
    }
    m_blinkPhase = phase;
    Q_EMIT blinkPhaseChanged();
}
