#include "permissions/AppInstallLocationManager.h"

#include "core/BundleInfo.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/ApplicationLauncher.h"
#include "platform/DesktopEntryRegistrar.h"
#include "platform/SystemPermissions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

int runMessageBox(const AppInstallLocationManager::Alert &alert)
{
    QMessageBox box;
    box.setIcon(alert.isWarning ? QMessageBox::Warning : QMessageBox::Information);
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

AppInstallLocationManager::AppInstallLocationManager(ApplicationLauncher &launcher,
    DesktopEntryRegistrar &desktopEntries, SystemPermissions &permissions, Scheduler &scheduler,
    std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , m_launcher(launcher)
    , m_desktopEntries(desktopEntries)
    , m_permissions(permissions)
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
    }
    return {};
}

bool AppInstallLocationManager::isRunningFromDerivedData() const
{
    return BundleInfo::main().isDevelopmentBuild();
}

bool AppInstallLocationManager::isInstalledInApplications() const
{
    const QString applications = applicationsDirectoryPath();
    if (!QFileInfo(applications).isDir()) {
        return false;
    }
    const QString expected = QFileInfo(applications + QLatin1Char('/') + bundleName()).canonicalFilePath();
    return !expected.isEmpty() && resolvedBundlePath() == expected;
}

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

bool AppInstallLocationManager::isSpanishSystemLanguage() const
{
    const QStringList languages = m_preferredLanguages();
    return !languages.isEmpty() && languages.first().toLower().startsWith(QLatin1String("es"));
}

AppInstallLocationManager::Alert AppInstallLocationManager::moveAlert() const
{
    if (isSpanishSystemLanguage()) {
        return { QStringLiteral("Mueve Pemo a Applications"),
            QStringLiteral("Pemo funciona mejor cuando vive en Applications. Muévelo ahora para evitar problemas "
                           "con permisos y actualizaciones."),
            false, { QStringLiteral("Mover a Applications"), QStringLiteral("Ahora no") } };
    }
    return { QStringLiteral("Move Pemo to Applications"),
        QStringLiteral("Pemo works best from Applications. Move it now to avoid permission and update issues."), false,
        { QStringLiteral("Move to Applications"), QStringLiteral("Not now") } };
}

AppInstallLocationManager::Alert AppInstallLocationManager::failureAlert() const
{
    if (isSpanishSystemLanguage()) {
        return { QStringLiteral("No se pudo mover Pemo"),
            QStringLiteral("Ábrelo desde Applications después de moverlo manualmente."), true,
            { QStringLiteral("Mostrar Applications"), QStringLiteral("OK") } };
    }
    return { QStringLiteral("Pemo couldn't be moved"),
        QStringLiteral("Open it from Applications after moving it manually."), true,
        { QStringLiteral("Show Applications"), QStringLiteral("OK") } };
}

int AppInstallLocationManager::runAlert(const Alert &alert)
{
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
    if (answer != 0) {
        UserDefaults::standard().setBoolean(declinedMoveKey, true);
        return false;
    }
    const auto error = moveToApplications();
    if (!error) {
        return true;
    }
    Log::warning(QStringLiteral("📦 AppInstallLocationManager: %1").arg(errorDescription(*error)));
    const int failureAnswer = runAlert(failureAlert());
    if (self && failureAnswer == 0) {
        openApplicationsFolder();
        revealAppInFinder();
    }
    return false;
}

std::optional<AppInstallLocationManager::MoveToApplicationsError> AppInstallLocationManager::moveToApplications()
{
    const QString applications = applicationsDirectoryPath();
    if (!QDir().mkpath(applications) || !QFileInfo(applications).isDir()) {
        return MoveToApplicationsError::missingApplicationsDirectory;
    }
    const QString destination = applications + QLatin1Char('/') + bundleName();
    if (const auto error = copyToApplications(applications)) {
        return error;
    }
    if (!QFileInfo::exists(destination + QStringLiteral("/bin/pemo"))) {
        return MoveToApplicationsError::destinationAppMissing;
    }
    UserDefaults::standard().remove(declinedMoveKey);
    if (!m_desktopEntries.registerApplication(destination)) {
        Log::warning(QStringLiteral("📦 AppInstallLocationManager: the desktop entry could not be written"));
    }
    // Staying alive when the copy cannot start keeps the user with a running companion and the alert.
    if (!m_launcher.startDetached(destination + QStringLiteral("/bin/pemo"), {})) {
        return MoveToApplicationsError::launchFailed;
    }
    Log::info(QStringLiteral("📦 AppInstallLocationManager: moved to Applications; quitting this copy"));
    m_scheduler.schedule(quitDelay, nullptr, [quit = m_quit] {
        if (quit) {
            quit();
        }
    });
    return std::nullopt;
}

std::optional<AppInstallLocationManager::MoveToApplicationsError> AppInstallLocationManager::copyToApplications(
    const QString &destinationFolder)
{
    const BundleInstaller installer(m_copier);
    if (!installer.install(resolvedBundlePath(), destinationFolder, bundleName())) {
        return MoveToApplicationsError::finderCopyFailed;
    }
    return std::nullopt;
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
