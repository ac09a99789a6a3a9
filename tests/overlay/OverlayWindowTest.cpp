// The shaped fallback of an overlay window: its shape follows what the content paints, so the desktop stays
// visible around the buddy when no compositor blends the transparent parts.

#include "overlay/OverlayWindow.h"

#include "core/Async.h"
#include "platform/WindowConcealmentGate.h"
#include "support/FakeCompositingDetector.h"
#include "support/VirtualScheduler.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>
#include <string>

namespace {

// Paints one solid square, plus a faint full-size wash that must not count as content.
class SquareContent : public QWidget
{
public:
    QRect square { 100, 80, 24, 24 };
    int paints = 0;

    void moveSquare(QPoint to)
    {
        const QRect old = square;
        square.moveTopLeft(to);
        update(old | square);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 1));
        painter.fillRect(square, QColor(0x1F, 0xAF, 0xFF));
    }
};

// The most a window fitted around a picture adds to it: the margin on both sides, and the rounding up.
constexpr int fittedRoom = 2 * OverlayWindow::frameMargin + OverlayWindow::frameStep;

// Whether `window` lies around `picture` (both in the same coordinates) and is no larger than one fitted to it.
bool liesAround(const QRect &window, const QRect &picture)
{
    return window.contains(picture) && window.width() <= picture.width() + fittedRoom
        && window.height() <= picture.height() + fittedRoom;
}

std::string described(const QRect &window)
{
    return "window " + std::to_string(window.x()) + "," + std::to_string(window.y()) + " "
        + std::to_string(window.width()) + "x" + std::to_string(window.height());
}

// The same square, named to captures in window pixels as the buddy names its part, or nothing while hidden.
class NamedSquare : public SquareContent
{
public:
    bool shown = true;

    void setShown(bool show)
    {
        shown = show;
        update(square);
    }
    ~NamedSquare() override { WindowConcealmentGate::shared().setPaintedPart(m_named, {}); }

protected:
    void showEvent(QShowEvent *) override
    {
        m_named = window()->winId();
        WindowConcealmentGate::shared().setPaintedPart(
            m_named, [this] { return shown ? square.translated(mapTo(window(), QPoint())) : QRect(); });
    }
    void paintEvent(QPaintEvent *event) override
    {
        if (shown) {
            SquareContent::paintEvent(event);
        } else {
            ++paints;
        }
    }

private:
    quintptr m_named = 0;
};

// Names what the screen shows of it and what comes, as the buddy does, and tells the coming part apart.
class JumpingSquare
    : public QWidget
    , public OverlayContent
{
public:
    QRect square { 100, 80, 24, 24 };
    QRect shown; // the square as last painted
    // The window's place at each paint, and whether the paint was part of a change shown at once.
    QList<QRect> windows;
    QList<bool> atOnce;
    const FakeCompositingDetector *compositing = nullptr;

    void jump(QPoint to)
    {
        square.moveTopLeft(to);
        update(shown | square);
    }
    QRect comingPart() const override { return square.translated(mapTo(window(), QPoint())); }
    ~JumpingSquare() override { WindowConcealmentGate::shared().setPaintedPart(m_named, {}); }

protected:
    void showEvent(QShowEvent *) override
    {
        m_named = window()->winId();
        WindowConcealmentGate::shared().setPaintedPart(
            m_named, [this] { return (shown | square).translated(mapTo(window(), QPoint())); });
    }
    void paintEvent(QPaintEvent *) override
    {
        windows.append(window()->geometry());
        atOnce.append(compositing != nullptr && compositing->showingAtOnce > 0);
        QPainter(this).fillRect(square, QColor(0x1F, 0xAF, 0xFF));
        shown = square;
    }

private:
    quintptr m_named = 0;
};

bool waitForShape(const OverlayWindow &window, const QRegion &expected)
{
    return QTest::qWaitFor([&] { return window.shapeRegion() == expected; }, 20000);
}

TEST(OverlayWindowShape, FollowsThePaintedPixels)
{
    VirtualScheduler scheduler;
    OverlayWindow window(QGuiApplication::primaryScreen(), true, scheduler);
    auto *content = new SquareContent;
    window.setContentView(content);
    window.orderFrontRegardless();

    ASSERT_TRUE(waitForShape(window, QRegion(content->square))) << "shape after the first paint";

    content->moveSquare({ 300, 200 });
    EXPECT_TRUE(waitForShape(window, QRegion(QRect(300, 200, 24, 24)))) << "shape after a move";

    content->hide();
    EXPECT_TRUE(waitForShape(window, QRegion())) << "nothing painted, nothing shown";
}

