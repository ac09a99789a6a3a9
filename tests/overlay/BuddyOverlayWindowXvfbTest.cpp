// The buddy's overlay window on a real X server holds a drawing buffer the size of what it draws, not of the
// display: the native window lies around the buddy, and the buddy's pixels are where they belong on the screen,
// at rest, after moves of the pointer small and large, and through a flight to a pointed-at place; a buddy that
// only follows the pointer is moved on the server, without a paint, by a thread of its own while the pointer moves,
// its window too where it leaves the window's room; and in every frame of every turn of a session of questions, from
// the key-down through the screen's capture, the flight and the way back until it rests by the pointer again, the
// buddy is on the screen.

#include "companion/CompanionScreenCapture.h"
#include "core/Scheduler.h"
#include "overlay/BlueCursorView.h"
#include "overlay/BlueCursorViewModel.h"
#include "overlay/BuddyNavigationMode.h"
#include "overlay/BuddyOverlayContent.h"
#include "overlay/OverlayWindowManager.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "platform/linux/QCursorPointerLocation.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XRenderWindowSprites.h"
#include "platform/linux/XcbFrameConnection.h"
#include "platform/linux/XcbReply.h"
#include "support/BuddyFrameTracker.h"
#include "support/FakeCursorBuddyCompanion.h"
#include "support/FakeDisplayProvider.h"
#include "support/PostedEvents.h"
#include "support/X11ScreenCapture.h"
#include "support/XvfbDesktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <xcb/xcb.h>

namespace {

bool isBuddyBlue(QRgb pixel)
{
    return qRed(pixel) < 80 && qGreen(pixel) > 140 && qGreen(pixel) < 210 && qBlue(pixel) > 200;
}

QRgb screenPixel(const QPoint &global)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPoint local = global - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixel(0, 0);
}

// The window as the X server has it, in root coordinates, asked on a connection of its own.
QRect nativeGeometry(quintptr window)
{
    xcb_connection_t *xcb = xcb_connect(nullptr, nullptr);
    const auto id = xcb_window_t(window);
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, id), nullptr));
    QRect rect;
    if (geometry) {
        XcbReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(xcb, xcb_translate_coordinates(xcb, id, geometry->root, 0, 0), nullptr));
        if (origin) {
            rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        }
    }
    xcb_disconnect(xcb);
    return rect;
}

// The window's own pixels as the X server has them (a redirected window's, which a compositor shows), opaque.
QImage windowPixels(quintptr window)
{
    xcb_connection_t *xcb = xcb_connect(nullptr, nullptr);
    const auto id = xcb_window_t(window);
    QImage image;
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, id), nullptr));
    if (geometry) {
        XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(xcb,
            xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, geometry->width, geometry->height, ~0u), nullptr));
        if (reply && reply->depth >= 24
            && xcb_get_image_data_length(reply.get()) >= int(geometry->width) * int(geometry->height) * 4) {
            image = QImage(xcb_get_image_data(reply.get()), geometry->width, geometry->height, geometry->width * 4,
                QImage::Format_RGB32)
                        .copy();
        }
    }
    xcb_disconnect(xcb);
    return image;
}

// Counts the view's paints whose picture does not lie wholly inside its window (and so would be cut).
class PaintsOutsideTheWindow : public QObject
{
public:
    explicit PaintsOutsideTheWindow(BlueCursorView &view)
        : m_view(view)
    {
        view.installEventFilter(this);
    }
    int paints = 0;
    int outside = 0;
    std::string firstOutside;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A shaped window also renders its content off the screen, to find its shape: only a composited one's
        // paints are all on the screen.
        const auto *window = qobject_cast<const OverlayWindow *>(m_view.window());
        if (watched == &m_view && event->type() == QEvent::Paint && window != nullptr && !window->isShaped()) {
            ++paints;
            // What lies off the display is not seen anyway (a flight's arc may leave it).
            const QRect display(m_view.mapTo(m_view.window(), QPoint()), m_view.size());
            if (const QRect part = m_view.paintedPart() & display;
                !part.isEmpty() && !m_view.window()->rect().contains(part)) {
                ++outside;
                firstOutside = QStringLiteral("part %1,%2 %3x%4 in a window of %5x%6")
                                   .arg(part.x())
                                   .arg(part.y())
                                   .arg(part.width())
                                   .arg(part.height())
                                   .arg(m_view.window()->width())
                                   .arg(m_view.window()->height())
                                   .toStdString();
            }
        }
        return false;
    }

