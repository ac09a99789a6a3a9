#pragma once

#include "permissions/BundleInstaller.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ApplicationLauncher;
class DesktopEntryRegistrar;
class Scheduler;
class SystemPermissions;

// Where the running bundle lives, as the permission checks see it. Values are compared as numbers by callers.
enum class InstallLocationStatus : quint8 {
    inApplications = 0,
    mountedVolume = 1, // removable media (/media/, /run/media/)
    translocated = 2, // kept for the numbering; nothing on Linux relocates a bundle behind the user's back
    elsewhere = 3,
};

// Decides whether the bundle is installed in ~/Applications, offers to move it there and performs the move:
// an atomic copy, the desktop entry, the start of the new copy and the quit of this one. Holds no state
// between calls; nothing happens until one of its operations is called.
class AppInstallLocationManager : public QObject
{
    Q_OBJECT

public:
    enum class MoveToApplicationsError {
        missingApplicationsDirectory,
        finderCopyFailed,
        destinationAppMissing,
        launchFailed,
    };

    // A modal alert: title, body, warning or informational, buttons in order. The runner returns the index of
    // the button chosen, or -1 when the alert ended otherwise.
    struct Alert {
        QString messageText;
        QString informativeText;
        bool isWarning = false;
        QStringList buttons;
    };
    using AlertRunner = std::function<int(const Alert &)>;
    using PreferredLanguages = std::function<QStringList()>;

    static inline const QString declinedMoveKey = QStringLiteral("com.tandrel.hasDeclinedMoveToApplicationsPrompt");
    static inline const QString openedAccessibilitySettingsKey
        = QStringLiteral("com.tandrel.hasPreviouslyOpenedAccessibilitySettings");
    static constexpr std::chrono::milliseconds quitDelay { 300 };

    // `quit` ends the process through its normal shutdown path; it is called 0.3 s after a successful move.
    AppInstallLocationManager(ApplicationLauncher &launcher, DesktopEntryRegistrar &desktopEntries,
        SystemPermissions &permissions, Scheduler &scheduler, std::function<void()> quit, QObject *parent = nullptr);

    // Tests replace the modal dialog, the system's language list and the file copy.
    void setAlertRunner(AlertRunner runner) { m_runAlert = std::move(runner); }
    void setPreferredLanguages(PreferredLanguages languages) { m_preferredLanguages = std::move(languages); }
    void setFileCopier(BundleInstaller::FileCopier copier) { m_copier = std::move(copier); }

    bool isRunningFromDerivedData() const;
    bool isInstalledInApplications() const;
    InstallLocationStatus installLocationStatus() const;
    bool needsAccessibilityPermissionRecovery() const;

    // The launch check: not a development build, not installed, and the user never declined.
    bool shouldOfferMoveAtLaunch() const;

    // Runs the modal move dialog; true only when the copy is installed and started and this process will quit.
    bool promptToMove();
    std::optional<MoveToApplicationsError> moveToApplications();
    std::optional<MoveToApplicationsError> copyToApplications(const QString &destinationFolder);

    void openApplicationsFolder();
    void revealAppInFinder();
    bool isSpanishSystemLanguage() const;

    static QString errorDescription(MoveToApplicationsError error);
    // ~/Applications.
    static QString applicationsDirectoryPath();
    static QString bundleName() { return QStringLiteral("Pemo"); }
    // The running bundle with symbolic links resolved.
    static QString resolvedBundlePath();
    static InstallLocationStatus installLocationStatus(const QString &resolvedBundlePath, bool installed);

private:
    Alert moveAlert() const;
    Alert failureAlert() const;
    int runAlert(const Alert &alert);

    ApplicationLauncher &m_launcher;
    DesktopEntryRegistrar &m_desktopEntries;
    SystemPermissions &m_permissions;
    Scheduler &m_scheduler;
    std::function<void()> m_quit;
    AlertRunner m_runAlert;
    PreferredLanguages m_preferredLanguages;
    BundleInstaller::FileCopier m_copier;
};
