// The overlay's window manager: one click-through, never-focused window per display, shown, hidden and faded
// through virtual time, and the first-appearance memory that decides the greeting.

#include "overlay/OverlayWindowManager.h"

#include "support/FakeCompositingDetector.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>
#include <vector>

namespace {

// The arguments of one content-view factory call, kept so tests can check which screen and flags
// each view was made for.
struct ContentRequest {
    QScreen *screen;
    bool isFirstAppearance;
    bool playLaunchHandWave;
};

class RecordingContent : public QWidget
{
public:
    // Counts hide events, showing whether a replaced view was told it disappeared before being
    // deleted.
    int hides = 0;

protected:
    void hideEvent(QHideEvent *) override { ++hides; }
};

class OverlayWindowManagerTest : public ::testing::Test
{
protected:
    OverlayWindowManagerTest()
    {
        // Each view the manager asks for is recorded and tracked through a QPointer, which turns
        // null once the view is deleted, so tests can tell when a window's content is destroyed.
        manager.setContentViewFactory([this](QScreen *screen, bool first, bool wave) -> QWidget * {
            requests.push_back({ screen, first, wave });
            auto *content = new RecordingContent;
            contents.emplace_back(content);
            return content;
        });
    }

    // Delivers pending deleteLater events, so objects scheduled for deletion are really destroyed
    // and their QPointers turn null.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QList<QScreen *> screens() const { return QGuiApplication::screens(); }

    // Declared before manager, which is built from references to scheduler and compositor: members
    // are constructed in declaration order and destroyed in reverse, so the manager is gone before
    // either of them.
    VirtualScheduler scheduler;
    // Starts with compositing active, so windows are unshaped unless a test switches it off.
    FakeCompositingDetector compositor { true };
    OverlayWindowManager manager { compositor, scheduler };
    std::vector<ContentRequest> requests;
    std::vector<QPointer<RecordingContent>> contents;
};

TEST_F(OverlayWindowManagerTest, EmptyScreenListStillCountsAsShown)
{
    // Showing on no screens still sets the shown-before flag, while no window is made and the
    // factory is not called.
    manager.showOverlay({}, true);

    EXPECT_TRUE(manager.overlayWindows().isEmpty());
    EXPECT_TRUE(manager.hasShownOverlayBefore());
    EXPECT_TRUE(requests.empty());
}

TEST_F(OverlayWindowManagerTest, WindowCoversItsScreenWithoutTakingInputOrFocus)
{
    manager.showOverlay(screens(), true);

    ASSERT_EQ(manager.overlayWindows().size(), screens().size());
    OverlayWindow *window = manager.overlayWindows().first();
    EXPECT_EQ(window->geometry(), screens().first()->geometry());
    EXPECT_TRUE(window->isVisible());
    // Unshaped because the fake compositor reports compositing as active.
    EXPECT_FALSE(window->isShaped());
    const Qt::WindowFlags flags = window->windowFlags();
    for (Qt::WindowType flag : { Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::X11BypassWindowManagerHint,
             Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus }) {
        EXPECT_TRUE(flags.testFlag(flag)) << "missing window flag " << int(flag);
    }
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->contentView(), contents.front().data());
    // Showing the window must not make it the application's focus window.
    EXPECT_NE(QGuiApplication::focusWindow(), window->windowHandle());
}

TEST_F(OverlayWindowManagerTest, FirstAppearanceIsDecidedByTheFlagBeforeEachShow)
{
    struct Case {
        const char *name;
        bool flagBefore;
        bool wave;
        bool expectedFirstAppearance;
    };
    const Case cases[] = {
        { .name = "fresh process greets", .flagBefore = false, .wave = false, .expectedFirstAppearance = true },
        { .name = "flag set by the engine: no greeting, wave passed on",
            .flagBefore = true,
            .wave = true,
            .expectedFirstAppearance = false },
        { .name = "replay cleared the flag", .flagBefore = false, .wave = true, .expectedFirstAppearance = true },
    };
    // Each case sets the flag itself before showing: the factory gets the flag's earlier value,
    // inverted, as the first-appearance argument, the wave argument passes through unchanged, and
    // after the show the flag is set.
    for (const Case &c : cases) {
        requests.clear();
        manager.setHasShownOverlayBefore(c.flagBefore);
        manager.showOverlay(screens(), c.wave);
        ASSERT_EQ(requests.size(), std::size_t(screens().size())) << c.name;
        EXPECT_EQ(requests.front().screen, screens().first()) << c.name;
        EXPECT_EQ(requests.front().isFirstAppearance, c.expectedFirstAppearance) << c.name;
        EXPECT_EQ(requests.front().playLaunchHandWave, c.wave) << c.name;
        EXPECT_TRUE(manager.hasShownOverlayBefore()) << c.name;
    }
}