private:
    BlueCursorView &m_view;
};

// Counts the view's paints once they are done (and so flushed to the window).
class FramesPainted : public QObject
{
public:
    explicit FramesPainted(QWidget &view) { view.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Counted after the paint: the event is delivered first, then the next look sees the count change.
            QMetaObject::invokeMethod(
                this, [this] { ++count; }, Qt::QueuedConnection);
        }
        return false;
    }
};

// Counts the view's paints that show the icon as the paint before showed it: a blink (which also catches up with
// a pointer warped meanwhile) changes the picture, and is painted.
class PaintsOfAnUnchangedPicture : public QObject
{
public:
    explicit PaintsOfAnUnchangedPicture(BlueCursorView &view)
        : m_view(view)
        , m_blinking(view.model().isBlinking())
    {
        view.installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const bool blinking = m_view.model().isBlinking();
            count += blinking == std::exchange(m_blinking, blinking) ? 1 : 0;
        }
        return false;
    }

private:
    BlueCursorView &m_view;
    bool m_blinking;
};

// The system's clock, which the test can put forward: a minute passes for the buddy (a pointer at rest for that long)
// while the test waits a moment. Timers keep their real delays.
class ClockAhead final : public Scheduler
{
public:
    void putForward(Duration by) { m_ahead += by; }

    Duration monotonicNow() const override { return Scheduler::system().monotonicNow() + m_ahead; }
    QDateTime currentDateTime() const override
    {
        return Scheduler::system().currentDateTime().addMSecs(m_ahead.count());
    }
    TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) override
    {
        return Scheduler::system().schedule(delay, context, std::move(callback));
    }
    TimerId scheduleRepeating(Duration interval, QObject *context, std::function<void()> callback) override
    {
        return Scheduler::system().scheduleRepeating(interval, context, std::move(callback));
    }
    void cancel(TimerId id) override { Scheduler::system().cancel(id); }
    bool isScheduled(TimerId id) const override { return Scheduler::system().isScheduled(id); }

private:
    Duration m_ahead { 0 };
};

// The buddy's overlay on the primary display of the X server, following the real pointer, with a companion the
// test plays.
struct BuddyOverlayOnTheScreen {
    BuddyOverlayOnTheScreen()
    {
        manager.setHasShownOverlayBefore(true); // no greeting: the buddy alone
        manager.setContentViewFactory(
            [this](QScreen *s, bool first, bool wave) { return content.makeView(s, first, wave); });
    }
    bool movePointer(QPoint to)
    {
        QCursor::setPos(display.topLeft() + to);
        return QTest::qWaitFor([&] { return pointer.position() == QPointF(display.topLeft() + to); }, 5000);
    }
    bool show()
    {
        manager.showOverlay({ screen }, false);
        if (manager.overlayWindows().size() != 1) {
            return false;
        }
        window = manager.overlayWindows().first();
        view = qobject_cast<BlueCursorView *>(window->contentView());
        return view != nullptr;
    }
    // Shows the buddy with the pointer at `at`, and waits until it rests there.
    bool showAtRest(QPoint at)
    {
        return movePointer(at) && show() && QTest::qWaitFor([&] { return !view->isAnimating(); }, 20000);
    }
    // Keeps the pointer moving to and fro from `at` (warped, as a program moves it: the buddy's reads catch up at its
    // next blink) until the view leaves its frames to the sprite; `at` is where the pointer is then.
    bool handOver(QPoint &at)
    {
        const int turn = at.x() + 60;
        return QTest::qWaitFor(
            [&] {
                at += QPoint(at.x() < turn ? 2 : -60, 0);
                QCursor::setPos(display.topLeft() + at);
                return sampler.isHandedOver();
            },
            20000);
    }
    // Where the buddy is drawn, on the screen: a point inside its glyph.
    QPoint buddyOnScreen() const { return (view->drawnCursorPosition() + QPointF(0, 7)).toPoint() + display.topLeft(); }

    QScreen *screen = QGuiApplication::primaryScreen();
    QRect display = screen->geometry();
    std::shared_ptr<XcbFrameConnection> frames = std::make_shared<XcbFrameConnection>();
    QCursorPointerLocation pointer { frames };
    FakeCursorBuddyCompanion companion;
    ClockAhead clock;
    PointerSampler sampler { pointer, clock };
    XRenderWindowSprites sprites { frames };
    BuddyOverlayContent content { companion, sampler, clock, RandomSource::system(), sprites.factory() };
    X11CompositingDetector detector;
    OverlayWindowManager manager { detector, clock };
    OverlayWindow *window = nullptr;
    BlueCursorView *view = nullptr;
};

