// An overlay window that lets go of its drawing buffer while it shows nothing, on a real X server: what the screen
// shows stays right as the content comes, moves, leaves and comes back.

#include "overlay/OverlayWindow.h"
#include "platform/linux/X11CompositingDetector.h"
#include "support/OptionalSquareContent.h"
#include "support/ScreenPixels.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window counts as holding its buffer only while it has a backing store whose size equals its
// own; no store, or a store of any other size, counts as released.
bool holdsBuffer(const OverlayWindow &window)
{
    const QBackingStore *store = window.backingStore();
    return store != nullptr && store->size() == window.size();
}

// Polls the screen for up to 20 seconds until the square does or does not show the buddy blue, and
// returns whether that state was reached.
bool waitForBlue(const QRect &square, bool blue)
{
    return QTest::qWaitFor([&] { return ScreenPixels::showsBuddyBlue(square) == blue; }, 20000);
}

TEST(OverlayWindowBufferXvfb, TheScreenStaysRightAsTheBufferGoesAndComesBack)
{
    X11CompositingDetector detector;
    QScreen *screen = QGuiApplication::primaryScreen();
    // The second argument is true exactly when no compositor is running.
    OverlayWindow window(screen, !detector.isCompositingActive());
    auto *content = new OptionalSquareContent;
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // In the window's coordinates and on screen.
    const QRect first(300, 300, 24, 24);
    const QRect second(450, 380, 24, 24);
    // Translating by the screen origin gives the global positions that screen pixels are sampled
    // at.
    const QPoint origin = screen->geometry().topLeft();
    // The content starts empty, so the buffer must be released before anything is drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holdsBuffer(window); }, 20000)) << "empty window keeps its buffer";
    EXPECT_TRUE(waitForBlue(first.translated(origin), false));

    content->setSquare(first);
    EXPECT_TRUE(waitForBlue(first.translated(origin), true)) << "drawn after the buffer came back";
    EXPECT_TRUE(holdsBuffer(window));

    content->setSquare(second);
    EXPECT_TRUE(waitForBlue(second.translated(origin), true)) << "drawn where it moved";
    EXPECT_TRUE(waitForBlue(first.translated(origin), false)) << "cleared where it was";

    // Clearing the square must both release the buffer and leave no blue where the square last
    // was.
    content->setSquare(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsBuffer(window); }, 20000)) << "buffer kept after the content left";
    EXPECT_TRUE(waitForBlue(second.translated(origin), false)) << "the content's last pixels stayed on screen";

    content->setSquare(first);
    EXPECT_TRUE(waitForBlue(first.translated(origin), true)) << "drawn again";
    // Checked once, not polled: the new square is already drawn, so the old spot must be clear by
    // now.
    EXPECT_FALSE(ScreenPixels::showsBuddyBlue(second.translated(origin)));
}

} // namespace
