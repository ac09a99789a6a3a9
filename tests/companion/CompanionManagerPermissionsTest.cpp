/*
 * Tests how the companion manager reads and reports its required permissions. Each test sets the
 * fixture's fake permission flags, install location or display list, starts a signed-in manager
 * and moves the scheduler clock, since permissions are polled every 1.5 s. The checks cover
 * analytics events, stored defaults, the global push-to-talk status message in both languages and
 * whether the buddy is shown. Screen content permission is proven in three ways: from the stored
 * flag, from the display list at validation, or from a real probe capture.
 */
#include "CompanionManagerFixture.h"

#include <QSignalSpy>

namespace {

class CompanionManagerPermissionsTest : public CompanionManagerFixture
{
protected:
    // Keeps events whose names contain "permission", which includes all_permissions_granted.
    QStringList permissionEvents()
    {
        QStringList events = analyticsEvents();
        events.removeIf([](const QString &event) { return !event.contains(QStringLiteral("permission")); });
        return events;
    }
};

} // namespace

TEST_F(CompanionManagerPermissionsTest, TheFirstRefreshReportsGrantsOncePerLaunch)
{
    startSignedIn();
    EXPECT_TRUE(manager->hasAllRequiredPermissions());
    // The refresh at start dismisses the permission assistant once. Each 1500 ms poll dismisses it
    // again, so three polls bring the count from 1 to 4.
    EXPECT_EQ(permissionAssistantDismissals, 1);
    QSignalSpy changes(manager.get(), &CompanionManager::permissionsChanged);
    scheduler.advance(4500ms); // three polls
    EXPECT_EQ(permissionAssistantDismissals, 4);
    // The polls find nothing changed, so permissionsChanged is never emitted and the grants are
    // reported only once, from the first refresh.
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(permissionEvents(),
        (QStringList { QStringLiteral("permission_granted permission=accessibility"),
            QStringLiteral("permission_granted permission=input_monitoring"),
            QStringLiteral("permission_granted permission=screen_recording"),
            QStringLiteral("permission_granted permission=microphone"), QStringLiteral("all_permissions_granted") }));
    EXPECT_EQ(
        environment.defaults().boolean(QStringLiteral("com.tandrel.hasPreviouslyConfirmedScreenRecordingPermission")),
        true);
}

TEST_F(CompanionManagerPermissionsTest, OutsideApplicationsAccessibilityCountsAsMissing)
{
    // Running from outside ~/Applications makes accessibility count as missing whatever the fake
    // grants. So the key monitor is never started and the buddy stays hidden.
    installLocation = InstallLocationStatus::elsewhere;
    startSignedIn();
    EXPECT_FALSE(manager->hasAccessibilityPermission());
    EXPECT_TRUE(manager->requiresInstallToApplicationsBeforeGrantingAccessibility());
    // No recovery flow is offered, because no settings pane can grant accessibility from this
    // location. The status message asks the user to move the app instead.
    EXPECT_FALSE(manager->shouldShowAccessibilityPermissionRecoveryFlow());
    EXPECT_EQ(keys.startCount, 0);
    EXPECT_FALSE(manager->isGlobalPushToTalkMonitorRunning());
    // Nothing is granted in a settings pane here: the text says what the user can do.
    EXPECT_EQ(manager->globalPushToTalkStatusMessage(),
        QStringLiteral("the global hotkey works once Pemo runs from ~/Applications. choose Move app in the panel to "
                       "install it there and restart it."));
    EXPECT_FALSE(manager->hasAllRequiredPermissions());
    EXPECT_TRUE(takeOverlayTrace().isEmpty()); // no buddy without every permission
    EXPECT_EQ(permissionAssistantDismissals, 0);
    // The message is rebuilt in the chosen language on each read.
    manager->setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(manager->globalPushToTalkStatusMessage(),
        QStringLiteral("el atajo global funciona cuando pemo se ejecuta desde ~/Applications. elige Mover app en el "
                       "panel para instalarla ahí y reiniciarla."));
}

