#pragma once

#include "platform/SystemPermissions.h"

#include <QStringList>

#include <optional>

class ApplicationLauncher;

// On X11 every client may observe input and read the screen, so Accessibility, Input Monitoring and Screen
// Recording are granted exactly when an X server is reachable. Sound servers have no per-application microphone
// grant. Privacy panes are the desktop's settings application, when one is installed.
class LinuxSystemPermissions final : public SystemPermissions
{
public:
    struct SettingsApplication {
        QString executable; // also its window class
        QStringList privacyArguments; // a fixed argument vector that opens its privacy page, when it has one
        QStringList desktops; // the XDG_CURRENT_DESKTOP names of the desktops it belongs to
    };

    explicit LinuxSystemPermissions(ApplicationLauncher &launcher);

    bool isAccessibilityTrusted() const override;
    bool isInputMonitoringAllowed() const override;
    bool requestInputMonitoring() override;
    bool isScreenCaptureAllowed() const override;
    bool isMicrophoneAuthorized() const override;
    bool openPrivacyPane(PrivacyPane pane) override;

    // Known settings applications, those of the running desktop (XDG_CURRENT_DESKTOP) first.
    static QList<SettingsApplication> settingsApplications();
    // The same for `currentDesktop`, a colon-separated list of desktop names, most specific first.
    static QList<SettingsApplication> settingsApplications(const QString &currentDesktop);
    // The window classes of those settings applications, in the same order.
    static QStringList settingsWindowClasses();
    static QStringList settingsWindowClasses(const QString &currentDesktop);

private:
    bool isX11Reachable() const;

    ApplicationLauncher &m_launcher;
    mutable std::optional<bool> m_x11Reachable;
};
