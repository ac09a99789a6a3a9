/*
 * Pins FlightPath's timing and shape through its public results: the frame count grows with the
 * distance flown between a floor of 36 and a ceiling of 84 frames, and the path bows above the
 * straight line by a tenth of the distance, at most 40, while the glyph's scale peaks at 1.3
 * halfway and is back to 1.0 at the target.
 */
#include "overlay/FlightPath.h"

#include <gtest/gtest.h>

TEST(FlightPathTest, FrameCountFollowsDistanceBetweenShortestAndLongest)
{
    struct Case {
        double distance;
        int frames;
    };
    // Between the ends the count grows in proportion to the distance: 960 is twice 480 and gives
    // twice 36 frames, and 1119 gives 83, one below the ceiling.
    const Case cases[] = {
        { 0, 36 },
        { 300, 36 },
        { 480, 36 },
        { 481, 36 },
        { 500, 37 },
        { 960, 72 },
        { 1000, 75 },
        { 1119, 83 },
        { 1120, 84 },
        { 5000, 84 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FlightPath::frameCountFor(c.distance), c.frames) << c.distance;
    }
}

TEST(FlightPathTest, ArcRisesAboveTheLineAndTheGlyphPulses)
{
    struct Case {
        QPointF start;
        QPointF target;
        double heightAtHalf; // above the straight line's midpoint, at half time
    };
    const Case cases[] = {
        { { 100, 500 }, { 400, 500 }, 30 }, // 0.1 x 300
        { { 100, 500 }, { 100, 100 }, 40 }, // 400 pt: the arc just reaches its cap
        { { 0, 800 }, { 960, 800 }, 40 }, // capped
    };
    for (const Case &c : cases) {
        const FlightPath path = FlightPath::between(c.start, c.target);
        // An even frame count makes the halfway point an exact frame, where position and scale are
        // sampled.
        ASSERT_EQ(path.frameCount % 2, 0);
        const int half = path.frameCount / 2;
        const QPointF middle = (c.start + c.target) / 2;
        EXPECT_NEAR(path.position(half).x(), middle.x(), 1e-9);
        EXPECT_NEAR(middle.y() - path.position(half).y(), c.heightAtHalf, 1e-9);
        EXPECT_NEAR(path.scale(half), 1.3, 1e-12);
        EXPECT_EQ(path.position(path.frameCount), c.target);
        EXPECT_NEAR(path.scale(path.frameCount), 1.0, 1e-12);
    }
    // Flying in place still pulses.
    const FlightPath inPlace = FlightPath::between({ 50, 50 }, { 50, 50 });
    EXPECT_EQ(inPlace.frameCount, 36);
    EXPECT_EQ(inPlace.position(18), QPointF(50, 50));
    EXPECT_NEAR(inPlace.scale(18), 1.3, 1e-12);
}