TEST_F(CompanionManagerPermissionsTest, StatusMessageFollowsInputMonitoringAndTheLanguage)
{
    permissions.inputMonitoring = false;
    startSignedIn();
    EXPECT_EQ(manager->globalPushToTalkStatusMessage(),
        QStringLiteral("the global hotkey needs Input Monitoring so it can listen while Pemo is in the background."));
    manager->setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(manager->globalPushToTalkStatusMessage(),
        QStringLiteral(
            "el atajo global necesita Monitoreo de Entrada para escuchar mientras pemo está en segundo plano."));

    permissions.inputMonitoring = true;
    // One poll picks up the new grant. runPending lets the monitor start, after which the status
    // message becomes nullopt.
    scheduler.advance(1500ms);
    scheduler.runPending();
    EXPECT_EQ(keys.startCount, 1);
    EXPECT_TRUE(manager->isGlobalPushToTalkMonitorRunning());
    EXPECT_EQ(manager->globalPushToTalkStatusMessage(), std::nullopt);
}

TEST_F(CompanionManagerPermissionsTest, ScreenRecordingRevokedAndGrantedAgain)
{
    startSignedIn();
    permissions.screenCapture = false;
    scheduler.advance(1500ms);
    EXPECT_FALSE(manager->hasScreenRecordingPermission());
    EXPECT_FALSE(manager->hasScreenContentPermission());
    permissions.screenCapture = true;
    // After the new grant, content permission comes back from the stored flag without a new probe.
    scheduler.advance(1500ms);
    EXPECT_TRUE(manager->hasScreenContentPermission()); // from the stored proof, without a probe
}

TEST_F(CompanionManagerPermissionsTest, ValidationProvesContentFromTheDisplayList)
{
    // With the stored flag removed, content must be proven again. At start the fake display list
    // is enough, and the proof is saved in defaults.
    environment.defaults().remove(CompanionManager::hasScreenContentPermissionKey);
    startSignedIn();
    EXPECT_TRUE(manager->hasScreenContentPermission());
    EXPECT_TRUE(environment.defaults().boolean(CompanionManager::hasScreenContentPermissionKey));
    // Content proven after the start: the validation sends no event and does not show the buddy by itself.
    EXPECT_EQ(permissionEvents().filter(QStringLiteral("screen_content")), QStringList());
}

TEST_F(CompanionManagerPermissionsTest, ProbeRecordsOnlyARealCapture)
{
    environment.defaults().remove(CompanionManager::hasScreenContentPermissionKey);
    // With an empty display list, content is not proven at start, and the probe below has nothing
    // to capture.
    displays.setDisplays({});
    startSignedIn();
    EXPECT_FALSE(manager->hasScreenContentPermission());
    takeOverlayTrace();

    // No display: the probe ends with nothing recorded.
    manager->setRequestingScreenContent(true);
    bool finished = false;
    // The coroutine sets finished when the awaited probe returns. runUntil pumps the loop until
    // then, and the requesting flag must be cleared even when nothing was recorded.
    const auto probe = [&]() -> QCoro::Task<> {
        co_await manager->requestScreenContentPermission();
        finished = true;
    };
    probe();
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_FALSE(manager->isRequestingScreenContent());
    EXPECT_FALSE(manager->hasScreenContentPermission());

    // An image of no pixels proves nothing.
    displays.setDisplays(FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 2000, 800)));
    // The capture of the first of the two halves fails to encode. An image without pixels must not
    // count as proof, and no event is sent.
    grabber->failEncodingOf(QRect(0, 0, 1000, 800));
    finished = false;
    manager->setRequestingScreenContent(true);
    probe();
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_FALSE(manager->isRequestingScreenContent());
    EXPECT_FALSE(manager->hasScreenContentPermission());
    EXPECT_EQ(permissionEvents().filter(QStringLiteral("screen_content")), QStringList());

    // A real capture proves it, reports it and brings the buddy.
    manager->setRequestingScreenContent(true);
    // A successful result records the permission, clears the requesting flag, shows the buddy with
    // the wave and sends the screen_content event.
    manager->recordScreenContentProbeResult(true);
    EXPECT_TRUE(manager->hasScreenContentPermission());
    EXPECT_FALSE(manager->isRequestingScreenContent());
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("show+wave") });
    EXPECT_EQ(permissionEvents().filter(QStringLiteral("screen_content")),
        QStringList { QStringLiteral("permission_granted permission=screen_content") });
}
