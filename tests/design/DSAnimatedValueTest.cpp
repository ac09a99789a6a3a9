// The design kit's animations run on the injectable scheduler: they move only as virtual time advances and leave
// nothing scheduled once they rest.

#include "design/DSAnimatedValue.h"

#include "design/DSSpinner.h"
#include "support/VirtualScheduler.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(DSAnimatedValueTest, MovesAlongItsCurveAsTheSchedulerAdvances)
{
    struct Case {
        const char *name;
        QVariant from, to;
        QEasingCurve::Type curve;
        QVariant atHalf; // 75 of 150 ms
    };
    // OutCubic is 1 − (1 − t)³, so at t = 0.5 progress is 0.875 and 1.0 moves 0.875 of the way to
    // 0.97, giving 0.97375; the colour's red and blue meet at 100 while green stays put.
    const Case cases[] = {
        { "linear number", 0.0, 1.0, QEasingCurve::Linear, 0.5 },
        { "eased number", 1.0, 0.97, QEasingCurve::OutCubic, 0.97 + 0.03 * 0.125 },
        { "colour, channel by channel", QColor(0, 100, 200), QColor(200, 100, 0), QEasingCurve::Linear,
            QColor(100, 100, 100) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler scheduler;
        DSAnimatedValue value(c.from, scheduler);
        int changes = 0;
        QObject::connect(&value, &DSAnimatedValue::changed, [&] { ++changes; });
        value.animateTo(c.to, 150, c.curve);
        EXPECT_EQ(value.target(), c.to) << "the target is known at once";
        EXPECT_EQ(value.value(), c.from);
        EXPECT_TRUE(value.isAnimating());

        // Frames fall on sixtieths of a second: what shows at 75 ms was drawn at 67 ms, close to the half.
        scheduler.advance(75ms);
        // A frame drawn at 67 ms has progress 67/150 ≈ 0.45, red about 89, so colour channels get
        // 20 of slack and numbers 15% of their span.
        if (c.from.metaType() == QMetaType::fromType<QColor>()) {
            const QColor shown = value.value().value<QColor>();
            const QColor half = c.atHalf.value<QColor>();
            EXPECT_NEAR(shown.red(), half.red(), 20);
            EXPECT_EQ(shown.green(), 100);
            EXPECT_NEAR(shown.blue(), half.blue(), 20);
        } else {
            EXPECT_NEAR(value.value().toReal(), c.atHalf.toReal(), std::abs(c.to.toReal() - c.from.toReal()) * 0.15);
        }

        // At 175 ms the 150 ms run is over, and the last frame lands on the target rather than
        // near it.
        scheduler.advance(100ms);
        EXPECT_EQ(value.value(), c.to) << "it ends exactly on its target";
        EXPECT_FALSE(value.isAnimating());
        EXPECT_EQ(scheduler.scheduledCount(), 0U);
        const int settled = changes;
        scheduler.advance(1s);
        EXPECT_EQ(changes, settled) << "a value at rest asks for no more frames";
    }
}

TEST(DSAnimatedValueTest, JumpsAndRetargetsWithoutLeavingFramesBehind)
{
    VirtualScheduler scheduler;
    DSAnimatedValue value(0.0, scheduler);
    value.animateTo(1.0, 0, QEasingCurve::OutCubic);
    EXPECT_EQ(value.value().toReal(), 1.0) << "a zero duration jumps";
    EXPECT_EQ(scheduler.scheduledCount(), 0U);

    value.animateTo(0.0, 200, QEasingCurve::Linear);
    // Halfway through a linear 200 ms run down from 1.0, the value should be near 0.5.
    scheduler.advance(100ms);
    const double midway = value.value().toReal();
    EXPECT_NEAR(midway, 0.5, 0.05);
    // A new target starts from where the value is.
    value.animateTo(1.0, 200, QEasingCurve::Linear);
    EXPECT_EQ(value.value().toReal(), midway);
    scheduler.advance(200ms);
    EXPECT_EQ(value.value().toReal(), 1.0);

    // Swinging from 1.0 toward 0.0 with 500 ms per half gives 0.5 at 250 ms, 0.0 at 500 ms and 1.0
    // again at 1000 ms, and it keeps going.
    value.swingForever(0.0, 500, QEasingCurve::Linear);
    scheduler.advance(250ms);
    EXPECT_NEAR(value.value().toReal(), 0.5, 0.05);
    scheduler.advance(250ms);
    EXPECT_NEAR(value.value().toReal(), 0.0, 0.01) << "out in one half period";
    scheduler.advance(500ms);
    EXPECT_NEAR(value.value().toReal(), 1.0, 0.01) << "and back in the next";
    EXPECT_TRUE(value.isAnimating()) << "for as long as asked";
    // jumpTo ends the endless swing at once and drops its pending frame.
    value.jumpTo(0.25);
    EXPECT_EQ(value.value().toReal(), 0.25);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_EQ(scheduler.scheduledCount(), 0U);
}

TEST(DSSpinnerTest, TurnsWithTheSchedulerOnlyWhileShown)
{
    VirtualScheduler scheduler;
    DSSpinner spinner(Qt::white, 14, scheduler);
    // Constructed but not shown, the spinner asks the scheduler for nothing.
    EXPECT_FALSE(spinner.isSpinning());
    EXPECT_EQ(scheduler.scheduledCount(), 0U);

    spinner.show();
    EXPECT_TRUE(spinner.isSpinning());
    EXPECT_EQ(spinner.rotation(), 0);
    // A quarter of turnDuration turns the spinner 90 degrees; the remaining three quarters
    // complete the turn, and rotation wraps to 0 rather than reading 360.
    scheduler.advance(DSSpinner::turnDuration / 4);
    EXPECT_NEAR(spinner.rotation(), 90, 1);
    scheduler.advance(DSSpinner::turnDuration * 3 / 4);
    EXPECT_NEAR(spinner.rotation(), 0, 1) << "a whole turn";

    // Hiding stops the spinner and cancels its frames, so nothing runs while it cannot be seen.
    spinner.hide();
    EXPECT_FALSE(spinner.isSpinning());
    EXPECT_EQ(scheduler.scheduledCount(), 0U);
    spinner.show();
    EXPECT_EQ(spinner.rotation(), 0) << "shown again, it starts from the top";
}
