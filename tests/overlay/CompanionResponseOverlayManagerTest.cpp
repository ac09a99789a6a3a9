// The reply card beside the pointer: placement with flips and clamps, width limits, copy with confirmation,
// close, drag within the work area, and a close that must not hide a newer card.

#include "overlay/CompanionResponseOverlayManager.h"

#include "overlay/CompanionResponseOverlayPanel.h"
#include "overlay/CompanionResponseOverlayView.h"
#include "support/FakeCompositingDetector.h"
#include "support/FakeCursorLocator.h"
#include "support/VirtualScheduler.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A 1920x1080 primary display with a 24 px top panel, and a 1280x1024 display to its right.
const QList<ScreenArea> kScreens {
    { QRect(0, 0, 1920, 1080), QRect(0, 24, 1920, 1056) },
    { QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024) },
};

// Each expected origin comes from the pointer plus an offset of 22 px right and 6 px down, flipped
// to the other side when the card would cross the work area. For example, 1800 + 22 + 300 = 2122
// passes 1920, so x becomes 1800 − 22 − 300 = 1478. The 1598 case ends exactly at 1920 and does
// not flip. In the tall case the flip gives 400 − 6 − 1200 = −806, which is then clamped to the
// top at 24.
TEST(CompanionResponseOverlayPlacement, FlipsAndClampsBesideThePointer)
{
    struct Case {
        const char *name;
        QPoint mouse;
        QSize size;
        QPoint expected;
    };
    // The second display has no panel, so its work area is its full rect. A pointer at 3150 flips
    // because 3150 + 322 passes its right edge at 3200, giving 3150 − 322 = 2828.
    const Case cases[] = {
        { "right of and below the pointer", { 500, 400 }, { 300, 100 }, { 522, 406 } },
        { "near the right edge: left of the pointer", { 1800, 400 }, { 300, 100 }, { 1478, 406 } },
        { "near the bottom: above the pointer", { 500, 1000 }, { 300, 100 }, { 522, 894 } },
        { "in the corner: both flips", { 1900, 1070 }, { 300, 100 }, { 1578, 964 } },
        { "exactly fits at the right edge", { 1598, 400 }, { 300, 100 }, { 1620, 406 } },
        { "under the top panel: pushed into the work area", { 500, 5 }, { 300, 100 }, { 522, 24 } },
        { "second display's right edge", { 3150, 500 }, { 300, 100 }, { 2828, 506 } },
        { "pointer outside every display: unclamped", { -50, -50 }, { 300, 100 }, { -28, -44 } },
        { "taller than the work area: top edge stays visible", { 500, 400 }, { 300, 1200 }, { 522, 24 } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CompanionResponseOverlayManager::placementNearCursor(c.mouse, c.size, kScreens), c.expected)
            << c.name;
    }
}

// The display is chosen by the card's centre, not its origin. The origin is then clamped so the
// 300x100 card fits inside that display's work area.
TEST(CompanionResponseOverlayPlacement, DraggedCardStaysInTheWorkAreaUnderItsCentre)
{
    struct Case {
        const char *name;
        QPoint origin;
        QPoint expected;
    };
    const QSize size(300, 100);
    // The "past the bottom" centre is (250, 1100), which lies below both displays, so the first
    // display clamps it: 1080 − 100 = 980. For (1850, 100) the centre is (2000, 150), which is on
    // the second display, so x is raised to its left edge at 1920.
    const Case cases[] = {
        { "inside", { 100, 100 }, { 100, 100 } },
        { "past the right edge of the last display", { 3000, 100 }, { 2900, 100 } },
        { "past the bottom: centre off every display, first display clamps", { 100, 1050 }, { 100, 980 } },
        { "into the top panel", { 100, 0 }, { 100, 24 } },
        { "centre on the second display", { 1850, 100 }, { 1920, 100 } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CompanionResponseOverlayManager::clampedPanelOrigin(c.origin, size, kScreens), c.expected) << c.name;
    }
    // An empty display list gives no work area to clamp against, so the origin passes through
    // unchanged.
    EXPECT_EQ(CompanionResponseOverlayManager::clampedPanelOrigin({ -500, -500 }, size, {}), QPoint(-500, -500))
        << "no displays: unclamped";
}

