/*
 * Drives the permission assistant against a virtual scheduler, fake permission flags and a fake
 * window list, so a polling step runs only when a test calls tick. The fixture builds a locator
 * that matches windows by instance name on one 1920 by 1080 screen, whose usable area loses 40
 * pixels at the bottom. It hands that locator and the fakes to the assistant. Tests then open or
 * close the fake settings window, flip granted flags and advance time. They check what the
 * assistant tracks, where its overlay sits, and when overlay objects go away through deferred
 * deletion.
 */
#include "permissions/PemoPermissionAssistant.h"

#include "permissions/PemoPermissionDragSourceView.h"
#include "permissions/PemoPermissionOverlayContentView.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PemoSystemSettingsWindowLocator.h"
#include "support/FakeSystemPermissions.h"
#include "support/FakeWindowList.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Panel = PemoPermissionAssistantPanel;
using namespace std::chrono_literals;

class PermissionAssistantTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so m_windows, m_scheduler and m_permissions already
    // exist when m_locator and m_assistant take them; moving those declarations lower would hand
    // references to objects not yet built.
    PermissionAssistantTest()
        : m_locator(m_windows, { QStringLiteral("pemo-test-settings") },
            [] {
                // The usable rectangle drops 40 pixels from the bottom, leaving 1920 by 1040, the
                // same area expectedOrigin passes.
                const QRectF frame(0, 0, 1920, 1080);
                return QList<PemoSystemSettingsWindowLocator::Screen> { { QRect(0, 0, 1920, 1080), frame,
                    frame.adjusted(0, 0, 0, -40), true } };
            })
        , m_assistant(m_scheduler, m_permissions, m_locator, &m_windows)
    {
        m_host.displayName = QStringLiteral("Pemo");
        m_host.bundleURL = QUrl::fromLocalFile(QStringLiteral("/home/ana/Applications/Pemo"));
        m_host.icon = QPixmap(48, 48);
    }

    void showSettingsWindow(QRect bounds)
    {
        // Replacing the whole list with this one entry leaves the locator a single candidate; its
        // instance name matches the locator's, and id 42 is the one activated in the replacement
        // test.
        WindowListEntry entry;
        entry.windowId = 42;
        entry.processId = 500;
        entry.instanceName = QStringLiteral("pemo-test-settings");
        entry.bounds = bounds;
        m_windows.entries = { entry };
    }
    void closeSettingsWindow() { m_windows.entries.clear(); }

    // Advances virtual time by whole tracking intervals, so tick(3) runs exactly three polling
    // steps.
    void tick(int count = 1) { m_scheduler.advance(PemoPermissionAssistant::trackingInterval * count); }

    QWidget *panelWindow() const
    {
        auto *controller = m_assistant.overlayController();
        return controller ? controller->window() : nullptr;
    }
    bool panelVisible() const { return panelWindow() && panelWindow()->isVisible(); }
    // Valid only while a controller exists; it pairs the window frame with the fixture's usable
    // area so positions compare with what the assistant computed.
    QPoint expectedOrigin(QRect bounds) const
    {
        const QRectF frame(bounds);
        return m_assistant.overlayController()->targetOrigin({ frame, QRectF(0, 0, 1920, 1040) });
    }
    // Objects released with deleteLater go away only when their deferred-delete events are
    // delivered here, which is when QPointers to them turn null.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TestEnvironment m_environment;
    LogCapture m_log;
    VirtualScheduler m_scheduler;
    FakeSystemPermissions m_permissions;
    FakeWindowList m_windows;
    PemoSystemSettingsWindowLocator m_locator;
    PemoPermissionAssistant m_assistant;
    PemoPermissionHostApp m_host;
};

} // namespace

TEST_F(PermissionAssistantTest, GrantedPermissionEndsGuidanceAtOnceButTheSettingsStillOpen)
{
    // The permission is already granted, so the pane still opens but no panel, overlay or window
    // tracking starts.
    m_permissions.accessibility = true;
    m_assistant.present(Panel::accessibility, m_host);
    EXPECT_EQ(m_permissions.openedPanes, QList<PrivacyPane> { PrivacyPane::accessibility });
    EXPECT_FALSE(m_assistant.activePanel());
    EXPECT_FALSE(m_assistant.overlayController());
    EXPECT_FALSE(m_assistant.isTracking());
    EXPECT_FALSE(m_windows.tracking);
}