TEST_F(OverlayWindowManagerTest, ShowingAgainReplacesTheWindowsAndDropsTheOldViews)
{
    manager.showOverlay(screens(), false);
    QPointer<OverlayWindow> first = manager.overlayWindows().first();
    manager.showOverlay(screens(), false);

    ASSERT_EQ(manager.overlayWindows().size(), screens().size());
    // A second show builds new windows rather than reusing the old ones; the old window is hidden
    // at once and its view gets a hide event, but both are destroyed only when deferred deletes
    // run.
    EXPECT_NE(manager.overlayWindows().first(), first.data());
    EXPECT_FALSE(first->isVisible());
    EXPECT_GE(contents.front()->hides, 1) << "the old view saw its disappearance";
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    // contents.front() is the view from the first show, contents.back() the last one made by the
    // second.
    EXPECT_TRUE(contents.front().isNull());
    EXPECT_FALSE(contents.back().isNull());
}

TEST_F(OverlayWindowManagerTest, HideRemovesEveryWindowAtOnce)
{
    manager.showOverlay(screens(), false);
    QPointer<OverlayWindow> window = manager.overlayWindows().first();

    manager.hideOverlay();

    EXPECT_TRUE(manager.overlayWindows().isEmpty());
    EXPECT_FALSE(window->isVisible());
    flushDeletes();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(contents.front().isNull());
    manager.hideOverlay(); // harmless with nothing shown
}

TEST_F(OverlayWindowManagerTest, FadeDimsTheTakenWindowsAndRemovesThemAtTheEnd)
{
    manager.showOverlay(screens(), false);
    QPointer<OverlayWindow> fading = manager.overlayWindows().first();

    // The windows leave overlayWindows() as soon as the fade starts, before any frame of it has
    // run.
    manager.fadeOutAndHideOverlay(std::chrono::milliseconds(400));
    EXPECT_TRUE(manager.overlayWindows().isEmpty());

    double previous = fading->windowOpacity();
    // Twelve 30 ms steps reach 360 ms, short of the 400 ms fade: opacity may only fall, must be
    // below one half by then, and the window is still visible.
    for (int step = 0; step < 12; ++step) {
        scheduler.advance(std::chrono::milliseconds(30));
        ASSERT_FALSE(fading.isNull());
        EXPECT_LE(fading->windowOpacity(), previous);
        previous = fading->windowOpacity();
    }
    EXPECT_LT(previous, 0.5);
    EXPECT_TRUE(fading->isVisible());

    // A show and a hide during the fade leave the fading windows alone.
    manager.showOverlay(screens(), false);
    OverlayWindow *fresh = manager.overlayWindows().first();
    EXPECT_DOUBLE_EQ(fresh->windowOpacity(), 1.0);
    manager.hideOverlay();
    EXPECT_TRUE(fading->isVisible());

    // Another 100 ms passes the 400 ms end; the faded windows and their views are then deleted and
    // nothing is left scheduled.
    scheduler.advance(std::chrono::milliseconds(100));
    flushDeletes();
    EXPECT_TRUE(fading.isNull());
    EXPECT_TRUE(contents.front().isNull());
    EXPECT_EQ(scheduler.scheduledCount(), 0u) << "no frame timer left running";
}

TEST_F(OverlayWindowManagerTest, WithoutCompositorTheWindowsAreShapedAndFollowItsComingAndGoing)
{
    compositor.setCompositingActive(false);
    manager.showOverlay(screens(), false);

    ASSERT_FALSE(manager.overlayWindows().isEmpty());
    QPointer<OverlayWindow> window = manager.overlayWindows().first();
    EXPECT_TRUE(window->isShaped());

    // The windows on screen, and those still fading, switch mode in place, keeping their content.
    compositor.setCompositingActive(true);
    EXPECT_FALSE(window->isShaped());
    EXPECT_EQ(window->contentView(), contents.front().data());
    // The first window is now fading while a fresh set covers the screens; switching compositing
    // off must reshape both.
    manager.fadeOutAndHideOverlay(std::chrono::milliseconds(400));
    manager.showOverlay(screens(), false);
    compositor.setCompositingActive(false);
    EXPECT_TRUE(window->isShaped()) << "fading window";
    EXPECT_TRUE(manager.overlayWindows().first()->isShaped());
    // Two shows make one view per screen each; the mode switches added none.
    EXPECT_EQ(requests.size(), 2 * std::size_t(screens().size())) << "no view made for the switch";
}

TEST_F(OverlayWindowManagerTest, WithoutFactoryTheWindowsHoldAnEmptyView)
{
    // A manager with no factory set still gives each window a non-null content view.
    OverlayWindowManager bare(compositor, scheduler);
    bare.showOverlay(screens(), false);

    ASSERT_FALSE(bare.overlayWindows().isEmpty());
    EXPECT_NE(bare.overlayWindows().first()->contentView(), nullptr);
}

} // namespace