// Whether a photograph of the display shows the buddy's blue where its window lay on the screen.
bool photographShowsBuddy(const CompanionScreenCapture &capture, const QRect &buddyWindow)
{
    const QImage image = QImage::fromData(capture.imageData, "JPEG").convertToFormat(QImage::Format_RGB32);
    const QRectF frame = capture.displayFrame;
    const double sx = image.width() / frame.width();
    const double sy = image.height() / frame.height();
    const QRect scaled = QRectF((buddyWindow.x() - frame.x()) * sx, (buddyWindow.y() - frame.y()) * sy,
                             buddyWindow.width() * sx, buddyWindow.height() * sy)
                             .toAlignedRect()
        & image.rect();
    for (int y = scaled.top(); y <= scaled.bottom(); ++y) {
        for (int x = scaled.left(); x <= scaled.right(); ++x) {
            if (isBuddyBlue(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(BuddyOverlayWindowXvfb, TheWindowLiesAroundTheBuddyAndTheBuddyWhereItBelongs)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    BuddyOverlayOnTheScreen overlay;
    const QRect display = overlay.display;
    const qint64 displayArea = qint64(display.width()) * display.height();
    FakeCursorBuddyCompanion &companion = overlay.companion;
    ASSERT_TRUE(overlay.movePointer({ 700, 400 }));
    ASSERT_TRUE(overlay.show());
    OverlayWindow *window = overlay.window;
    BlueCursorView *view = overlay.view;
    const auto buddyOnScreen = [&] {
        return overlay.buddyOnScreen();
    };
    // What is wrong with the screen for a buddy drawn at `buddy` and gone from `left`: nothing, or the first fault.
    const auto faultAround = [&](const QPoint &buddy, const QPoint &left) -> std::string {
        if (!isBuddyBlue(screenPixel(buddy))) {
            return "no buddy on the screen where it is drawn";
        }
        if (!left.isNull() && isBuddyBlue(screenPixel(left))) {
            return "the buddy is still where it was";
        }
        const QRect native = nativeGeometry(window->winId());
        if (!native.contains(buddy) || qint64(native.width()) * native.height() * 4 > displayArea) {
            return QStringLiteral("a window of %1x%2 at %3,%4 for a display of %5x%6")
                .arg(native.width())
                .arg(native.height())
                .arg(native.x())
                .arg(native.y())
                .arg(display.width())
                .arg(display.height())
                .toStdString();
        }
        return {};
    };

    // Moves inside the window's margin change nothing but the buddy's place: no paint sends the same picture again.
    const struct {
        const char *what;
        QPoint pointer;
        bool withinTheWindow;
    } moves[] = {
        { "at rest", { 700, 400 }, false },
        { "a small move", { 712, 408 }, true },
        { "a move of more than the buddy's size", { 660, 450 }, true },
        { "across the display", { 300, 900 }, false },
        { "back up, near the right edge", { display.width() - 80, 120 }, false },
    };
    QPoint previous;
    std::string fault;
    for (const auto &move : moves) {
        SCOPED_TRACE(move.what);
        PaintsOfAnUnchangedPicture painted(*view);
        ASSERT_TRUE(overlay.movePointer(move.pointer));
        const QPoint buddy = display.topLeft() + move.pointer + QPoint(35, 25 + 7);
        ASSERT_TRUE(QTest::qWaitFor([&] { return buddyOnScreen() == buddy && !view->isAnimating(); }, 20000));
        const QPoint left = (previous - buddy).manhattanLength() > 40 ? previous : QPoint();
        EXPECT_TRUE(QTest::qWaitFor([&] { return (fault = faultAround(buddy, left)).empty(); }, 20000)) << fault;
        if (move.withinTheWindow && !window->isShaped()) {
            EXPECT_EQ(painted.count, 0);
        }
        previous = buddy;
    }

    // A flight across the display: every frame lies inside the window it is painted into. The buddy stays at the
    // target for a few seconds only, so it is looked at there at once.
    const QPoint target = display.topLeft() + QPoint(400, 300);
    companion.setPointingTarget({ QPointF(target), QRectF(display), QString() });
    PaintsOutsideTheWindow watch(*view);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (buddyOnScreen() - target).manhattanLength() < 60 && !view->isAnimating(); }, 20000))
        << "the buddy did not reach the target";
    const QPoint atTarget = buddyOnScreen();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return buddyOnScreen() != atTarget || (fault = faultAround(atTarget, previous)).empty(); }, 20000))
        << fault;
    if (!window->isShaped()) {
        EXPECT_GT(watch.paints, 10);
    }
    EXPECT_EQ(watch.outside, 0) << "of " << watch.paints << " frames, first " << watch.firstOutside;
    companion.setPointingTarget({});
    overlay.manager.hideOverlay();
}

