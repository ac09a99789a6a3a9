/*
 * Maps each row Action to one handler, and each handler calls through the injected Dependencies. A
 * handler does nothing when the dependency it needs is absent. Desktop grants go through a
 * PermissionAccessRequests built fresh for each press from the permissions object and the
 * assistant presenter. Install actions go to the install location manager. The on-screen content
 * request sets the companion's in-progress guard and then runs the request coroutine detached.
 */
#include "mainwindow/PermissionsScreenActions.h"

#include "core/Async.h"
#include "permissions/AppInstallLocationManager.h"

PermissionsScreenActions::PermissionsScreenActions(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

void PermissionsScreenActions::perform(PermissionsScreenModel::Action action)
{
    using Action = PermissionsScreenModel::Action;
    // Every Action enumerator has its own case, and each case returns right after its handler.
    switch (action) {
    case Action::requestMicrophoneAccess:
        requestMicrophoneAccess();
        return;
    case Action::requestInputMonitoringAccess:
        requestInputMonitoringAccess();
        return;
    case Action::moveAppToApplications:
        moveAppToApplications();
        return;
    case Action::openApplicationsFolder:
        openApplicationsFolder();
        return;
    case Action::requestAccessibilityAccess:
        requestAccessibilityAccess();
        return;
    case Action::requestScreenRecordingAccess:
        requestScreenRecordingAccess();
        return;
    case Action::requestScreenContentAccess:
        requestScreenContentAccess();
        return;
    }
}

void PermissionsScreenActions::requestMicrophoneAccess()
{
    requestAccess(&PermissionAccessRequests::requestMicrophoneAccess);
}

void PermissionsScreenActions::requestInputMonitoringAccess()
{
    requestAccess(&PermissionAccessRequests::requestInputMonitoringAccess);
}

void PermissionsScreenActions::requestAccessibilityAccess()
{
    requestAccess(&PermissionAccessRequests::requestAccessibilityAccess);
}

// The member-function pointer picks which request to run on a PermissionAccessRequests that lives
// only for this call. A null permissions pointer makes the press a no-op.
void PermissionsScreenActions::requestAccess(void (PermissionAccessRequests::*step)())
{
    if (m_dependencies.permissions) {
        PermissionAccessRequests requests(*m_dependencies.permissions, m_dependencies.presentPermissionAssistant);
        (requests.*step)();
    }
}

void PermissionsScreenActions::moveAppToApplications()
{
    // The prompt reports its own failures; when the move succeeds this process hands over and ends.
    if (m_dependencies.installLocation) {
        m_dependencies.installLocation->promptToMove();
    }
}

void PermissionsScreenActions::openApplicationsFolder()
{
    if (m_dependencies.installLocation) {
        m_dependencies.installLocation->openApplicationsFolder();
    }
}

void PermissionsScreenActions::requestScreenRecordingAccess()
{
    requestAccess(&PermissionAccessRequests::requestScreenRecordingAccess);
}

void PermissionsScreenActions::requestScreenContentAccess()
{
    // All three callbacks must be set, and no request may already be running. Otherwise the press
    // is dropped.
    if (!m_dependencies.isRequestingScreenContent || !m_dependencies.setRequestingScreenContent
        || !m_dependencies.requestScreenContentPermission || m_dependencies.isRequestingScreenContent()) {
        return;
    }
    // The guard is set before the task is spawned, so a second press that arrives before the
    // coroutine starts is already ignored. Only the request clears the guard here.
    m_dependencies.setRequestingScreenContent(true);
    // The callback is copied into the lambda's capture rather than reached through this, so the
    // task never reads m_dependencies.
    spawn(
        nullptr, [request = m_dependencies.requestScreenContentPermission]() -> QCoro::Task<> { co_await request(); });
}
