// The buddy's overlay window on a real X server holds a drawing buffer the size of what it draws, not of the
// display: the native window lies around the buddy, and the buddy's pixels are where they belong on the screen,
// at rest, after moves of the pointer small and large, and through a flight to a pointed-at place.

#include "core/Scheduler.h"
#include "overlay/BlueCursorView.h"
#include "overlay/BuddyOverlayContent.h"
#include "overlay/OverlayWindowManager.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "platform/linux/QCursorPointerLocation.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/XcbReply.h"
#include "support/FakeCursorBuddyCompanion.h"
#include "support/XvfbDesktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>
#include <string>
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

} // namespace

TEST(BuddyOverlayWindowXvfb, TheWindowLiesAroundTheBuddyAndTheBuddyWhereItBelongs)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect display = screen->geometry();
    const qint64 displayArea = qint64(display.width()) * display.height();

    QCursorPointerLocation pointer;
    FakeCursorBuddyCompanion companion;
    PointerSampler sampler(pointer, Scheduler::system());
    BuddyOverlayContent content(companion, sampler, Scheduler::system(), RandomSource::system());
    X11CompositingDetector detector;
    OverlayWindowManager manager(detector, Scheduler::system());
    manager.setHasShownOverlayBefore(true); // no greeting: the buddy alone
    manager.setContentViewFactory([&](QScreen *s, bool first, bool wave) { return content.makeView(s, first, wave); });

    const auto movePointer = [&](QPoint to) {
        QCursor::setPos(display.topLeft() + to);
        return QTest::qWaitFor([&] { return pointer.position() == QPointF(display.topLeft() + to); }, 5000);
    };
    ASSERT_TRUE(movePointer({ 700, 400 }));
    manager.showOverlay({ screen }, false);
    ASSERT_EQ(manager.overlayWindows().size(), 1);
    OverlayWindow *window = manager.overlayWindows().first();
    auto *view = qobject_cast<BlueCursorView *>(window->contentView());
    ASSERT_NE(view, nullptr);

    // Where the buddy is drawn, on the screen: a point inside its glyph.
    const auto buddyOnScreen = [&] {
        return (view->drawnCursorPosition() + QPointF(0, 7)).toPoint() + display.topLeft();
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

    const struct {
        const char *what;
        QPoint pointer;
    } moves[] = {
        { "at rest", { 700, 400 } },
        { "a small move", { 712, 408 } },
        { "across the display", { 300, 900 } },
        { "back up, near the right edge", { display.width() - 80, 120 } },
    };
    QPoint previous;
    std::string fault;
    for (const auto &move : moves) {
        SCOPED_TRACE(move.what);
        ASSERT_TRUE(movePointer(move.pointer));
        const QPoint buddy = display.topLeft() + move.pointer + QPoint(35, 25 + 7);
        ASSERT_TRUE(QTest::qWaitFor([&] { return buddyOnScreen() == buddy && !view->isAnimating(); }, 20000));
        const QPoint left = (previous - buddy).manhattanLength() > 60 ? previous : QPoint();
        EXPECT_TRUE(QTest::qWaitFor([&] { return (fault = faultAround(buddy, left)).empty(); }, 20000)) << fault;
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
    manager.hideOverlay();
}
