/*
 * Answers the system permission queries on Linux and opens the desktop's settings application in
 * place of a privacy pane. Accessibility, input monitoring and screen capture all come down to
 * whether an X server is reachable, which is worked out once per object and cached. The microphone
 * is always reported as authorized, and requesting input monitoring only reports the current
 * state. The static helpers order a fixed table of settings applications by XDG_CURRENT_DESKTOP,
 * and openPrivacyPane tries them in that order through the injected launcher until one starts.
 */
#include "platform/linux/LinuxSystemPermissions.h"

#include "core/Log.h"
#include "platform/ApplicationLauncher.h"
#include "platform/linux/XcbConnection.h"

#include <QGuiApplication>

#include <algorithm>

LinuxSystemPermissions::LinuxSystemPermissions(ApplicationLauncher &launcher)
    : m_launcher(launcher)
{
}

QList<LinuxSystemPermissions::SettingsApplication> LinuxSystemPermissions::settingsApplications()
{
    return settingsApplications(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QList<LinuxSystemPermissions::SettingsApplication> LinuxSystemPermissions::settingsApplications(
    const QString &currentDesktop)
{
    // Each entry holds the executable, the arguments that open its privacy page (empty when it has
    // none) and the desktop names it belongs to; the table order is the fallback order.
    static const QList<SettingsApplication> known {
        { QStringLiteral("gnome-control-center"), { QStringLiteral("privacy") },
            { QStringLiteral("GNOME"), QStringLiteral("Unity"), QStringLiteral("ubuntu") } },
        { QStringLiteral("cinnamon-settings"), { QStringLiteral("privacy") },
            { QStringLiteral("X-Cinnamon"), QStringLiteral("Cinnamon") } },
        { QStringLiteral("systemsettings"), {}, { QStringLiteral("KDE") } },
        { QStringLiteral("xfce4-settings-manager"), {}, { QStringLiteral("XFCE") } },
        { QStringLiteral("mate-control-center"), {}, { QStringLiteral("MATE") } },
        { QStringLiteral("lxqt-config"), {}, { QStringLiteral("LXQt") } },
    };
    // Several desktops may have their settings installed; the running one's is the one the user knows.
    QList<SettingsApplication> ordered;
    // Tokens are taken in order, so the most specific desktop's application comes first: for
    // "ubuntu:GNOME" the first token picks gnome-control-center, and the second finds it already
    // taken.
    for (const QString &desktop : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (const SettingsApplication &application : known) {
            const bool belongs = application.desktops.contains(desktop.trimmed(), Qt::CaseInsensitive);
            const bool taken = std::any_of(ordered.cbegin(), ordered.cend(),
                [&](const SettingsApplication &other) { return other.executable == application.executable; });
            if (belongs && !taken) {
                ordered.append(application);
            }
        }
    }
    // The remaining table entries follow in table order, so the result holds all six applications
    // once each; with an empty or unknown desktop it is the table unchanged.
    for (const SettingsApplication &application : known) {
        if (std::none_of(ordered.cbegin(), ordered.cend(),
                [&](const SettingsApplication &other) { return other.executable == application.executable; })) {
            ordered.append(application);
        }
    }
    return ordered;
}

QStringList LinuxSystemPermissions::settingsWindowClasses()
{
    return settingsWindowClasses(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QStringList LinuxSystemPermissions::settingsWindowClasses(const QString &currentDesktop)
{
    // The settings applications' windows carry their program's name as class.
    QStringList classes;
    for (const SettingsApplication &application : settingsApplications(currentDesktop)) {
        classes.append(application.executable);
    }
    return classes;
}

bool LinuxSystemPermissions::isX11Reachable() const
{
    // The answer is decided on the first call and kept for the object's lifetime, so later changes
    // to the display are not seen.
    if (!m_x11Reachable) {
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            m_x11Reachable = true;
        } else {
            m_x11Reachable = !XcbConnection().hasError();
        }
    }
    return *m_x11Reachable;
}

bool LinuxSystemPermissions::isAccessibilityTrusted() const
{
    return isX11Reachable();
}

bool LinuxSystemPermissions::isInputMonitoringAllowed() const
{
    return isX11Reachable();
}

bool LinuxSystemPermissions::requestInputMonitoring()
{
    // There is nothing to ask for on X11: the answer is the state.
    return isInputMonitoringAllowed();
}

bool LinuxSystemPermissions::isScreenCaptureAllowed() const
{
    return isX11Reachable();
}

bool LinuxSystemPermissions::isMicrophoneAuthorized() const
{
    return true;
}

bool LinuxSystemPermissions::openPrivacyPane(PrivacyPane)
{
    // No desktop has per-application panes for these grants; its privacy page is the nearest place.
    for (const SettingsApplication &application : settingsApplications()) {
        // An empty result means the program is not installed, so the next application in desktop
        // order is tried.
        const QString program = m_launcher.findExecutable(application.executable);
        if (program.isEmpty()) {
            continue;
        }
        // A failed start also falls through to the next candidate; the failure is logged and false
        // returned only when none starts.
        if (m_launcher.startDetached(program, application.privacyArguments)) {
            return true;
        }
    }
    Log::info(QStringLiteral("🔐 LinuxSystemPermissions: no settings application is installed"));
    return false;
}