TEST(BuddyOverlayWindowXvfb, AMovingPointerIsFollowedByTheSpritesOwnThreadWhileTheMainThreadSleeps)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    BuddyOverlayOnTheScreen overlay;
    const QRect display = overlay.display;
    QPoint at(700, 400);
    ASSERT_TRUE(overlay.showAtRest(at));
    BlueCursorView *view = overlay.view;
    if (overlay.window->isShaped()) {
        GTEST_SKIP() << "no compositing manager: the buddy is painted";
    }

    // A pointer that keeps moving (warped, as a program moves it: the buddy's reads catch up at its next blink)
    // is soon followed by the sprite alone.
    ASSERT_TRUE(overlay.handOver(at)) << "the frames were never left to the sprite";

    // The main thread does nothing at all now, and the buddy still follows the pointer on the screen, and comes to
    // rest beside it.
    PaintsOfAnUnchangedPicture painted(*view);
    const QPoint from = overlay.buddyOnScreen();
    for (int step = 1; step <= 20; ++step) {
        QCursor::setPos(display.topLeft() + at + QPoint(0, 4 * step));
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    at += QPoint(0, 80);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const QPoint buddy = display.topLeft() + at + QPoint(35, 25 + 7);
    EXPECT_TRUE(isBuddyBlue(screenPixel(buddy))) << "no buddy beside the pointer";
    EXPECT_FALSE(isBuddyBlue(screenPixel(from + QPoint(0, -2)))) << "the buddy is still where it was";

    // Back on the main thread, the view takes up the buddy where it is, with nothing painted for the move.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay.sampler.isHandedOver() && !view->isAnimating(); }, 5000));
    EXPECT_EQ(overlay.buddyOnScreen(), buddy);
    EXPECT_TRUE(isBuddyBlue(screenPixel(buddy)));
    EXPECT_EQ(painted.count, 0);
    overlay.manager.hideOverlay();
}