TEST(CompanionResponseOverlayPlacement, PanelWidthStaysBetweenTheLimits)
{
    // Pairs of fitting width and expected width. The result is the fitting width held between 220
    // and 420: below 220 it rises to 220, above 420 it drops to 420, and in between it is kept.
    const std::pair<int, int> cases[] = { { 150, 220 }, { 220, 220 }, { 300, 300 }, { 420, 420 }, { 500, 420 } };
    for (const auto &[fitting, expected] : cases) {
        EXPECT_EQ(CompanionResponseOverlayManager::panelWidth(fitting), expected) << "fitting width " << fitting;
    }
}

class CompanionResponseOverlayManagerTest : public ::testing::Test
{
protected:
    // The fixture uses only the primary display from kScreens, so every expected position lies
    // within 0..1920 by 24..1080. The clipboard is seeded with "before" so each test can see
    // whether a click copied anything.
    CompanionResponseOverlayManagerTest()
    {
        cursor.screens = { { QRect(0, 0, 1920, 1080), QRect(0, 24, 1920, 1056) } };
        cursor.position = QPoint(500, 400);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // The panel is null until the first show, so view() must only be called after the manager has
    // shown a reply.
    CompanionResponseOverlayPanel *panel() const { return manager.overlayPanel(); }
    CompanionResponseOverlayView *view() const { return panel()->cardView(); }
    CompanionResponseOverlayViewModel *model() const { return manager.overlayViewModel(); }

    // Builds a mouse event at a point local to the card view and maps it to global coordinates,
    // then runs the scheduler's pending tasks so deferred reactions settle before the test checks
    // anything. The button that changed is the left one for press and release and none for a move;
    // the buttons argument is the state held during the event.
    void send(QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(local), view()->mapToGlobal(QPointF(local)),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &event);
        scheduler.runPending();
    }

    // A press and release at the same point with no move in between, so it counts as a click
    // rather than a drag.
    void click(QPoint local)
    {
        send(QEvent::MouseButtonPress, local, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, local, Qt::NoButton);
    }

    // A point halfway across and 14 px above the card's bottom edge, used as a body hit that is
    // not the close button.
    QPoint bodyPoint() const { return QPoint(view()->width() / 2, view()->height() - 14); }

    VirtualScheduler scheduler;
    FakeCursorLocator cursor;
    FakeCompositingDetector compositor { true };
    CompanionResponseOverlayManager manager { cursor, compositor, scheduler };
};

TEST_F(CompanionResponseOverlayManagerTest, ShowsTheCardBesideThePointerAndSpringsIn)
{
    EXPECT_EQ(panel(), nullptr) << "no window before the first show";
    manager.showPinnedResponse(QStringLiteral("git status"), AssistantLanguageOption::english);

    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());
    // (500, 400) plus the (22, 6) offset gives (522, 406), and the 300 px case above shows no flip
    // is needed here.
    EXPECT_EQ(panel()->pos(), QPoint(522, 406));
    EXPECT_EQ(panel()->width(), 220) << "a short reply gets the narrowest card";
    EXPECT_TRUE(model()->isShowingResponse());
    EXPECT_TRUE(model()->isPinnedResponse());
    EXPECT_EQ(model()->copyHintText(), QStringLiteral("click to copy"));
    EXPECT_EQ(model()->copiedConfirmationText(), QStringLiteral("copied"));
    // The card starts fully transparent and only reaches full opacity and scale as the scheduler
    // advances.
    EXPECT_DOUBLE_EQ(view()->presentedOpacity(), 0.0);

    scheduler.advance(1s);
    EXPECT_NEAR(view()->presentedOpacity(), 1.0, 1e-9);
    EXPECT_NEAR(view()->presentedScale(), 1.0, 1e-9);
    EXPECT_EQ(scheduler.scheduledCount(), 0u) << "a settled card runs no frame timer";

    manager.showPinnedResponse(QStringLiteral("hola"), AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(model()->copyHintText(), QStringLiteral("haz clic para copiar"));
    EXPECT_EQ(model()->copiedConfirmationText(), QStringLiteral("copiado"));
    EXPECT_DOUBLE_EQ(view()->presentedOpacity(), 0.0) << "a replacement springs in again";
}

