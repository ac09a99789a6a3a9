/*
 * Maps an updater Status to localized texts and to one of three actions: open the download page,
 * start a check, or nothing. updateAction holds the choice of action. The status message, the
 * enabled test and runUpdateAction all derive from it, so the texts and behaviour stay consistent.
 * runUpdateAction and isUpdateActionEnabled ask AppUpdaterManager for the status themselves, and
 * only runUpdateAction acts; the other functions compute from their arguments or from bundle info.
 */
#include "mainwindow/UpdatePresentation.h"

#include "core/BundleInfo.h"

namespace UpdatePresentation {

using Kind = Status::Kind;

// Most kinds get a fixed sentence in the chosen language. A failed status returns the status's own
// error description, which is not localized here.
QString updateStatusMessage(const Status &status, AssistantLanguageOption language)
{
    switch (status.kind()) {
    case Kind::idle:
        return LocalizedText {
            QStringLiteral("Pemo checks for new versions in the background. You can also trigger a manual check here."),
            QStringLiteral(
                "Pemo revisa nuevas versiones en segundo plano. También puedes buscar una manualmente aquí.")
        }
            .in(language);
    case Kind::checking:
        return LocalizedText { QStringLiteral("I’m checking whether a newer version of Pemo is available."),
            QStringLiteral("Estoy comprobando si hay una versión nueva de Pemo.") }
            .in(language);
    case Kind::updateAvailable: {
        const QString english
            = QStringLiteral("Version ") + status.displayVersionString() + QStringLiteral(" is available.");
        const QString spanish
            = QStringLiteral("La versión ") + status.displayVersionString() + QStringLiteral(" está disponible.");
        // The download-page sentence is added only when the action is openDownloadPage, meaning
        // the status carries a non-empty download page.
        if (updateAction(status) != UpdateAction::openDownloadPage) {
            return LocalizedText { english, spanish }.in(language);
        }
        return LocalizedText { english + QStringLiteral(" Open the download page to get it."),
            spanish + QStringLiteral(" Abre la página de descarga para obtenerla.") }
            .in(language);
    }
    case Kind::noUpdateAvailable:
        return LocalizedText { QStringLiteral("You already have the latest version of Pemo."),
            QStringLiteral("Ya tienes la versión más reciente de Pemo.") }
            .in(language);
    case Kind::failed:
        return status.errorDescription();
    }
    // This is reached only for a kind outside the enumerators, and it gives an empty string.
    return {};
}

QString updateCheckLinkTitle(const Status &status, AssistantLanguageOption language)
{
    switch (status.kind()) {
    case Kind::idle:
    // updateAvailable shares the idle title. In the footer the link is hidden in that state
    // anyway, because the banner replaces the version line.
    case Kind::updateAvailable:
        return LocalizedText { QStringLiteral("Check for updates"), QStringLiteral("Buscar actualización") }.in(
            language);
    case Kind::checking:
        return LocalizedText { QStringLiteral("Checking..."), QStringLiteral("Buscando...") }.in(language);
    case Kind::noUpdateAvailable:
        return LocalizedText { QStringLiteral("You're up to date"), QStringLiteral("Ya estás al día") }.in(language);
    case Kind::failed:
        // The footer has no room for the error itself; it says what failed and offers the retry.
        return LocalizedText { QStringLiteral("Update check failed · Retry"),
            QStringLiteral("No se pudo buscar actualizaciones · Reintentar") }
            .in(language);
    }
    return {};
}

// This differs from the link title: an available update gets the download title, and a failure
// simply offers a new check.
QString updateRowButtonTitle(const Status &status, AssistantLanguageOption language)
{
    switch (status.kind()) {
    case Kind::updateAvailable:
        return downloadButtonTitle.in(language);
    case Kind::checking:
        return LocalizedText { QStringLiteral("Checking..."), QStringLiteral("Buscando...") }.in(language);
    case Kind::idle:
    case Kind::noUpdateAvailable:
    case Kind::failed:
        return LocalizedText { QStringLiteral("Check for updates"), QStringLiteral("Buscar actualización") }.in(
            language);
    }
    return {};
}

QString updateAvailableBannerText(const Status &status, AssistantLanguageOption language)
{
    // For example, a display version of 2.1 gives "Version 2.1 available", or "Versión 2.1
    // disponible" in Spanish.
    return LocalizedText { QStringLiteral("Version ") + status.displayVersionString() + QStringLiteral(" available"),
        QStringLiteral("Versión ") + status.displayVersionString() + QStringLiteral(" disponible") }
        .in(language);
}

UpdateAction updateAction(const Status &status)
{
    // Every status other than updateAvailable, including checking and failed, maps to
    // checkForUpdates. isUpdateActionEnabled decides whether that action may run right now.
    if (status.kind() != Kind::updateAvailable) {
        return UpdateAction::checkForUpdates;
    }
    // An available update whose download page URL is empty has no action at all.
    return status.downloadPage().isEmpty() ? UpdateAction::none : UpdateAction::openDownloadPage;
}

void runUpdateAction(AppUpdaterManager &updater, const std::function<void(const QUrl &)> &openURL)
{
    // The status is read at call time, so a click acts on the current status even if the widget
    // showed an older one.
    const Status status = updater.updateCheckStatus();
    switch (updateAction(status)) {
    case UpdateAction::openDownloadPage:
        // With an empty openURL, an available download page is silently not opened.
        if (openURL) {
            openURL(status.downloadPage());
        }
        return;
    case UpdateAction::checkForUpdates:
        updater.checkForUpdates();
        return;
    case UpdateAction::none:
        return;
    }
}

bool isUpdateActionEnabled(const AppUpdaterManager &updater)
{
    switch (updateAction(updater.updateCheckStatus())) {
    case UpdateAction::openDownloadPage:
        return true;
    case UpdateAction::checkForUpdates:
        // A check action is enabled only while the updater allows checks. For example, while a
        // check is in progress, the action is checkForUpdates and its enabled state depends on
        // canCheckForUpdates.
        return updater.canCheckForUpdates();
    case UpdateAction::none:
        return false;
    }
    return false;
}

bool showsUpdateAvailableBanner(const Status &status)
{
    return status.kind() == Kind::updateAvailable;
}

bool isFailure(const Status &status)
{
    return status.kind() == Kind::failed;
}

bool isChecking(const Status &status)
{
    return status.kind() == Kind::checking;
}

QString appVersionLabel()
{
    const QVariant version
        = BundleInfo::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"));
    // A missing key or a non-string value gives the dash placeholder instead of a version.
    if (version.typeId() != QMetaType::QString) {
        return QStringLiteral("—");
    }
    // For example, a short version string of 1.4 gives "v1.4".
    return QStringLiteral("v") + version.toString();
}

QString versionLineText()
{
    // The application name is prefixed to appVersionLabel, so the fallback case still reads as the
    // name followed by the dash.
    return QStringLiteral("Pemo ") + appVersionLabel();
}

} // namespace UpdatePresentation