TEST(BuddyOverlayWindowXvfb, APointerGoingFarTakesTheWindowAlongOnTheServerWithNothingPainted)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    BuddyOverlayOnTheScreen overlay;
    const QRect display = overlay.display;
    QPoint at(500, 400);
    ASSERT_TRUE(overlay.showAtRest(at));
    BlueCursorView *view = overlay.view;
    if (overlay.window->isShaped()) {
        GTEST_SKIP() << "no compositing manager: the buddy is painted";
    }
    ASSERT_TRUE(overlay.handOver(at)) << "the frames were never left to the sprite";

    // With the main thread asleep, the pointer goes 500 px to the right, far past the window's room, and rests: the
    // sprite's thread has moved the window along, level with where it was, and the buddy is beside the pointer.
    const QRect before = nativeGeometry(overlay.window->winId());
    const QPoint from = overlay.buddyOnScreen();
    PaintsOfAnUnchangedPicture painted(*view);
    for (int step = 1; step <= 50; ++step) {
        QCursor::setPos(display.topLeft() + at + QPoint(10 * step, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    at += QPoint(500, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const QRect moved = nativeGeometry(overlay.window->winId());
    EXPECT_GT(moved.x(), before.x() + 300);
    EXPECT_EQ(moved.y(), before.y());
    EXPECT_EQ(moved.size(), before.size());
    const QPoint buddy = display.topLeft() + at + QPoint(35, 25 + 7);
    EXPECT_TRUE(isBuddyBlue(screenPixel(buddy))) << "no buddy beside the pointer";
    EXPECT_FALSE(isBuddyBlue(screenPixel(from))) << "the buddy is still where it was";
    EXPECT_EQ(painted.count, 0);

    // Back on the main thread, the window is where the server has it, and the buddy stays in place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay.sampler.isHandedOver() && !view->isAnimating(); }, 5000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return overlay.window->geometry() == nativeGeometry(overlay.window->winId()); }, 5000));
    EXPECT_EQ(overlay.window->geometry(), nativeGeometry(overlay.window->winId()));
    EXPECT_EQ(overlay.buddyOnScreen(), buddy);
    EXPECT_TRUE(isBuddyBlue(screenPixel(buddy)));
    EXPECT_TRUE(overlay.window->rect().contains(view->paintedPart()));
    overlay.manager.hideOverlay();
}

TEST(BuddyOverlayWindowXvfb, ASpritesNewPictureInTheOldOnesPlaceLeavesNothingOfTheOld)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    BuddyOverlayOnTheScreen overlay;
    ASSERT_TRUE(overlay.showAtRest({ 700, 400 }));
    if (overlay.window->isShaped()) {
        GTEST_SKIP() << "no compositing manager: the buddy is painted";
    }
    // The toolkit has put the window on the screen and drawn it: its drawing comes before the sprite's, not over it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isBuddyBlue(screenPixel(overlay.buddyOnScreen())); }, 5000));
    PostedEvents::deliver();
    // A second sprite in the buddy's window, in a corner the buddy leaves free: a blue square, then in its place a
    // picture that is blue on its left half only (as a glyph's next picture is drawn).
    const std::unique_ptr<WindowSprite> sprite = overlay.sprites.factory()();
    ASSERT_NE(sprite, nullptr);
    const quintptr window = overlay.window->internalWinId();
    const QColor blue(30, 170, 240);
    QImage square(16, 16, QImage::Format_ARGB32_Premultiplied);
    square.fill(blue);
    QImage half = square;
    half.fill(Qt::transparent);
    QPainter(&half).fillRect(0, 0, 8, 16, blue);
    const QPoint at(2, 2);
    const QPoint onScreen = overlay.window->geometry().topLeft() + at;
    ASSERT_TRUE(sprite->draw(window, square, 1, at, QRect()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isBuddyBlue(screenPixel(onScreen + QPoint(12, 8))); }, 5000));
    ASSERT_TRUE(sprite->draw(window, half, 2, at, QRect(at, square.size())));
    // The new picture on the screen: blue on its left half, and nothing of the old one on its right.
    const auto leftBlue = [&] {
        return isBuddyBlue(screenPixel(onScreen + QPoint(4, 8)));
    };
    const auto rightClear = [&] {
        return !isBuddyBlue(screenPixel(onScreen + QPoint(12, 8)));
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return leftBlue() && rightClear(); }, 5000))
        << (rightClear() ? "the new picture is missing" : "the old picture shows where the new one is clear");
    overlay.manager.hideOverlay();
}

TEST(BuddyOverlayWindowXvfb, AWindowMovedAndResizedAtOnceKeepsItsPicturesWhereTheyAreOnTheScreen)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    BuddyOverlayOnTheScreen overlay;
    ASSERT_TRUE(overlay.showAtRest({ 700, 400 }));
    if (overlay.window->isShaped()) {
        GTEST_SKIP() << "no compositing manager: the buddy is painted";
    }
    PostedEvents::deliver();
    // A blue square drawn into the buddy's window, then the window given a new place and size as the buddy leaving
    // its room has it: up and left by 40 px, and 64 px smaller. Until the toolkit draws the window again (no event
    // is handled here), the square is what the window shows.
    const std::unique_ptr<WindowSprite> sprite = overlay.sprites.factory()();
    ASSERT_NE(sprite, nullptr);
    const quintptr window = overlay.window->internalWinId();
    const QRect before = nativeGeometry(window);
    ASSERT_GE(before.width(), 200);
    QImage square(16, 16, QImage::Format_ARGB32_Premultiplied);
    square.fill(QColor(30, 170, 240));
    const QPoint at(before.width() - 120, before.height() - 120);
    ASSERT_TRUE(sprite->draw(window, square, 1, at, QRect()));
    const QPoint squareOnScreen = before.topLeft() + at + QPoint(8, 8);
    // The sprite draws on a connection of its own: the server has its draw once the screen shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isBuddyBlue(screenPixel(squareOnScreen)); }, 5000));

    const QRect after(before.topLeft() - QPoint(40, 40), before.size() - QSize(64, 64));
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t *toolkit = x11->connection();
    const uint32_t values[]
        = { uint32_t(after.x()), uint32_t(after.y()), uint32_t(after.width()), uint32_t(after.height()) };
    xcb_configure_window(toolkit, xcb_window_t(window),
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // Once the server has the new place, the window's own pixels (what a compositor shows) are read.
    std::free(xcb_get_input_focus_reply(toolkit, xcb_get_input_focus(toolkit), nullptr));
    ASSERT_EQ(nativeGeometry(window), after);
    const QImage pixels = windowPixels(window);
    ASSERT_EQ(pixels.size(), after.size());
    const QPoint stayed = squareOnScreen - after.topLeft();
    const QPoint withTheCorner = at + QPoint(8, 8);
    EXPECT_TRUE(isBuddyBlue(pixels.pixel(stayed))) << "the square is not where it was on the screen";
    EXPECT_FALSE(isBuddyBlue(pixels.pixel(withTheCorner))) << "the square moved with the window's corner";
    overlay.manager.hideOverlay();
}