TEST(OverlayWindowShape, AWindowMovedForItsPictureShowsWhatItShowedUntilThePaintAndItsNewShapeWithThePaint)
{
    // Without a compositor the moved window's pixels go along with it, and its shape is cut to what it paints: what it
    // showed is put back where it was until the paint, and the new shape comes with the paint, not a turn later; the
    // move, the putting back, the paint and the shape reach the screen as one change.
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect display(QPoint(), screen->geometry().size());
    VirtualScheduler scheduler;
    FakeCompositingDetector compositing(false);
    OverlayWindow window(screen, true, scheduler, &compositing);
    auto *content = new JumpingSquare;
    content->compositing = &compositing;
    window.setContentView(content);
    window.orderFrontRegardless();
    const auto squareInWindow = [&] {
        return QRegion(content->square.translated(content->mapTo(&window, QPoint())));
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content->shown == content->square && window.shapeRegion() == squareInWindow(); }, 20000));

    const struct {
        const char *what;
        QPoint to;
        bool moves;
    } jumps[] = {
        { "far, to the bottom right", QPoint(display.width() - 60, display.height() - 50), true },
        { "far, to the top left", QPoint(40, 30), true },
        { "a little, inside the window", QPoint(60, 44), false },
    };
    for (const auto &jump : jumps) {
        SCOPED_TRACE(jump.what);
        const QRect before = window.geometry();
        const QRegion shownBefore = window.shapeRegion();
        compositing.keptInPlace.clear();
        content->jump(jump.to);
        // The paint, and nothing that comes after it.
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
        ASSERT_EQ(content->shown, content->square);
        EXPECT_EQ(window.shapeRegion(), squareInWindow()) << "the shape lags the paint";
        EXPECT_EQ(window.geometry().topLeft() != before.topLeft(), jump.moves);
        if (jump.moves) {
            ASSERT_EQ(compositing.keptInPlace.size(), 1);
            EXPECT_EQ(compositing.keptInPlace[0].window, window.internalWinId());
            EXPECT_EQ(compositing.keptInPlace[0].moved, window.geometry().topLeft() - before.topLeft());
            EXPECT_EQ(compositing.keptInPlace[0].shown, shownBefore);
            EXPECT_TRUE(compositing.keptInPlace[0].atOnce) << "the window moved apart from what it showed";
            EXPECT_TRUE(content->atOnce.back()) << "the window moved apart from its paint";
        } else {
            EXPECT_TRUE(compositing.keptInPlace.isEmpty());
            EXPECT_FALSE(content->atOnce.back()) << "a paint where the window is held everyone else off";
        }
    }
}

TEST(OverlayWindowShape, KeepsUpWithAGlyphMovingIntoUnshapedPixels)
{
    VirtualScheduler scheduler;
    OverlayWindow window(QGuiApplication::primaryScreen(), true, scheduler);
    auto *content = new SquareContent;
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(waitForShape(window, QRegion(content->square)));

    // Each step repaints only the old and new square; the new column lies outside the current shape.
    for (int step = 0; step < 20; ++step) {
        content->moveSquare(content->square.topLeft() + QPoint(1, 1));
        ASSERT_TRUE(waitForShape(window, QRegion(content->square))) << "lost the glyph at step " << step;
    }
}

TEST(OverlayWindowShape, FollowsAMovingChildGlyph)
{
    VirtualScheduler scheduler;
    OverlayWindow window(QGuiApplication::primaryScreen(), true, scheduler);
    auto *content = new QWidget;
    auto *glyph = new QWidget(content);
    glyph->setAutoFillBackground(true);
    QPalette palette = glyph->palette();
    palette.setColor(QPalette::Window, QColor(0x1F, 0xAF, 0xFF));
    glyph->setPalette(palette);
    glyph->setGeometry(40, 40, 20, 20);
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(waitForShape(window, QRegion(40, 40, 20, 20)));

    glyph->move(400, 300);
    EXPECT_TRUE(waitForShape(window, QRegion(400, 300, 20, 20)));
    glyph->resize(10, 10);
    EXPECT_TRUE(waitForShape(window, QRegion(400, 300, 10, 10)));
    glyph->hide();
    EXPECT_TRUE(waitForShape(window, QRegion()));
}

// Takes the concealment gate and holds the window, as a capture does; the caller releases the gate.
bool holdLikeACapture(OverlayWindow &window)
{
    WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    bool held = false;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> {
        auto acquiring = gate.acquire();
        co_await std::move(acquiring);
        gate.holdWindows({ window.winId() });
        held = true;
    });
    return QTest::qWaitFor([&] { return held; }, 20000);
}