TEST_F(CompanionResponseOverlayManagerTest, WidthFollowsTheTextAndLongRepliesWrap)
{
    // A 300-character run with no break point makes the fitting width exceed every limit, so the
    // card is held at its maximum width and the text wraps onto more lines.
    manager.showPinnedResponse(
        QString(300, QLatin1Char('x')) + QStringLiteral(" end"), AssistantLanguageOption::english);
    EXPECT_EQ(panel()->width(), 392) << "the body's 360 px cap plus padding";
    const int wrappedHeight = panel()->height();

    manager.showPinnedResponse(QStringLiteral("one line"), AssistantLanguageOption::english);
    EXPECT_EQ(panel()->width(), 220);
    EXPECT_LT(panel()->height(), wrappedHeight);
    EXPECT_EQ(panel()->pos(), QPoint(522, 406)) << "re-placed at the pointer";
}

TEST_F(CompanionResponseOverlayManagerTest, ReplyTextIsShownVerbatimAsPlainText)
{
    const QString markup = QStringLiteral("<b>bold</b> &amp; <a href=\"x\">link</a>");
    manager.showPinnedResponse(markup, AssistantLanguageOption::english);
    EXPECT_EQ(view()->displayedText(), markup);

    // An empty reply shows an ellipsis as placeholder, but the click below copies nothing, because
    // what is copied is the reply text, not the displayed text.
    manager.showPinnedResponse(QString(), AssistantLanguageOption::english);
    EXPECT_EQ(view()->displayedText(), QStringLiteral("..."));
    click(bodyPoint());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "an empty reply copies nothing";
    EXPECT_FALSE(model()->showsCopyConfirmation());
}

TEST_F(CompanionResponseOverlayManagerTest, ClickCopiesTheTrimmedTextAndConfirmsUntilAfterTheLastClick)
{
    // Leading spaces and trailing newlines are stripped before copying.
    manager.showPinnedResponse(QStringLiteral("  ls -la\n\n"), AssistantLanguageOption::english);
    scheduler.advance(500ms);

    click(bodyPoint());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ls -la"));
    EXPECT_TRUE(model()->showsCopyConfirmation());
    EXPECT_TRUE(panel()->isVisible()) << "the card stays after a copy";

    // The first click lands at 500 ms and the second at 1000 ms. The confirmation is still up 1000
    // ms after the second click and gone 150 ms later, so its timer restarts on each click and
    // runs for between 1000 and 1150 ms.
    scheduler.advance(500ms);
    click(bodyPoint());
    scheduler.advance(1000ms);
    EXPECT_TRUE(model()->showsCopyConfirmation()) << "restarted by the second click";
    scheduler.advance(150ms);
    EXPECT_FALSE(model()->showsCopyConfirmation());
}

TEST_F(CompanionResponseOverlayManagerTest, BlankTextCopiesNothing)
{
    manager.showPinnedResponse(QStringLiteral(" \n\t "), AssistantLanguageOption::english);
    click(bodyPoint());

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(model()->showsCopyConfirmation());
}

