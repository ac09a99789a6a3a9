#pragma once

#include "permissions/PemoPermissionAssistantPanel.h"

#include <functional>

class SystemPermissions;

// What an "Enable" button of a privacy grant does, the same from the tray panel and from the main window. The
// desktop is asked for input monitoring once per run, whichever of the two places is pressed first; every later
// press, and every press for Accessibility or screen recording while the grant is missing, opens the desktop's
// settings with the guidance panel. The microphone has no grant of its own on Linux sound servers, so its button
// opens the settings where input devices are chosen. Main thread only.
class PermissionAccessRequests
{
public:
    using PresentAssistant = std::function<void(PemoPermissionAssistantPanel)>;

    // Whether this run has already made the system's input-monitoring request. False at launch, never stored.
    static inline bool hasRequestedInputMonitoringAccess = false;

    PermissionAccessRequests(SystemPermissions &permissions, PresentAssistant presentAssistant);

    void requestMicrophoneAccess();
    void requestInputMonitoringAccess();
    // Nothing while Accessibility is granted; otherwise remembers that its settings were opened (which tells a stale
    // grant apart later) and opens them with guidance.
    void requestAccessibilityAccess();
    // While screen recording is granted, remembers that it was confirmed; otherwise opens its settings with guidance.
    void requestScreenRecordingAccess();

private:
    SystemPermissions &m_permissions;
    PresentAssistant m_presentAssistant;
};
