/*
 * Checks PermissionsScreenActions, which turns each PermissionsScreenModel::Action into one side
 * effect on the doubles: a desktop grant request, a privacy pane, a guidance panel recorded in
 * `presented`, a move prompt through AppInstallLocationManager, or the on-screen content request
 * coroutine. actions() builds a new instance for every press, so everything carried between
 * presses lives in the fixture: the static input monitoring flag, the environment's defaults and
 * the counters. The content request sleeps on the VirtualScheduler, so tests drive it with
 * runPending and advance.
 */
#include "mainwindow/PermissionsScreenActions.h"

#include "core/UserDefaults.h"
#include "permissions/AppInstallLocationManager.h"
#include "permissions/PemoPermissionAssistant.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "support/FakeApplicationLauncher.h"
#include "support/FakeDesktopEntryRegistrar.h"
#include "support/FakeSingleInstance.h"
#include "support/FakeSystemPermissions.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using Action = PermissionsScreenModel::Action;
using Panel = PemoPermissionAssistantPanel;

namespace {

// The six actions over doubles: the desktop's grants, the move prompt, the guidance panel and the companion's
// on-screen content request, which takes a second of virtual time.
class PermissionsScreenActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flag is static and shared by every PermissionAccessRequests in the process. It is
        // cleared at both ends so that one test's request cannot turn the next test's first press
        // into guidance.
        PermissionAccessRequests::hasRequestedInputMonitoringAccess = false;
        m_previousHome = qgetenv("HOME");
        // HOME points into the environment's directory so paths built from it stay there; TearDown
        // restores the previous value.
        qputenv("HOME", QFile::encodeName(environment.directory()));
        installLocation.setAlertRunner([this](const AppInstallLocationManager::Alert &) {
            ++moveAlerts;
            return 1; // "Not now"
        });
    }
    void TearDown() override
    {
        qputenv("HOME", m_previousHome);
        PermissionAccessRequests::hasRequestedInputMonitoringAccess = false;
    }

    // The aggregate's order is the permissions, the install manager, the panel presenter, the
    // requesting getter and setter, and then the request task.
    PermissionsScreenActions actions()
    {
        return PermissionsScreenActions({
            &permissions,
            &installLocation,
            [this](Panel panel) { presented.append(panel); },
            [this] { return requestingScreenContent; },
            [this](bool requesting) { requestingScreenContent = requesting; },
            [this]() -> QCoro::Task<> {
                // Counted on entry, so runPending alone shows that a task started. The requesting
                // flag drops only after the one-second sleep, and during that window a second
                // press must find it still set.
                ++screenContentRequests;
                co_await scheduler.sleep(std::chrono::seconds(1));
                requestingScreenContent = false;
            },
        });
    }

    bool stored(const QString &key) { return environment.defaults().boolean(key); }
    // Checks presence rather than value, so a test can tell a key never written from one written
    // false.
    bool written(const QString &key) { return environment.defaults().contains(key); }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeSystemPermissions permissions;
    FakeApplicationLauncher launcher;
    FakeDesktopEntryRegistrar desktopEntries;
    FakeSingleInstance singleInstance;
    AppInstallLocationManager installLocation { launcher, desktopEntries, permissions, singleInstance, scheduler, [] {
                                               } };
    QList<Panel> presented;
    int moveAlerts = 0;
    bool requestingScreenContent = false;
    int screenContentRequests = 0;

private:
    QByteArray m_previousHome;
};

const QString openedAccessibilityKey = AppInstallLocationManager::openedAccessibilitySettingsKey;
const QString confirmedScreenRecordingKey = PemoPermissionAssistant::confirmedScreenRecordingKey;

} // namespace