TEST_F(CompanionResponseOverlayManagerTest, CloseButtonHidesAfterTheAnimationAndCopiesNothing)
{
    manager.showPinnedResponse(QStringLiteral("text"), AssistantLanguageOption::english);
    scheduler.advance(500ms);

    // A click on the close button starts a close animation instead of copying. The card stays
    // visible until the animation ends at some point within the next 250 ms.
    click(view()->closeButtonRect().center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(panel()->isVisible()) << "still animating out";
    scheduler.advance(250ms);

    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(model()->isShowingResponse());
    EXPECT_FALSE(model()->isPinnedResponse());
    EXPECT_TRUE(model()->streamingResponseText().isEmpty());
}

// The close starts at 500 ms and is 100 ms into its animation when the new reply arrives. The
// close's end must not hide the newer card or clear its text.
TEST_F(CompanionResponseOverlayManagerTest, NewReplyDuringTheCloseAnimationStaysShown)
{
    manager.showPinnedResponse(QStringLiteral("old"), AssistantLanguageOption::english);
    scheduler.advance(500ms);
    click(view()->closeButtonRect().center());
    scheduler.advance(100ms);

    manager.showPinnedResponse(QStringLiteral("new"), AssistantLanguageOption::english);
    scheduler.advance(1s);

    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(model()->isShowingResponse());
    EXPECT_EQ(model()->streamingResponseText(), QStringLiteral("new"));
    EXPECT_NEAR(view()->presentedOpacity(), 1.0, 1e-9);
}

TEST_F(CompanionResponseOverlayManagerTest, DragFollowsThePointerAndStopsAtTheWorkAreaEdge)
{
    manager.showPinnedResponse(QStringLiteral("drag me"), AssistantLanguageOption::english);
    scheduler.advance(500ms);
    const QPoint start = panel()->pos();

    // The card moves by how far the cursor locator's position changed, not by the event's local
    // coordinates. The test therefore moves cursor.position in step with each event.
    send(QEvent::MouseButtonPress, bodyPoint(), Qt::LeftButton);
    cursor.position += QPoint(40, 30);
    send(QEvent::MouseMove, bodyPoint() + QPoint(1, 1), Qt::LeftButton); // under the 3 px threshold
    EXPECT_EQ(panel()->pos(), start);
    // This move of (40, 30) passes the threshold and records the cursor and panel positions as the
    // drag's start, so only the later (100, −50) shows up in the card's position.
    send(QEvent::MouseMove, bodyPoint() + QPoint(40, 30), Qt::LeftButton);
    // The first change captures the start points; the pointer's later motion moves the card.
    cursor.position += QPoint(100, -50);
    send(QEvent::MouseMove, bodyPoint() + QPoint(140, -20), Qt::LeftButton);
    EXPECT_EQ(panel()->pos(), start + QPoint(100, -50));

    cursor.position += QPoint(5000, 5000);
    send(QEvent::MouseMove, bodyPoint() + QPoint(5000, 5000), Qt::LeftButton);
    // The work area's bottom right corner is (1920, 1080), so the card's origin is clamped to that
    // corner minus the card's size.
    EXPECT_EQ(panel()->pos(), QPoint(1920 - panel()->width(), 1080 - panel()->height()));
    send(QEvent::MouseButtonRelease, bodyPoint(), Qt::NoButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "a drag is not a click";

    // A new drag starts from where the card now is.
    const QPoint dropped = panel()->pos();
    send(QEvent::MouseButtonPress, bodyPoint(), Qt::LeftButton);
    // This 10 px move passes the threshold while the cursor is still where the first drag left it,
    // so the new start is the dropped position.
    send(QEvent::MouseMove, bodyPoint() + QPoint(-10, 0), Qt::LeftButton);
    cursor.position += QPoint(-300, -200);
    send(QEvent::MouseMove, bodyPoint() + QPoint(-310, -200), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, bodyPoint(), Qt::NoButton);
    EXPECT_EQ(panel()->pos(), dropped + QPoint(-300, -200));
}

TEST_F(CompanionResponseOverlayManagerTest, HideResetsTheCardAndIsHarmlessWithoutOne)
{
    // Without a prior show no panel exists, and hiding must not create one.
    manager.hideResponse();
    EXPECT_EQ(panel(), nullptr);

    manager.showPinnedResponse(QStringLiteral("text"), AssistantLanguageOption::english);
    click(bodyPoint());
    ASSERT_TRUE(model()->showsCopyConfirmation());
    manager.hideResponse();

    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(model()->isShowingResponse());
    EXPECT_FALSE(model()->showsCopyConfirmation());
    EXPECT_DOUBLE_EQ(model()->cardOpacity(), 0.0);
    // Hiding also cancels the confirmation reset timer started by the click, leaving nothing
    // scheduled.
    EXPECT_EQ(scheduler.scheduledCount(), 0u) << "no pending confirmation reset or animation";
}

TEST_F(CompanionResponseOverlayManagerTest, WithoutCompositorTheCardIsShapedAndAppearsAtOnce)
{
    // Without compositing the card cannot fade, so it uses a shaped window and appears at full
    // opacity with no spring-in.
    compositor.setCompositingActive(false);
    manager.showPinnedResponse(QStringLiteral("text"), AssistantLanguageOption::english);
    scheduler.runPending();

    EXPECT_TRUE(panel()->isShaped());
    EXPECT_DOUBLE_EQ(view()->presentedOpacity(), 1.0);

    // A compositing manager that starts or stops while the card shows changes the card's mode at once.
    compositor.setCompositingActive(true);
    EXPECT_FALSE(panel()->isShaped());
    EXPECT_TRUE(panel()->mask().isEmpty());
    compositor.setCompositingActive(false);
    EXPECT_TRUE(panel()->isShaped());
    EXPECT_FALSE(panel()->mask().isEmpty());
    EXPECT_TRUE(panel()->isVisible());
}

} // namespace
