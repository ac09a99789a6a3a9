// The face stage: where the face and eyes go, how the eyes follow the pointer and blink, and that the stage
// watches the pointer only while shown, takes no event from anyone and does no work once settled.

#include "onboarding/PemoFaceStage.h"

#include "design/DSColor.h"
#include "design/Easing.h"
#include "onboarding/PemoFaceAnimator.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Eye = PemoFaceGeometry::Eye;

// The points are compared one coordinate at a time, each within the tolerance.
void expectNear(const QPointF &actual, const QPointF &expected, double tolerance = 1e-6)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// A widget beside the face that wants to see the pointer moving.
class PointerRecorder final : public QWidget
{
public:
    explicit PointerRecorder(QWidget *parent)
        : QWidget(parent)
    {
        // Mouse tracking lets the widget receive moves with no button pressed, the kind the face
        // stage also watches.
        setMouseTracking(true);
    }
    int moves = 0;

protected:
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
};

// Counts paint events and remembers the area of each.
class PaintCounter final : public QObject
{
public:
    int count = 0;
    QRegion painted;

protected:
    // The filter always returns false, so each paint still reaches the widget, and the regions of
    // all paints pile up as a union.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

// Members are destroyed in reverse order, so the window, and with it the stage, goes before the
// animator and scheduler the stage refers to.
struct Scene {
    VirtualScheduler scheduler;
    PemoFaceAnimator animator { scheduler };
    QWidget window;
    PointerRecorder *recorder = new PointerRecorder(&window);
    PemoFaceStage *stage = new PemoFaceStage(animator, scheduler, &window);

    Scene()
    {
        // The recorder takes the left half of the window; the stage takes the right half, starting
        // 100 pixels down.
        window.resize(800, 600);
        recorder->setGeometry(0, 0, 400, 600);
        stage->setGeometry(400, 100, 400, 500);
    }
    void showAndSettle()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The extra second lets any animation started by showing, such as the entrance blink, run
        // to its end.
        scheduler.advance(1s);
    }
    // Monitors are counted by object name among all the stage's descendants, so a second install
    // would show up as 2.
    int monitors() const { return int(stage->findChildren<QObject *>(PemoFaceStage::mouseMonitorObjectName).size()); }
};

} // namespace

// The side is the smaller of width and height, capped at 340, and the square is centred: 500 by
// 400 gives side 340 at ((500 − 340) / 2, (400 − 340) / 2) = (80, 30), and 200 by 900 gives side
// 200 at y = 350.
TEST(PemoFaceGeometry, TheFaceIsTheLargestCentredSquareUpTo340)
{
    const PemoFaceGeometry geometry;
    const struct {
        QSizeF offered;
        QRectF face;
    } cases[] = {
        { { 500, 400 }, { 80, 30, 340, 340 } },
        { { 300, 200 }, { 50, 0, 200, 200 } },
        { { 340, 340 }, { 0, 0, 340, 340 } },
        { { 200, 900 }, { 0, 350, 200, 200 } },
        { { 0, 0 }, { 0, 0, 0, 0 } },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(geometry.faceSquare(c.offered), c.face) << c.offered.width() << "x" << c.offered.height();
    }
}