TEST_F(PermissionAssistantTest, PanelWaitsForTheWindowFollowsItAndHidesOnTheTenthMiss)
{
    for (const Panel panel : { Panel::accessibility, Panel::inputMonitoring }) {
        // Each pass starts with no settings window, so the first steps all miss.
        closeSettingsWindow();
        m_permissions.paneOpens = false; // guidance goes on without a settings application
        m_assistant.present(panel, m_host);
        EXPECT_TRUE(m_assistant.isTracking());
        EXPECT_TRUE(m_windows.tracking);
        tick(3);
        EXPECT_FALSE(panelVisible());
        // present makes one step of its own, so three ticks without a window give four misses.
        EXPECT_EQ(m_assistant.consecutiveSnapshotMisses(), 4);

        const QRect first(100, 100, 1000, 700);
        showSettingsWindow(first);
        tick();
        ASSERT_TRUE(panelVisible());
        EXPECT_EQ(panelWindow()->pos(), expectedOrigin(first));

        const QRect moved(300, 200, 900, 700);
        showSettingsWindow(moved);
        tick();
        EXPECT_EQ(panelWindow()->pos(), expectedOrigin(moved));

        closeSettingsWindow();
        // Nine more misses keep the panel at the last position found; the tenth consecutive miss,
        // on the next tick, hides it.
        tick(9);
        EXPECT_TRUE(panelVisible());
        EXPECT_EQ(panelWindow()->pos(), expectedOrigin(moved));
        tick();
        EXPECT_FALSE(panelVisible());

        // A window found after the panel was hidden shows it again, at the new window's position.
        showSettingsWindow(first);
        tick();
        EXPECT_TRUE(panelVisible());
        EXPECT_EQ(panelWindow()->pos(), expectedOrigin(first));
        // Dismissing ends this pass, so the next panel is presented from a fresh start.
        m_assistant.dismiss();
    }
}

TEST_F(PermissionAssistantTest, GrantFoundWhileTrackingDismisses)
{
    showSettingsWindow(QRect(100, 100, 1000, 700));
    m_assistant.present(Panel::inputMonitoring, m_host);
    EXPECT_TRUE(panelVisible());
    // Held as a QPointer so its deletion can be seen once deferred deletes run.
    QPointer<PemoPermissionOverlayWindowController> controller = m_assistant.overlayController();
    m_permissions.inputMonitoring = true;
    // The grant is noticed on the next polling step, and that step ends guidance.
    tick();
    EXPECT_FALSE(m_assistant.activePanel());
    EXPECT_FALSE(m_assistant.isTracking());
    flushDeletes();
    EXPECT_FALSE(controller);
}

TEST_F(PermissionAssistantTest, ScreenRecordingPanelStaysWhereItFirstAppearedUntilTheDrop)
{
    m_permissions.screenCapture = true;
    // Here a granted screen capture flag does not end guidance: the panel shows at once and a
    // confirmation flag is stored in the defaults.
    m_assistant.present(Panel::screenRecording, m_host);
    // Kept visible even before any settings window is found.
    EXPECT_TRUE(panelVisible());
    EXPECT_TRUE(m_environment.defaults().boolean(PemoPermissionAssistant::confirmedScreenRecordingKey));

    const QRect first(100, 100, 1000, 700);
    showSettingsWindow(first);
    tick();
    ASSERT_TRUE(panelVisible());
    EXPECT_EQ(panelWindow()->pos(), expectedOrigin(first));
    // Later moves and twenty misses in a row neither move nor hide this panel; it stays where the
    // first window found placed it.
    showSettingsWindow(QRect(500, 300, 900, 700));
    tick();
    closeSettingsWindow();
    tick(20);
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(panelWindow()->pos(), expectedOrigin(first));

    auto *row = qobject_cast<PemoPermissionDragSourceView *>(m_assistant.overlayController()->contentView()->row());
    ASSERT_TRUE(row);
    // An accepted drop ends screen recording guidance at once and clears the controller.
    row->dragEnded(Qt::CopyAction);
    EXPECT_FALSE(m_assistant.activePanel());
    EXPECT_FALSE(m_assistant.overlayController());
}

