#pragma once

#include "mainwindow/PermissionsScreenModel.h"
#include "permissions/PermissionAccessRequests.h"

#include <qcoro/qcorotask.h>

#include <functional>

class AppInstallLocationManager;
class SystemPermissions;

// The buttons of the permissions screen's rows. Each asks the desktop, opens its settings with the permission
// assistant's guidance, or offers the move into ~/Applications; none changes a permission flag itself: the rows
// follow the companion manager's next permission refresh. Main thread only.
class PermissionsScreenActions
{
public:
    struct Dependencies {
        SystemPermissions *permissions = nullptr;
        AppInstallLocationManager *installLocation = nullptr;
        // Opens the desktop's settings with the guidance panel.
        PermissionAccessRequests::PresentAssistant presentPermissionAssistant;
        // The companion manager's on-screen content request: its guard, and the test capture, which clears the
        // guard however it ends.
        std::function<bool()> isRequestingScreenContent;
        std::function<void(bool)> setRequestingScreenContent;
        std::function<QCoro::Task<>()> requestScreenContentPermission;
    };

    explicit PermissionsScreenActions(Dependencies dependencies);

    void perform(PermissionsScreenModel::Action action);

    void requestMicrophoneAccess();
    void requestInputMonitoringAccess();
    void requestAccessibilityAccess();
    void moveAppToApplications();
    void openApplicationsFolder();
    void requestScreenRecordingAccess();
    // One test capture at a time: presses while one runs are ignored.
    void requestScreenContentAccess();

private:
    void requestAccess(void (PermissionAccessRequests::*step)());

    Dependencies m_dependencies;
};
