/*
 * Checks where the running bundle lives and, when asked, offers and performs a move into
 * ~/Applications. promptToMove shows a localized alert through a replaceable runner. On consent,
 * moveToApplications hands the copy to BundleInstaller, writes the desktop entry, gives up the
 * single-instance claim and starts the copy detached. A repeating timer then calls checkHandover
 * until the copy holds the claim, when the quit callback runs, or until the timeout, when this
 * process takes its place back and emits handoverFailed. The user's decline and the accessibility
 * flag live in UserDefaults under the header's keys.
 */
#include "permissions/AppInstallLocationManager.h"

#include "core/BundleInfo.h"
#include "core/Localized.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/ApplicationLauncher.h"
#include "platform/DesktopEntryRegistrar.h"
#include "platform/SingleInstance.h"
#include "platform/SystemPermissions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// canonicalFilePath is empty for a path that does not exist, so the cleaned literal path is used
// instead and comparisons still work on text.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The first button gets the accept role and becomes the default, the rest the reject role. The
// result is the clicked button's position in that order: for ["Move", "Not now"], clicking "Not
// now" gives 1, and a close that clicked none of them gives -1 from indexOf.
int runMessageBox(const AppInstallLocationManager::Alert &alert)
{
    QMessageBox box;
    box.setIcon(alert.isWarning ? QMessageBox::Warning : QMessageBox::Information);
    // When the application has an icon, its 64×64 pixmap replaces the warning or information icon
    // chosen above.
    if (!QApplication::windowIcon().isNull()) {
        box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    }
    box.setWindowTitle(alert.messageText);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
        buttons.append(box.addButton(alert.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace

// Defaults to the real message box and the system locale's UI languages; m_copier starts empty,
// which BundleInstaller turns into its own copyFile.
AppInstallLocationManager::AppInstallLocationManager(ApplicationLauncher &launcher,
    DesktopEntryRegistrar &desktopEntries, SystemPermissions &permissions, SingleInstance &singleInstance,
    Scheduler &scheduler, std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , m_launcher(launcher)
    , m_desktopEntries(desktopEntries)
    , m_permissions(permissions)
    , m_singleInstance(singleInstance)
    , m_scheduler(scheduler)
    , m_quit(std::move(quit))
    , m_runAlert(&runMessageBox)
    , m_preferredLanguages([] { return QLocale::system().uiLanguages(); })
{
}

QString AppInstallLocationManager::applicationsDirectoryPath()
{
    return QDir::homePath() + QStringLiteral("/Applications");
}

QString AppInstallLocationManager::resolvedBundlePath()
{
    return resolved(BundleInfo::main().bundlePath());
}

// promptToMove writes this English text to the log; the final return covers a value outside the
// enum.
QString AppInstallLocationManager::errorDescription(MoveToApplicationsError error)
{
    switch (error) {
    case MoveToApplicationsError::missingApplicationsDirectory:
        return QStringLiteral("Applications folder could not be found.");
    case MoveToApplicationsError::finderCopyFailed:
        return QStringLiteral("Pemo could not be moved into Applications.");
    case MoveToApplicationsError::destinationAppMissing:
        return QStringLiteral("Pemo was copied, but the new app could not be found in Applications.");
    case MoveToApplicationsError::launchFailed:
        return QStringLiteral("Pemo was copied, but the new app could not be started.");
    case MoveToApplicationsError::destinationOccupied:
        return QStringLiteral("Something that is not Pemo is already named Pemo in Applications.");
    }
    return {};
}

bool AppInstallLocationManager::isRunningFromDerivedData() const
{
    return BundleInfo::main().isDevelopmentBuild();
}

// Both paths are canonical, so a bundle reached through a symbolic link that resolves to
// ~/Applications/Pemo counts as installed; when that folder does not exist its canonical path is
// empty and the result is false.
bool AppInstallLocationManager::isInstalledInApplications() const
{
    const QString applications = applicationsDirectoryPath();
    if (!QFileInfo(applications).isDir()) {
        return false;
    }
    const QString expected = QFileInfo(applications + QLatin1Char('/') + bundleName()).canonicalFilePath();
    return !expected.isEmpty() && resolvedBundlePath() == expected;
}

// The removable-media prefixes win over `installed`: "/run/media/usb/Pemo" gives mountedVolume
// even with installed true. translocated is never returned here.
InstallLocationStatus AppInstallLocationManager::installLocationStatus(
    const QString &resolvedBundlePath, bool installed)
{
    if (resolvedBundlePath.startsWith(QLatin1String("/media/"))
        || resolvedBundlePath.startsWith(QLatin1String("/run/media/"))) {
        return InstallLocationStatus::mountedVolume;
    }
    return installed ? InstallLocationStatus::inApplications : InstallLocationStatus::elsewhere;
}

InstallLocationStatus AppInstallLocationManager::installLocationStatus() const
{
    return installLocationStatus(resolvedBundlePath(), isInstalledInApplications());
}

// True only for an installed bundle whose accessibility trust is still missing after the stored
// flag says the settings were opened before.
bool AppInstallLocationManager::needsAccessibilityPermissionRecovery() const
{
    if (installLocationStatus() != InstallLocationStatus::inApplications || m_permissions.isAccessibilityTrusted()) {
        return false;
    }
    return UserDefaults::standard().boolean(openedAccessibilitySettingsKey);
}

bool AppInstallLocationManager::shouldOfferMoveAtLaunch() const
{
    return !isRunningFromDerivedData() && !isInstalledInApplications()
        && !UserDefaults::standard().boolean(declinedMoveKey);
}

AssistantLanguageOption AppInstallLocationManager::systemLanguage() const
{
    const QStringList languages = m_preferredLanguages();
    // Only the first preferred language counts, matched by lowercase prefix: ["es-MX", "en"] gives
    // Spanish, ["en-US", "es"] gives English, and an empty list gives English.
    return !languages.isEmpty() && languages.first().toLower().startsWith(QLatin1String("es"))
        ? AssistantLanguageOption::latinAmericanSpanish
        : AssistantLanguageOption::english;
}

AppInstallLocationManager::Alert AppInstallLocationManager::moveAlert() const
{
    const AssistantLanguageOption language = systemLanguage();
    // Fields in Alert order: title, body, informational, then the buttons; button 0 is the move,
    // which promptToMove treats as consent.
    return {
        LocalizedText { QStringLiteral("Move Pemo to Applications"), QStringLiteral("Mueve Pemo a Applications") }.in(
            language),
        LocalizedText {
            QStringLiteral("Pemo works best from Applications. Move it now to avoid permission and update issues."),
            QStringLiteral("Pemo funciona mejor cuando vive en Applications. Muévelo ahora para evitar problemas "
                           "con permisos y actualizaciones.") }
            .in(language),
        false,
        { LocalizedText { QStringLiteral("Move to Applications"), QStringLiteral("Mover a Applications") }.in(language),
            LocalizedText { QStringLiteral("Not now"), QStringLiteral("Ahora no") }.in(language) }
    };
}

AppInstallLocationManager::Alert AppInstallLocationManager::failureAlert(MoveToApplicationsError error) const
{
    const AssistantLanguageOption language = systemLanguage();
    // The user's own folder in the way is worth naming: moving by hand would meet it too.
    const LocalizedText informative = error == MoveToApplicationsError::destinationOccupied
        ? LocalizedText { QStringLiteral(
                              "Applications already has a folder named Pemo that isn't this app; it was left "
                              "as it is. Rename or move it, then try again."),
              QStringLiteral("Ya hay en Applications una carpeta Pemo que no es esta app; se dejó como estaba. "
                             "Cámbiale el nombre o muévela y vuelve a intentarlo.") }
        : LocalizedText { QStringLiteral("Open it from Applications after moving it manually."),
              QStringLiteral("Ábrelo desde Applications después de moverlo manualmente.") };
    // A warning whose button 0 makes promptToMove open Applications and the bundle's folder; "OK"
    // only closes it.
    return { LocalizedText { QStringLiteral("Pemo couldn't be moved"), QStringLiteral("No se pudo mover Pemo") }.in(
                 language),
        informative.in(language), true,
        { LocalizedText { QStringLiteral("Show Applications"), QStringLiteral("Mostrar Applications") }.in(language),
            QStringLiteral("OK") } };
}

int AppInstallLocationManager::runAlert(const Alert &alert)
{
    // With no runner set, every alert counts as ended without a button, so promptToMove returns
    // false and stores nothing.
    return m_runAlert ? m_runAlert(alert) : -1;
}

bool AppInstallLocationManager::promptToMove()
{
    // The alert runs a nested event loop: this object may be gone when it returns.
    QPointer<AppInstallLocationManager> self(this);
    const int answer = runAlert(moveAlert());
    if (!self) {
        return false;
    }
    if (answer < 0) {
        // Not an answer: the dialog was closed by the process ending (SIGTERM, SIGINT).
        return false;
    }
    // Any other index, here "Not now" at 1, stores the decline that makes shouldOfferMoveAtLaunch
    // false from then on.
    if (answer != 0) {
        UserDefaults::standard().setBoolean(declinedMoveKey, true);
        return false;
    }
    // No error means the copy is installed and started and the handover timer runs, so true tells
    // the caller this process will quit.
    const auto error = moveToApplications();
    if (!error) {
        return true;
    }
    Log::warning(QStringLiteral("📦 AppInstallLocationManager: %1").arg(errorDescription(*error)));
    const int failureAnswer = runAlert(failureAlert(*error));
    // The failure alert runs its own nested loop, so self is checked again before members are
    // used; a failed move stores no decline.
    if (self && failureAnswer == 0) {
        openApplicationsFolder();
        revealAppInFinder();
    }
    return false;
}

std::optional<AppInstallLocationManager::MoveToApplicationsError> AppInstallLocationManager::moveToApplications()
{
    const QString applications = applicationsDirectoryPath();
    // mkpath also succeeds when the folder already exists; the isDir check confirms a folder is
    // really there.
    if (!QDir().mkpath(applications) || !QFileInfo(applications).isDir()) {
        return MoveToApplicationsError::missingApplicationsDirectory;
    }
    const QString destination = applications + QLatin1Char('/') + bundleName();
    // A refused or failed copy returns here, before the decline, the desktop entry or the
    // single-instance claim are touched.
    if (const auto error = copyToApplications(applications)) {
        return error;
    }
    if (!QFileInfo::exists(destination + QStringLiteral("/bin/pemo"))) {
        return MoveToApplicationsError::destinationAppMissing;
    }
    // Clearing the decline lets a later launch from outside Applications offer the move again.
    UserDefaults::standard().remove(declinedMoveKey);
    // A desktop entry that cannot be written is logged but does not stop the move.
    if (!m_desktopEntries.registerApplication(destination)) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: the desktop entry could not be written"));
    }
    // The copy must find nobody answering, or it would hand its launch to this process and end.
    m_singleInstance.release();
    // Staying alive when the copy cannot start keeps the user with a running companion and the alert.
    if (!m_launcher.startDetached(destination + QStringLiteral("/bin/pemo"), {})) {
        // The claim's result is not checked; taking it back lets this process go on answering
        // launches.
        m_singleInstance.claim({});
        return MoveToApplicationsError::launchFailed;
    }
    Log::info(QStringLiteral("📦 AppInstallLocationManager: moved to Applications; quitting once the copy runs"));
    // The start time anchors checkHandover's delay and timeout. The timer fires every 100 ms, and
    // isHandingOver reports it as active until checkHandover resets it.
    m_handoverStart = m_scheduler.monotonicNow();
    m_handoverTimer = ScheduledTimer(
        m_scheduler, m_scheduler.scheduleRepeating(handoverPollInterval, this, [this] { checkHandover(); }));
    return std::nullopt;
}

void AppInstallLocationManager::checkHandover()
{
    // Elapsed time picks the case: under 300 ms nothing happens; from 300 ms the process quits
    // once another holds the claim; from 30 s polling stops and this process tries to claim. For a
    // copy that claims at 1.2 s, the poll around 1.3 s quits.
    const Scheduler::Duration elapsed = m_scheduler.monotonicNow() - m_handoverStart;
    if (elapsed < quitDelay) {
        return;
    }
    if (m_singleInstance.isClaimedElsewhere()) {
        m_handoverTimer.reset();
        if (m_quit) {
            m_quit();
        }
        return;
    }
    if (elapsed < handoverTimeout) {
        return;
    }
    m_handoverTimer.reset();
    // Quitting now could leave no Pemo at all. The copy may still come up: taking the place back then hands
    // it a reopen instead.
    if (m_singleInstance.claim({}) == SingleInstance::Claim::forwarded) {
        // forwarded means the claim went to a copy that is already running and now has the reopen,
        // so quitting still leaves one Pemo.
        if (m_quit) {
            m_quit();
        }
        return;
    }
    // Otherwise this process holds the claim again with polling stopped; the signal lets its owner
    // carry on.
    Log::warning(QStringLiteral("📦 AppInstallLocationManager: the moved copy did not start; this copy keeps running"));
    Q_EMIT handoverFailed();
}

std::optional<AppInstallLocationManager::MoveToApplicationsError> AppInstallLocationManager::copyToApplications(
    const QString &destinationFolder)
{
    const BundleInstaller installer(m_copier);
    // Result::failed, and any value outside the three cases, maps to finderCopyFailed.
    switch (installer.install(resolvedBundlePath(), destinationFolder, bundleName())) {
    case BundleInstaller::Result::installed:
        return std::nullopt;
    case BundleInstaller::Result::destinationOccupied:
        return MoveToApplicationsError::destinationOccupied;
    case BundleInstaller::Result::failed:
        break;
    }
    return MoveToApplicationsError::finderCopyFailed;
}

void AppInstallLocationManager::openApplicationsFolder()
{
    const QString applications = applicationsDirectoryPath();
    if (QFileInfo(applications).isDir()) {
        m_launcher.openFolder(applications);
    }
}

void AppInstallLocationManager::revealAppInFinder()
{
    // File managers have no common way to select an item; the folder that holds the bundle is the nearest.
    m_launcher.openFolder(QFileInfo(resolvedBundlePath()).absolutePath());
}
