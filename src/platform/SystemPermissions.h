#pragma once

#include <QObject>

// The privacy grants the companion depends on, as the desktop reports them.
enum class PrivacyPane { accessibility, inputMonitoring, screenRecording, microphone };

class SystemPermissions
{
public:
    virtual ~SystemPermissions() = default;

    // Whether this process may observe and drive other applications' windows.
    virtual bool isAccessibilityTrusted() const = 0;
    // Whether global key events reach this process.
    virtual bool isInputMonitoringAllowed() const = 0;
    // Asks the system for input monitoring; returns the state afterwards.
    virtual bool requestInputMonitoring() = 0;
    virtual bool isScreenCaptureAllowed() const = 0;
    virtual bool isMicrophoneAuthorized() const = 0;
    // Opens the desktop's settings where `pane` is granted. False when no settings application could be started.
    virtual bool openPrivacyPane(PrivacyPane pane) = 0;
};
