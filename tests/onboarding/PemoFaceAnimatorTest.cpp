// The face's model: what each slot records, logs and whether it blinks, and the blink's timing.

#include "onboarding/PemoFaceAnimator.h"

#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Slots fire one second apart, so each trigger's timestamp is distinct and must equal the
// scheduler's clock at that moment; a blink phase of 1 right after a trigger marks a slot that
// blinks.
TEST(PemoFaceAnimator, EverySlotIsRecordedAndLoggedAndOnlyFourBlink)
{
    VirtualScheduler scheduler;
    scheduler.setWallClockOrigin(QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC));
    PemoFaceAnimator animator(scheduler);
    EXPECT_EQ(animator.lastTriggeredSlot(), std::nullopt);
    // Before any trigger the timestamp lies far in the past, before 1900.
    EXPECT_LT(animator.lastTriggerTimestamp(), QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));

    LogCapture log;
    QStringList blinking;
    // allCases walks the slots in their declared order, which is the order the expected blinking
    // list follows.
    for (const PemoFaceAnimationSlot slot : allCases<PemoFaceAnimationSlot>()) {
        scheduler.advance(1s);
        animator.trigger(slot);
        EXPECT_EQ(animator.lastTriggeredSlot(), slot);
        EXPECT_EQ(animator.lastTriggerTimestamp(), scheduler.currentDateTime());
        EXPECT_EQ(log.lines().last(), QStringLiteral("[PemoFaceAnimator] slot fired: ") + rawValue(slot));
        if (animator.blinkPhase() == 1) {
            blinking.append(rawValue(slot));
        }
    }
    EXPECT_EQ(blinking,
        (QStringList { QStringLiteral("entrance"), QStringLiteral("personalityPresetChanged"),
            QStringLiteral("continuePressed"), QStringLiteral("completed") }));
    // The total of 14 lines bounds everything the loop may write to the log.
    EXPECT_EQ(log.lines().size(), 14);
}

// The first blink closes at 0 ms and the second trigger at 50 ms moves the reopening to 50 + 110 =
// 160 ms, so the eyes are still closed at 159 ms and open at 160 ms.
TEST(PemoFaceAnimator, TheEyesReopen110MsAfterTheLatestBlink)
{
    VirtualScheduler scheduler;
    PemoFaceAnimator animator(scheduler);
    QSignalSpy changes(&animator, &PemoFaceAnimator::blinkPhaseChanged);

    animator.trigger(PemoFaceAnimationSlot::backPressed);
    EXPECT_EQ(animator.blinkPhase(), 0);
    EXPECT_EQ(scheduler.scheduledCount(), 0u) << "a slot that does not blink schedules nothing";

    animator.trigger(PemoFaceAnimationSlot::continuePressed);
    EXPECT_EQ(animator.blinkPhase(), 1);
    scheduler.advance(50ms);
    animator.trigger(PemoFaceAnimationSlot::continuePressed);
    scheduler.advance(109ms);
    EXPECT_EQ(animator.blinkPhase(), 1) << "the first blink's reopening was replaced";
    scheduler.advance(1ms);
    EXPECT_EQ(animator.blinkPhase(), 0);
    // Re-triggering while already closed emits no change, so only two phase changes occur.
    EXPECT_EQ(changes.count(), 2) << "closed once, opened once";
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

// Destroying the animator must withdraw its pending reopening; advancing 200 ms afterwards, past
// the 110 ms reopening, would otherwise fire a callback on a destroyed object.
TEST(PemoFaceAnimator, APendingBlinkDoesNotOutliveItsAnimator)
{
    VirtualScheduler scheduler;
    {
        PemoFaceAnimator animator(scheduler);
        animator.blink();
        EXPECT_EQ(scheduler.scheduledCount(), 1u);
    }
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
    scheduler.advance(200ms);
}
