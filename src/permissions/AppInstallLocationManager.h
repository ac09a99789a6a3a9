#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Scheduler.h"
#include "permissions/BundleInstaller.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ApplicationLauncher;
class DesktopEntryRegistrar;
class SingleInstance;
class SystemPermissions;

// Where the running bundle lives, as the permission checks see it. Values are compared as numbers by callers.
enum class InstallLocationStatus : quint8 {
    inApplications = 0,
    mountedVolume = 1, // removable media (/media/, /run/media/)
    translocated = 2, // kept for the numbering; nothing on Linux relocates a bundle behind the user's back
    elsewhere = 3,
};

// Decides whether the bundle is installed in ~/Applications, offers to move it there and performs the move:
// an atomic copy, the desktop entry, the start of the new copy and the quit of this one once the copy has
// become the running instance. Nothing happens until one of its operations is called.
class AppInstallLocationManager : public QObject
{
    Q_OBJECT

public:
    enum class MoveToApplicationsError {
        missingApplicationsDirectory,
        finderCopyFailed,
        destinationAppMissing,
        launchFailed,
        // Something other than Pemo is at ~/Applications/Pemo; it was kept.
        destinationOccupied,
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
    // How often, and how long, this copy looks for the moved one to become the running instance.
    static constexpr std::chrono::milliseconds handoverPollInterval { 100 };
    static constexpr std::chrono::milliseconds handoverTimeout { 30000 };

    // `quit` ends the process through its normal shutdown path; after a successful move it is called once the
    // moved copy has taken over `singleInstance`, and no sooner than 0.3 s after the copy was started.
    AppInstallLocationManager(ApplicationLauncher &launcher, DesktopEntryRegistrar &desktopEntries,
        SystemPermissions &permissions, SingleInstance &singleInstance, Scheduler &scheduler,
        std::function<void()> quit, QObject *parent = nullptr);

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
    // The dialog ended without a button (the process is being terminated) stores no answer and gives false.
    bool promptToMove();
    std::optional<MoveToApplicationsError> moveToApplications();
    std::optional<MoveToApplicationsError> copyToApplications(const QString &destinationFolder);

    void openApplicationsFolder();
    void revealAppInFinder();
    // Spanish when the desktop's first preferred language is any Spanish, English otherwise.
    AssistantLanguageOption systemLanguage() const;

    static QString errorDescription(MoveToApplicationsError error);
    // ~/Applications.
    static QString applicationsDirectoryPath();
    static QString bundleName() { return QStringLiteral("Pemo"); }
    // The running bundle with symbolic links resolved.
    static QString resolvedBundlePath();
    static InstallLocationStatus installLocationStatus(const QString &resolvedBundlePath, bool installed);

    bool isHandingOver() const { return m_handoverTimer.isActive(); }

Q_SIGNALS:
    // The moved copy was started but never became the running instance: this process took its place back and
    // keeps running.
    void handoverFailed();

private:
    Alert moveAlert() const;
    Alert failureAlert(MoveToApplicationsError error) const;
    int runAlert(const Alert &alert);
    void checkHandover();

    ApplicationLauncher &m_launcher;
    DesktopEntryRegistrar &m_desktopEntries;
    SystemPermissions &m_permissions;
    SingleInstance &m_singleInstance;
    Scheduler &m_scheduler;
    std::function<void()> m_quit;
    ScheduledTimer m_handoverTimer;
    Scheduler::Duration m_handoverStart { 0 };
    AlertRunner m_runAlert;
    PreferredLanguages m_preferredLanguages;
    BundleInstaller::FileCopier m_copier;
};