TEST(OverlayWindowShape, AMovingGlyphsNewShapeWaitsWhileACaptureConcealsTheWindow)
{
    VirtualScheduler scheduler;
    OverlayWindow window(QGuiApplication::primaryScreen(), true, scheduler);
    auto *content = new SquareContent;
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(waitForShape(window, QRegion(content->square)));
    const QRegion before = window.windowHandle()->mask();
    ASSERT_EQ(before, QRegion(content->square));

    // A capture holds the window: it will put back the shape it found, so a new one must not be set meanwhile.
    WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    ASSERT_TRUE(holdLikeACapture(window));
    content->moveSquare({ 300, 200 });
    ASSERT_TRUE(waitForShape(window, QRegion(QRect(300, 200, 24, 24))));
    EXPECT_EQ(window.windowHandle()->mask(), before);

    gate.release();
    EXPECT_EQ(window.windowHandle()->mask(), QRegion(QRect(300, 200, 24, 24)));
}

TEST(OverlayWindowShape, FramesWaitWhileACaptureHoldsTheWindow)
{
    // A capture may clear only the glyph's square and put back what it found: a frame painted meanwhile would
    // show in the picture, or be overwritten when the capture puts the old pixels back.
    VirtualScheduler scheduler;
    OverlayWindow window(QGuiApplication::primaryScreen(), false, scheduler);
    auto *content = new SquareContent;
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->paints > 0; }, 20000));

    WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    ASSERT_TRUE(holdLikeACapture(window));
    const int paintsBefore = content->paints;
    content->moveSquare({ 300, 200 }); // a frame posted for the event loop
    scheduler.runPending();
    content->repaint(QRect(0, 0, 50, 50)); // and one painted at once, as the buddy's clock does
    EXPECT_EQ(content->paints, paintsBefore);

    gate.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return content->paints > paintsBefore; }, 20000));
}

TEST(OverlayWindowFit, TheNativeWindowCoversWhatTheContentNamesAndTheContentStaysOnTheDisplay)
{
    for (const bool shaped : { false, true }) {
        SCOPED_TRACE(shaped ? "shaped" : "composited");
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect display = screen->geometry();
        VirtualScheduler scheduler;
        OverlayWindow window(screen, shaped, scheduler);
        auto *content = new NamedSquare;
        window.setContentView(content);
        window.orderFrontRegardless();

        // The square as the display shows it, and the window around it.
        const auto expectAround = [&](const char *when) {
            SCOPED_TRACE(when);
            const QRect onDisplay = content->square.translated(display.topLeft());
            // The square with its margin, not the display.
            EXPECT_TRUE(QTest::qWaitFor([&] { return liesAround(window.geometry(), onDisplay); }, 20000))
                << described(window.geometry());
            EXPECT_EQ(content->mapToGlobal(QPoint()), display.topLeft()) << "the content moved on the display";
            EXPECT_EQ(content->size(), display.size());
            if (shaped) {
                EXPECT_TRUE(waitForShape(window, QRegion(content->square.translated(content->pos()))));
            }
        };
        expectAround("at first");

        const QRect before = window.geometry();
        content->moveSquare(content->square.topLeft() + QPoint(8, 6));
        expectAround("after a small move");
        EXPECT_EQ(window.geometry(), before) << "a small move needs no new window";

        content->moveSquare({ display.width() - 40, display.height() - 30 });
        expectAround("after a move to the far corner");

        content->setShown(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(1, 1); }, 20000)) << "nothing painted";
        if (shaped) {
            EXPECT_TRUE(waitForShape(window, QRegion()));
        }

        content->moveSquare({ 200, 150 });
        content->setShown(true);
        expectAround("shown again elsewhere");
    }
}