TEST_F(PermissionAssistantTest, AccessibilityDropIsRecordedButGuidanceGoesOn)
{
    showSettingsWindow(QRect(100, 100, 1000, 700));
    m_assistant.present(Panel::accessibility, m_host);
    auto *row = qobject_cast<PemoPermissionDragSourceView *>(m_assistant.overlayController()->contentView()->row());
    ASSERT_TRUE(row);
    // For accessibility the drop is only recorded; guidance ends when the grant appears on the
    // next tick.
    row->dragEnded(Qt::CopyAction);
    EXPECT_TRUE(m_assistant.didCompleteRequiredDrop());
    EXPECT_EQ(m_assistant.activePanel(), Panel::accessibility);
    m_permissions.accessibility = true;
    tick();
    EXPECT_FALSE(m_assistant.activePanel());
}

TEST_F(PermissionAssistantTest, BackButtonEndsGuidanceAndThePanelGoesAwayLater)
{
    showSettingsWindow(QRect(100, 100, 1000, 700));
    m_assistant.present(Panel::accessibility, m_host);
    QPointer<QWidget> window = panelWindow();
    // Back clears the panel, the last snapshot and the miss count before click returns.
    m_assistant.overlayController()->contentView()->backButton()->click();
    EXPECT_FALSE(m_assistant.activePanel());
    EXPECT_FALSE(m_assistant.lastSnapshot());
    EXPECT_EQ(m_assistant.consecutiveSnapshotMisses(), 0);
    ASSERT_TRUE(window); // still alive while its click handler runs
    EXPECT_FALSE(window->isVisible());
    // The window is expected gone only after two rounds of deferred deletion.
    flushDeletes();
    flushDeletes();
    EXPECT_FALSE(window);
    // Later ticks find nothing to track, so guidance does not return.
    tick(5);
    EXPECT_FALSE(m_assistant.activePanel());
}

TEST_F(PermissionAssistantTest, PanelOutlivesADragThatEndsGuidance)
{
    showSettingsWindow(QRect(100, 100, 1000, 700));
    m_assistant.present(Panel::screenRecording, m_host);
    QPointer<PemoPermissionOverlayWindowController> controller = m_assistant.overlayController();
    QPointer<PemoPermissionDragSourceView> row
        = qobject_cast<PemoPermissionDragSourceView *>(controller->contentView()->row());
    ASSERT_TRUE(row);
    row->dragStarted();
    // Guidance ends while the drag's own event loop runs: nothing under the drag may go away yet.
    m_assistant.dismiss();
    m_scheduler.runPending();
    flushDeletes();
    EXPECT_TRUE(controller);
    EXPECT_TRUE(row);
    EXPECT_FALSE(controller->window()->isVisible());
    // Once the drag ends, even with no drop, pending scheduler work and two rounds of deferred
    // deletion release both the controller and the row.
    row->dragEnded(Qt::IgnoreAction);
    m_scheduler.runPending();
    flushDeletes();
    flushDeletes();
    EXPECT_FALSE(controller);
    EXPECT_FALSE(row);
}

TEST_F(PermissionAssistantTest, PresentingAgainReplacesControllerTimerAndObserver)
{
    showSettingsWindow(QRect(100, 100, 1000, 700));
    m_assistant.present(Panel::accessibility, m_host);
    QPointer<PemoPermissionOverlayWindowController> first = m_assistant.overlayController();
    // The scheduled count is recorded so the second present can be shown to replace its timer
    // rather than add one.
    const std::size_t timers = m_scheduler.scheduledCount();
    m_assistant.present(Panel::inputMonitoring, m_host);
    EXPECT_EQ(m_scheduler.scheduledCount(), timers);
    EXPECT_EQ(m_assistant.activePanel(), Panel::inputMonitoring);
    EXPECT_EQ(m_assistant.overlayController()->panel(), Panel::inputMonitoring);
    EXPECT_TRUE(m_assistant.overlayController()->window()->isVisible());
    flushDeletes();
    EXPECT_FALSE(first);

    // One observer: an activation causes exactly one extra step.
    const int reads = m_windows.readCount;
    // Activating window 42 must cause exactly one window-list read; an observer left over from the
    // first present would add a second.
    m_windows.activate(42);
    m_scheduler.runPending();
    EXPECT_EQ(m_windows.readCount, reads + 1);
}

TEST_F(PermissionAssistantTest, DismissIsHarmlessWhenIdle)
{
    // With nothing presented, dismiss and refreshOverlay leave no scheduled work behind.
    m_assistant.dismiss();
    m_assistant.refreshOverlay();
    EXPECT_FALSE(m_assistant.activePanel());
    EXPECT_EQ(m_scheduler.scheduledCount(), 0U);
}