TEST(BuddyOverlayWindowXvfb, TheBuddyIsOnTheScreenInEveryFrameOfEveryTurnOfASession)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    BuddyOverlayOnTheScreen overlay;
    const QRect display = overlay.display;
    const QPoint rest(300, display.height() - 280);
    ASSERT_TRUE(overlay.movePointer(rest));
    ASSERT_TRUE(overlay.show());
    BlueCursorView *view = overlay.view;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isAnimating(); }, 20000));
    BuddyFrameTracker tracker;
    // The turn photographs the screen as one display, with the grabber a process keeps from turn to turn and warms
    // up at launch.
    FakeDisplayProvider displays(
        { { QStringLiteral("1"), QRectF(display), 1.0, display } }, QPointF(display.topLeft() + rest));
    const auto grabber = std::make_shared<X11ScreenGrabber>();
    CompanionScreenCapture::warmUp(grabber);

    // Five questions answered by pointing, the first of the process and later ones: the buddy listens by the
    // pointer, the screen is photographed while it waits with the spinner, it flies to the point as the answer comes
    // (back to idle, with the target), is heard a moment later, comes back and lands beside the pointer. From the
    // third question on, the pointer has rested a minute by the landing, as it has in a session of questions asked
    // without touching the mouse: the buddy lands bored. From the key-down until it rests by the pointer again, the
    // screen shows it in every frame (the tracker looks after every change there, from a thread of its own), and no
    // photograph shows it.
    // A look can catch the compositor between the requests that move a window across the screen, on a busy machine
    // some frames behind the server: a look without the buddy on the screen while the buddy's window itself held it
    // is taken for that, at most twice a turn and never two frames in a row, and never while the screen is
    // photographed, when the window does not move.
    // This test does not guard the capture: a capture that conceals our windows does so for a few milliseconds, and
    // the screen is shown again before a look here comes round (it passes with the capture concealing in every turn).
    // BuddyConcealmentXvfbTest.OurWindowsStayUntouchedOnTheScreenWhileThePictureShowsTheDesktopBehindThem and
    // X11ScreenGrabberBeneathXvfb.WithACompositorThePicturesAreTheScreensWithoutOurWindow guard it with a compositor,
    // X11ScreenGrabberBeneathXvfb.WithoutACompositorOurWindowIsBackTheMomentTheScreenBeneathIsKept without one.
    const QPoint target = display.topLeft() + QPoint(display.width() - 400, 250);
    FramesPainted frames(*view);
    std::string fault;
    int compositorBehind = 0;
    for (int turn = 1; turn <= 5 && fault.empty(); ++turn) {
        SCOPED_TRACE(turn);
        std::vector<std::pair<const char *, BuddyFrameTracker::Clock::time_point>> phases;
        const auto phase = [&](const char *name) {
            phases.emplace_back(name, BuddyFrameTracker::Clock::now());
        };
        // The buddy at rest on the screen, before the key goes down.
        ASSERT_TRUE(QTest::qWaitFor([&] { return isBuddyBlue(screenPixel(overlay.buddyOnScreen())); }, 20000));
        tracker.follow(overlay.window->winId(), display);
        tracker.start();
        ASSERT_TRUE(tracker.isAvailable());
        phase("listening");
        CompanionScreenCapture::prepareForCapture(displays, grabber);
        overlay.companion.setVoiceState(CompanionVoiceState::listening);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->layerOpacity(BlueCursorView::Layer::waveform) >= 1; }, 20000));
        phase("the capture");
        overlay.companion.setVoiceState(CompanionVoiceState::processing);
        const QRect buddyWindow = nativeGeometry(overlay.window->winId());
        const QList<CompanionScreenCapture> captures = captureFromXOrFail(displays, grabber);
        ASSERT_EQ(captures.size(), 1);
        EXPECT_FALSE(photographShowsBuddy(captures.front(), buddyWindow)) << "the buddy is in the photograph";
        phase("waiting");
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->layerOpacity(BlueCursorView::Layer::spinner) >= 1; }, 20000));
        phase("the flight");
        overlay.companion.setVoiceState(CompanionVoiceState::idle);
        overlay.companion.setPointingTarget({ QPointF(target), QRectF(display), QString() });
        const int heardAfter = frames.count + 9;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (frames.count >= heardAfter && overlay.companion.voiceState() != CompanionVoiceState::responding) {
                    overlay.companion.setVoiceState(CompanionVoiceState::responding);
                }
                return (overlay.buddyOnScreen() - target).manhattanLength() < 60 && !view->isAnimating();
            },
            20000))
            << "the buddy did not reach the point";
        if (turn >= 3) {
            overlay.clock.putForward(std::chrono::minutes(1));
        }
        phase("the way back");
        overlay.companion.setPointingTarget({});
        overlay.companion.setVoiceState(CompanionVoiceState::idle);
        // Back beside the pointer, and at rest there: its glyph alone and whole, where the buddy belongs.
        const auto restsByThePointer = [&] {
            const BlueCursorView::Layer glyph
                = view->model().showBored() ? BlueCursorView::Layer::bored : BlueCursorView::Layer::icon;
            return view->model().buddyNavigationMode() == BuddyNavigationMode::followingCursor
                && (overlay.buddyOnScreen() - (display.topLeft() + rest)).manhattanLength() < 100
                && view->drawnCursorPosition() == view->model().cursorPosition()
                && view->visibleLayers() == QList<BlueCursorView::Layer> { glyph } && view->layerOpacity(glyph) >= 1;
        };
        ASSERT_TRUE(QTest::qWaitFor(restsByThePointer, 20000)) << "the buddy did not come back";
        EXPECT_EQ(view->model().showBored(), turn >= 3);
        tracker.stop();

        const std::vector<BuddyFrameTracker::Look> looks = tracker.looks();
        EXPECT_GT(looks.size(), 50u) << "looks at the screen";
        const auto phaseAt = [&](BuddyFrameTracker::Clock::time_point at) {
            const char *when = phases.front().first;
            for (const auto &[name, since] : phases) {
                when = at >= since ? name : when;
            }
            return std::string_view(when);
        };
        // Each run of looks without the buddy on the screen is either the compositor's lag or a fault.
        QStringList unseen;
        int behindThisTurn = 0;
        for (size_t i = 0; i < looks.size();) {
            if (looks[i].buddyShown) {
                ++i;
                continue;
            }
            size_t end = i;
            bool heldIt = true;
            while (end < looks.size() && !looks[end].buddyShown) {
                heldIt = heldIt && looks[end].windowHeldIt;
                ++end;
            }
            const bool oneFrame = looks[end - 1].frame == looks[i].frame;
            if (heldIt && oneFrame && phaseAt(looks[i].at) != "the capture" && behindThisTurn < 2) {
                ++behindThisTurn;
            } else {
                unseen.append(
                    QStringLiteral("%1 ms (%2%3)")
                        .arg(std::chrono::duration<double, std::milli>(looks[i].at - phases.front().second).count(), 0,
                            'f', 1)
                        .arg(QLatin1String(phaseAt(looks[i].at).data()))
                        .arg(heldIt ? QStringLiteral(", the window held it") : QString()));
            }
            i = end;
        }
        compositorBehind += behindThisTurn;
        if (!unseen.isEmpty()) {
            fault = QStringLiteral("turn %1: %2 frames without the buddy on the screen, seen at %3 after the key-down")
                        .arg(turn)
                        .arg(BuddyFrameTracker::emptyFrames(looks))
                        .arg(unseen.mid(0, 8).join(QStringLiteral(", ")))
                        .toStdString();
        }
    }
    EXPECT_TRUE(fault.empty()) << fault;
    if (compositorBehind > 0) {
        std::cout << compositorBehind << " frames caught the compositor behind a window that held the buddy\n";
    }
    overlay.manager.hideOverlay();
}