TEST(PemoFaceGeometry, EyesAreOvalsThatFlattenWhenClosed)
{
    const PemoFaceGeometry geometry;
    const QRectF face(0, 0, 1000, 1000);
    // On a 1000-pixel face an open left eye is centred at (0.356, 0.392) of the face and measures
    // 0.222 by 0.294 of it; fully closed, its height drops to 58, and at half phase it is (294 +
    // 58) / 2 = 176.
    const QRectF open = geometry.eyeRect(Eye::left, face, {}, 0);
    EXPECT_NEAR(open.center().x(), 356, 1e-9);
    EXPECT_NEAR(open.center().y(), 392, 1e-9);
    EXPECT_NEAR(open.width(), 222, 1e-9);
    EXPECT_NEAR(open.height(), 294, 1e-9);
    EXPECT_NEAR(geometry.eyeRect(Eye::left, face, {}, 1).height(), 58, 1e-9);
    EXPECT_NEAR(geometry.eyeRect(Eye::left, face, {}, 0.5).height(), 176, 1e-9);
    const QRectF right = geometry.eyeRect(Eye::right, QRectF(80, 30, 340, 340), { 3, -4 }, 0);
    // The right eye's centre sits at 0.644 of the width, the left's 0.356 mirrored about the
    // middle, and the offset passed in is added to it unchanged.
    expectNear(right.center(), QPointF(80 + 0.644 * 340 + 3, 30 + 0.392 * 340 - 4));
}

