/*
 * Decides what each privacy grant's enable button does. A permission that is already granted
 * returns early. Input monitoring gets one system request per run. Other cases go to the assistant
 * callback, which shows a guidance panel. The microphone only opens its settings pane.
 */
#include "permissions/PermissionAccessRequests.h"

#include "core/UserDefaults.h"
#include "permissions/AppInstallLocationManager.h"
#include "permissions/PemoPermissionAssistant.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "platform/SystemPermissions.h"

PermissionAccessRequests::PermissionAccessRequests(SystemPermissions &permissions, PresentAssistant presentAssistant)
    : m_permissions(permissions)
    , m_presentAssistant(std::move(presentAssistant))
{
}

void PermissionAccessRequests::requestMicrophoneAccess()
{
    m_permissions.openPrivacyPane(PrivacyPane::microphone);
}

void PermissionAccessRequests::requestInputMonitoringAccess()
{
    if (m_permissions.isInputMonitoringAllowed()) {
        return;
    }
    // The flag is static, so it is shared by every instance. The first press from any place makes
    // the system request, and later presses go to the guidance panel.
    if (!hasRequestedInputMonitoringAccess) {
        hasRequestedInputMonitoringAccess = true;
        m_permissions.requestInputMonitoring();
        return;
    }
    // Without a presenter callback, a later press does nothing.
    if (m_presentAssistant) {
        m_presentAssistant(PemoPermissionAssistantPanel::inputMonitoring);
    }
}

void PermissionAccessRequests::requestAccessibilityAccess()
{
    if (m_permissions.isAccessibilityTrusted()) {
        return;
    }
    // The flag is stored even when no presenter is set.
    UserDefaults::standard().setBoolean(AppInstallLocationManager::openedAccessibilitySettingsKey, true);
    if (m_presentAssistant) {
        m_presentAssistant(PemoPermissionAssistantPanel::accessibility);
    }
}

void PermissionAccessRequests::requestScreenRecordingAccess()
{
    if (m_permissions.isScreenCaptureAllowed()) {
        // The confirmation is recorded only when access is already granted, and no panel is shown.
        UserDefaults::standard().setBoolean(PemoPermissionAssistant::confirmedScreenRecordingKey, true);
        return;
    }
    if (m_presentAssistant) {
        m_presentAssistant(PemoPermissionAssistantPanel::screenRecording);
    }
}
