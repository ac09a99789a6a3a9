/*
 * Checks the overlay's coordinate helpers with worked numbers: a global point becomes a display's
 * view coordinates by subtracting the display's top-left and returns by adding it, a follow
 * position sits 35 by 25 past that point, display edges are half-open so a shared edge belongs to
 * one display only, and text is split into user-perceived characters for typing.
 */
#include "overlay/OverlayGeometry.h"

#include "overlay/TypedText.h"

#include <gtest/gtest.h>

TEST(OverlayGeometryTest, GlobalPointsTranslateIntoEachDisplaysView)
{
    struct Case {
        QRectF display;
        QPointF global;
        QPointF view;
    };
    const Case cases[] = {
        { { 0, 0, 1920, 1080 }, { 0, 0 }, { 0, 0 } },
        { { 0, 0, 1920, 1080 }, { 100, 1079 }, { 100, 1079 } },
        { { 1920, 0, 1280, 1024 }, { 2000, 10 }, { 80, 10 } },
        // A display left of and above the primary one.
        { { -1280, -200, 1280, 1024 }, { -1280, -200 }, { 0, 0 } },
        { { -1280, -200, 1280, 1024 }, { -1, 823 }, { 1279, 1023 } },
        // A point on another display maps outside this view, unclamped.
        { { 1920, 0, 1280, 1024 }, { 100, 500 }, { -1820, 500 } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OverlayGeometry::globalToView(c.global, c.display), c.view);
        EXPECT_EQ(OverlayGeometry::viewToGlobal(c.view, c.display), c.global);
        EXPECT_EQ(OverlayGeometry::followPosition(c.global, c.display), c.view + QPointF(35, 25));
    }
}

TEST(OverlayGeometryTest, RightAndBottomEdgesBelongToTheNeighbour)
{
    const QRectF left(0, 0, 1920, 1080);
    const QRectF right(1920, 0, 1280, 1024);
    EXPECT_TRUE(OverlayGeometry::containsHalfOpen(left, { 0, 0 }));
    EXPECT_TRUE(OverlayGeometry::containsHalfOpen(left, { 1919.5, 1079.5 }));
    // x = 1920 is the right display's first column, not the left display's last.
    EXPECT_FALSE(OverlayGeometry::containsHalfOpen(left, { 1920, 10 }));
    EXPECT_TRUE(OverlayGeometry::containsHalfOpen(right, { 1920, 10 }));
    EXPECT_FALSE(OverlayGeometry::containsHalfOpen(left, { 10, 1080 }));
    EXPECT_FALSE(OverlayGeometry::containsHalfOpen(left, { -0.1, 10 }));
}

TEST(OverlayGeometryTest, BubblesAndVideoHangBelowRightOfTheBuddy)
{
    EXPECT_EQ(OverlayGeometry::bubbleCentre({ 100, 100 }, { 80, 20 }), QPointF(150, 118));
    EXPECT_EQ(OverlayGeometry::onboardingVideoCentre({ 100, 100 }), QPointF(440, 304));
}

TEST(TypedTextTest, SplitsIntoUserPerceivedCharacters)
{
    EXPECT_EQ(TypedText::characters(QStringLiteral("hey")), (QStringList { "h", "e", "y" }));
    // A decomposed accent and an emoji with a skin tone are one step each.
    const QString decomposed = QStringLiteral("aqui\u0301!");
    EXPECT_EQ(TypedText::characters(decomposed).size(), 5);
    EXPECT_EQ(TypedText::characters(QStringLiteral("lo encontré!")).size(), 12);
    // The waving hand and its skin-tone modifier take four UTF-16 units but make one character, so
    // with "x" the count is two.
    EXPECT_EQ(TypedText::characters(QString::fromUtf8("👋🏽x")).size(), 2);
    EXPECT_TRUE(TypedText::characters(QString()).isEmpty());
}