TEST(PemoFaceGeometry, EyesLookTowardThePointerUpToAFixedDistance)
{
    const PemoFaceGeometry geometry;
    const QSizeF stage(340, 340);
    const QPointF origin(100, 50);
    // The eyes' midpoint in the window: origin + 340 × (0.5, 0.392).
    const QPointF midpoint = origin + QPointF(170, 133.28);
    // As the cases show, the offset points from the eyes' midpoint toward the pointer and its
    // length is the pointer's distance divided by 260, capped at 1, times this full length: 50
    // away gives 50 / 260 of it, and anything under 0.1 away gives none.
    const double full = 0.035 * 340; // 11.9
    const struct {
        std::optional<QPointF> cursor;
        QPointF offset;
    } cases[] = {
        { std::nullopt, {} },
        { midpoint, {} },
        { midpoint + QPointF(0.05, 0.08), {} }, // under 0.1 away
        { midpoint + QPointF(260, 0), { full, 0 } },
        { midpoint + QPointF(0, -1000), { 0, -full } },
        { midpoint + QPointF(-130, 0), { -full / 2, 0 } },
        { midpoint + QPointF(156, 208), { full * 0.6, full * 0.8 } }, // 260 away on a slant
        { midpoint + QPointF(30, 40), { full * 50 / 260 * 0.6, full * 50 / 260 * 0.8 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cursor ? c.cursor->x() : -1);
        expectNear(geometry.eyeOffset(stage, origin, c.cursor), c.offset);
    }
    // A larger stage centres the face elsewhere and so the midpoint too.
    expectNear(geometry.eyeOffset(QSizeF(500, 400), QPointF(), QPointF(80 + 170 + 260, 30 + 133.28)), QPointF(full, 0));
}

TEST(PemoFaceStage, DrawsTheBlueDiscWithItsShadowAndTwoWhiteEyes)
{
    Scene scene;
    scene.stage->resize(500, 400);
    QImage picture(500, 400, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Rendering only the children into a transparent image leaves pixels outside the disc and its
    // shadow transparent, as the corner check needs.
    scene.stage->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const PemoFaceGeometry &geometry = scene.stage->faceGeometry();
    const QRectF face = geometry.faceSquare(QSizeF(500, 400));
    EXPECT_EQ(picture.pixelColor(geometry.eyeRect(Eye::left, face, {}, 0).center().toPoint()), QColor(Qt::white));
    EXPECT_EQ(picture.pixelColor(geometry.eyeRect(Eye::right, face, {}, 0).center().toPoint()), QColor(Qt::white));
    EXPECT_EQ(picture.pixelColor(QPoint(250, 340)), DSColor::lightAccent());
    // The disc spans y 30 to 370 in a 400-pixel-high stage, so 40 and 340 both lie inside it, and
    // 378 lies just below it, where only the shadow can be.
    EXPECT_EQ(picture.pixelColor(QPoint(250, 40)), DSColor::lightAccent());
    const QColor belowDisc = picture.pixelColor(QPoint(250, 378));
    EXPECT_GT(belowDisc.alpha(), 5) << "the shadow falls below the disc";
    EXPECT_LT(belowDisc.alpha(), 60);
    EXPECT_EQ(picture.pixelColor(QPoint(2, 2)).alpha(), 0);
}

TEST(PemoFaceStage, APointerMovingOverTheWindowMovesTheEyesAndStillReachesItsWidget)
{
    Scene scene;
    scene.showAndSettle();
    ASSERT_FALSE(scene.stage->isAnimating());
    expectNear(scene.stage->presentedEyeOffset(), {});

    const QPoint pointer(60, 80); // over the recorder, far up and left of the face
    QTest::mouseMove(scene.window.windowHandle(), pointer);
    // The recorder still gets the move, so the stage watches the pointer without consuming the
    // events.
    EXPECT_EQ(scene.recorder->moves, 1) << "the stage takes nothing away";
    EXPECT_EQ(scene.stage->cursorLocationInWindow(), QPointF(pointer));

    const QPointF target = scene.stage->faceGeometry().eyeOffset(QSizeF(400, 500), QPointF(400, 100), QPointF(pointer));
    // In a 400 by 500 stage at (400, 100) the eyes' midpoint is at (600, 313.28), more than 260
    // away from (60, 80), so the target is at full length, 11.9, and the eyes have a real distance
    // to travel.
    ASSERT_GT(std::hypot(target.x(), target.y()), 11.8);
    EXPECT_TRUE(scene.stage->isAnimating());
    scene.scheduler.advance(90ms);
    // At 90 ms the presented offset equals the target scaled by the easeOut value at half
    // progress, and by 190 ms it has reached the target and animation has stopped.
    expectNear(scene.stage->presentedEyeOffset(), target * ease(EasingCurve::easeOut, 0.5), 1e-6);
    scene.scheduler.advance(100ms);
    expectNear(scene.stage->presentedEyeOffset(), target);
    EXPECT_FALSE(scene.stage->isAnimating());

    // An event that comes through no window is passed on and ignored.
    QMouseEvent direct(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(scene.recorder, &direct);
    EXPECT_EQ(scene.recorder->moves, 2);
    EXPECT_EQ(scene.stage->cursorLocationInWindow(), QPointF(pointer));
}

TEST(PemoFaceStage, BlinksEaseInAndOutWithTheAnimator)
{
    Scene scene;
    scene.showAndSettle();
    scene.animator.trigger(PemoFaceAnimationSlot::continuePressed);
    // The presented phase still reads 0 right after the trigger, reaches 0.5 at 50 ms and is fully
    // closed at 100 ms; reopening starts when the animator reopens at 110 ms, and the phase is
    // back at 0 by 210 ms.
    EXPECT_EQ(scene.stage->presentedBlinkPhase(), 0);
    scene.scheduler.advance(50ms);
    EXPECT_NEAR(scene.stage->presentedBlinkPhase(), 0.5, 1e-6);
    scene.scheduler.advance(50ms);
    EXPECT_EQ(scene.stage->presentedBlinkPhase(), 1);
    scene.scheduler.advance(60ms); // reopening began at 110 ms
    EXPECT_NEAR(scene.stage->presentedBlinkPhase(), 1 - ease(EasingCurve::easeInOut, 0.5), 1e-6);
    scene.scheduler.advance(50ms);
    EXPECT_EQ(scene.stage->presentedBlinkPhase(), 0);
    EXPECT_FALSE(scene.stage->isAnimating());
}

TEST(PemoFaceStage, WatchesThePointerOnlyWhileShownAndGreetsOnEveryShowing)
{
    // The capture starts before the scene, so the entrance fired by the first showing is counted
    // as well.
    LogCapture log;
    Scene scene;
    EXPECT_EQ(scene.monitors(), 0);
    scene.showAndSettle();
    EXPECT_EQ(scene.monitors(), 1);
    EXPECT_EQ(scene.animator.lastTriggeredSlot(), PemoFaceAnimationSlot::entrance);

    scene.stage->hide();
    EXPECT_EQ(scene.monitors(), 0);
    EXPECT_FALSE(scene.stage->hasMouseMonitor());
    // While the stage is hidden the move still reaches the recorder, but the stage records no
    // position.
    QTest::mouseMove(scene.window.windowHandle(), QPoint(30, 30));
    EXPECT_EQ(scene.stage->cursorLocationInWindow(), std::nullopt) << "nothing watched while hidden";
    EXPECT_EQ(scene.recorder->moves, 1);

    scene.animator.trigger(PemoFaceAnimationSlot::backPressed);
    scene.stage->show();
    // A second install while a monitor already exists must not add another.
    scene.stage->installMouseMonitor(); // a second install still leaves one
    EXPECT_EQ(scene.monitors(), 1);
    QTest::mouseMove(scene.window.windowHandle(), QPoint(40, 40));
    EXPECT_EQ(scene.stage->cursorLocationInWindow(), QPointF(40, 40));
    // The back slot fired while hidden is overwritten by the entrance that the new showing fires.
    EXPECT_EQ(scene.animator.lastTriggeredSlot(), PemoFaceAnimationSlot::entrance);
    EXPECT_EQ(log.lines().filter(QStringLiteral("slot fired: entrance")).size(), 3);

    // A hidden stage keeps the last pointer position and runs nothing, whatever the animator does.
    scene.scheduler.advance(1s);
    scene.stage->hide();
    // A blink while hidden starts no presentation animation; the one scheduled item is the
    // animator's own reopening.
    scene.animator.blink();
    EXPECT_FALSE(scene.stage->isAnimating());
    EXPECT_EQ(scene.scheduler.scheduledCount(), 1u) << "only the animator's own reopening";
    EXPECT_EQ(scene.stage->cursorLocationInWindow(), QPointF(40, 40));
}

TEST(PemoFaceStage, ASettledFaceRunsNoTimerAndAMovingEyeRepaintsOnlyTheEyes)
{
    Scene scene;
    scene.stage->setBackdrop(QColor(0xFB, 0xFD, 0xFF));
    scene.showAndSettle();
    // Once settled, nothing is scheduled and five seconds pass with no timer firing.
    EXPECT_EQ(scene.scheduler.scheduledCount(), 0u);
    const std::size_t fired = scene.scheduler.firedCount();
    scene.scheduler.advance(5s);
    EXPECT_EQ(scene.scheduler.firedCount(), fired) << "nothing wakes up while nothing moves";

    PaintCounter windowPaints;
    PaintCounter stagePaints;
    scene.window.installEventFilter(&windowPaints);
    scene.stage->installEventFilter(&stagePaints);
    // A move to the window's bottom right, inside the stage, followed by a blink, makes both the
    // eyes' offset and their shape animate.
    QTest::mouseMove(scene.window.windowHandle(), QPoint(780, 590));
    scene.scheduler.advance(300ms);
    scene.animator.blink();
    scene.scheduler.advance(300ms);
    EXPECT_GT(stagePaints.count, 5);
    EXPECT_EQ(windowPaints.count, 0) << "the face repaints alone";

    const PemoFaceGeometry &geometry = scene.stage->faceGeometry();
    const QRectF face = geometry.faceSquare(scene.stage->size());
    // The open eye rectangles are padded by 16 on every side, more than the 11.9 an eye can move,
    // so every repaint from moving or blinking eyes must lie inside this box.
    const QRect eyes = geometry.eyeRect(Eye::left, face, {}, 0)
                           .united(geometry.eyeRect(Eye::right, face, {}, 0))
                           .adjusted(-16, -16, 16, 16)
                           .toAlignedRect();
    EXPECT_TRUE(eyes.contains(stagePaints.painted.boundingRect()))
        << "painted " << stagePaints.painted.boundingRect().width() << "x"
        << stagePaints.painted.boundingRect().height();
}