TEST(OverlayWindowFit, AWindowLeftTooLargeOrWithThePictureAtItsEdgeSettlesAroundItAMomentLater)
{
    struct Case {
        const char *name;
        QSize before; // the picture the window was fitted to
        bool toTheEdge; // the picture then goes to 40 px from the window's right edge, or stays at the centre
    };
    const int size = 24;
    const Case cases[] = {
        { "the flight's window around a resting buddy", QSize(100, 100), false },
        { "the picture at the window's edge", QSize(size, size), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect display(QPoint(), screen->geometry().size());
        VirtualScheduler scheduler;
        OverlayWindow window(screen, false, scheduler);
        auto *content = new NamedSquare;
        content->square = QRect(display.center() - QPoint(c.before.width(), c.before.height()) / 2, c.before);
        window.setContentView(content);
        window.orderFrontRegardless();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.width() > 1 && window.width() <= c.before.width() + fittedRoom; }, 20000));

        // The resting picture, still inside the window: nothing changes at once.
        const QRect fitted = window.geometry();
        const QRect old = content->square;
        const QRect windowOnDisplay = fitted.translated(-screen->geometry().topLeft());
        content->square = QRect(c.toTheEdge ? QPoint(windowOnDisplay.right() - 40 - size, old.top())
                                            : old.center() - QPoint(size, size) / 2,
            QSize(size, size));
        content->update(old | content->square);
        const int paints = content->paints;
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->paints > paints; }, 20000));
        scheduler.advance(OverlayWindow::settleDelay - Scheduler::Duration(1));
        EXPECT_EQ(window.geometry(), fitted) << "no new window while the picture may still move";

        // A picture that keeps changing (a buddy following the mouse) is not settled under.
        for (int frame = 0; frame < 4; ++frame) {
            const int before = content->paints;
            content->update(content->square);
            ASSERT_TRUE(QTest::qWaitFor([&] { return content->paints > before; }, 20000));
            scheduler.advance(OverlayWindow::settleDelay / 2);
        }
        EXPECT_EQ(window.geometry(), fitted) << "settled under a picture that kept changing";

        // Once it has rested for a moment, the window lies around it with its whole margin, no larger than a new
        // one would be.
        scheduler.advance(OverlayWindow::settleDelay / 2);
        const int margin = OverlayWindow::frameMargin;
        const QRect wanted = content->square.adjusted(-margin, -margin, margin, margin) & display;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window.geometry().contains(wanted) && window.width() <= size + fittedRoom; }, 20000))
            << described(window.geometry());
        EXPECT_EQ(content->mapToGlobal(QPoint()), screen->geometry().topLeft()) << "the content moved on the display";

        // Settled, it stays.
        const QRect settled = window.geometry();
        scheduler.advance(10 * OverlayWindow::settleDelay);
        EXPECT_EQ(window.geometry(), settled);
    }
}

TEST(OverlayWindowFit, APictureThatJumpsFarGetsAWindowAtItsNewPlaceAloneNotOneOverBoth)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect display = screen->geometry();
    VirtualScheduler scheduler;
    FakeCompositingDetector compositing;
    OverlayWindow window(screen, false, scheduler, &compositing);
    auto *content = new JumpingSquare;
    content->compositing = &compositing;
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->shown == content->square; }, 20000));

    for (const QPoint to : { QPoint(display.width() - 60, display.height() - 50), QPoint(40, 30) }) {
        const qsizetype paints = content->windows.size();
        content->jump(to);
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->windows.size() > paints; }, 20000));
        // Already at the paint that shows the square at its new place, and the compositor sees the new place only
        // with that paint.
        const QRect first = content->windows[paints];
        EXPECT_TRUE(liesAround(first, content->square.translated(display.topLeft()))) << described(first);
        EXPECT_TRUE(content->atOnce[paints]) << "the window moved apart from its paint";
        EXPECT_EQ(content->mapToGlobal(QPoint()), display.topLeft()) << "the content moved on the display";

        // A paint where the window already is holds nothing up.
        const qsizetype before = content->windows.size();
        content->update(content->square);
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->windows.size() > before; }, 20000));
        EXPECT_EQ(content->windows.back(), first);
        EXPECT_FALSE(content->atOnce.back());
    }
}

TEST(OverlayWindowFit, ContentThatNamesNothingKeepsTheWholeDisplay)
{
    VirtualScheduler scheduler;
    OverlayWindow window(QGuiApplication::primaryScreen(), false, scheduler);
    auto *content = new SquareContent;
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->paints > 0; }, 20000));
    content->moveSquare({ 300, 200 });
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->paints > 1; }, 20000));

    EXPECT_EQ(window.geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(content->geometry(), QRect(QPoint(), window.size()));
}

TEST(OverlayWindowShape, UnshapedWindowKeepsNoMask)
{
    VirtualScheduler scheduler;
    OverlayWindow window(QGuiApplication::primaryScreen(), false, scheduler);
    auto *content = new SquareContent;
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->paints > 0; }, 20000));

    EXPECT_TRUE(window.mask().isEmpty());
    EXPECT_TRUE(window.shapeRegion().isEmpty());
}

} // namespace