TEST_F(PermissionsScreenActionsTest, InputMonitoringAsksTheDesktopOncePerRunWhereverItWasPressed)
{
    actions().perform(Action::requestInputMonitoringAccess);
    EXPECT_EQ(permissions.inputMonitoringRequests, 1);
    EXPECT_TRUE(presented.isEmpty());
    // This is the second press in the same run. The static flag is already set, so there is no
    // second request and the input monitoring panel is shown instead.
    actions().perform(Action::requestInputMonitoringAccess);
    EXPECT_EQ(permissions.inputMonitoringRequests, 1);
    EXPECT_EQ(presented, QList<Panel>({ Panel::inputMonitoring }));

    // A new run starts unasked; a first press in the tray panel uses it up for the main window too.
    PermissionAccessRequests::hasRequestedInputMonitoringAccess = false;
    presented.clear();
    // A request made outside the actions, as the tray panel would make it, sets the same static
    // flag. The count reaches 2 from this call, and the following press only shows guidance.
    PermissionAccessRequests(permissions, {}).requestInputMonitoringAccess();
    actions().perform(Action::requestInputMonitoringAccess);
    EXPECT_EQ(permissions.inputMonitoringRequests, 2);
    EXPECT_EQ(presented, QList<Panel>({ Panel::inputMonitoring }));

    // Granted meanwhile: nothing at all.
    permissions.inputMonitoring = true;
    actions().perform(Action::requestInputMonitoringAccess);
    EXPECT_EQ(permissions.inputMonitoringRequests, 2);
    EXPECT_EQ(presented.size(), 1);
}

TEST_F(PermissionsScreenActionsTest, SettingsKeysAreWrittenOnlyWhereTheyMeanSomething)
{
    // Accessibility already trusted (the flags not yet refreshed): nothing shown, nothing written.
    permissions.accessibility = true;
    // The action reads the live grant rather than refreshed state, so a grant made in the meantime
    // skips both the panel and the key.
    actions().perform(Action::requestAccessibilityAccess);
    EXPECT_FALSE(written(openedAccessibilityKey));
    EXPECT_TRUE(presented.isEmpty());
    permissions.accessibility = false;
    actions().perform(Action::requestAccessibilityAccess);
    EXPECT_TRUE(stored(openedAccessibilityKey));
    EXPECT_EQ(presented, QList<Panel>({ Panel::accessibility }));

    // Screen recording missing: guidance every time, no key; granted: the confirmation, no guidance.
    presented.clear();
    actions().perform(Action::requestScreenRecordingAccess);
    actions().perform(Action::requestScreenRecordingAccess);
    EXPECT_EQ(presented, QList<Panel>({ Panel::screenRecording, Panel::screenRecording }));
    EXPECT_FALSE(written(confirmedScreenRecordingKey));
    permissions.screenCapture = true;
    // Once granted, the confirmation key is written and no third panel is shown, so the size stays
    // at 2.
    actions().perform(Action::requestScreenRecordingAccess);
    EXPECT_TRUE(stored(confirmedScreenRecordingKey));
    EXPECT_EQ(presented.size(), 2);
}

TEST_F(PermissionsScreenActionsTest, MicrophoneAndInstallButtons)
{
    actions().perform(Action::requestMicrophoneAccess);
    EXPECT_EQ(permissions.openedPanes, QList<PrivacyPane>({ PrivacyPane::microphone }));
    EXPECT_EQ(permissions.inputMonitoringRequests, 0);

    actions().perform(Action::moveAppToApplications);
    EXPECT_EQ(moveAlerts, 1);

    ASSERT_TRUE(QDir().mkpath(AppInstallLocationManager::applicationsDirectoryPath()));
    actions().perform(Action::openApplicationsFolder);
    EXPECT_EQ(launcher.openedFolders, QStringList({ AppInstallLocationManager::applicationsDirectoryPath() }));
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(PermissionsScreenActionsTest, TwoQuickPressesMakeOneScreenContentRequest)
{
    // The first press sets requesting, and the second finds it set and starts nothing, so after
    // runPending the count is 1. Advancing one second ends the sleep and clears the flag.
    actions().perform(Action::requestScreenContentAccess);
    actions().perform(Action::requestScreenContentAccess);
    EXPECT_TRUE(requestingScreenContent);
    scheduler.runPending();
    EXPECT_EQ(screenContentRequests, 1);
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(requestingScreenContent);

    // Once it has ended, the button works again.
    actions().perform(Action::requestScreenContentAccess);
    scheduler.runPending();
    EXPECT_EQ(screenContentRequests, 2);
    scheduler.advance(std::chrono::seconds(1));
}
