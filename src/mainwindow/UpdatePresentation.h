#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "services/AppUpdaterManager.h"

#include <QString>
#include <QUrl>

#include <functional>

// What the main window says about the software updater: the home footer's version line or update banner, and the
// settings tab's update row. Every text is derived from the updater's status and the assistant language; checks
// are started through AppUpdaterManager::checkForUpdates(), which starts nothing while no check may start. Nothing
// installs itself here: while a newer version is available, the banner's and the row's button open its download
// page in the browser, and are hidden when the feed names no page.
namespace UpdatePresentation {

using Status = AppUpdaterManager::UpdateCheckStatus;

// The banner's and the row's button while a newer version is available.
inline const LocalizedText downloadButtonTitle { QStringLiteral("Download"), QStringLiteral("Descargar") };

// The settings row's sentence.
QString updateStatusMessage(const Status &status, AssistantLanguageOption language);
// The home version line's link.
QString updateCheckLinkTitle(const Status &status, AssistantLanguageOption language);
// The settings row's button.
QString updateRowButtonTitle(const Status &status, AssistantLanguageOption language);
// The home banner's text while an update is available.
QString updateAvailableBannerText(const Status &status, AssistantLanguageOption language);

// What the update buttons do: open the available version's download page, or start a check.
enum class UpdateAction { openDownloadPage, checkForUpdates, none };
// None while a newer version is available without a page to get it from: the buttons are hidden then.
UpdateAction updateAction(const Status &status);
// Does what the update buttons do now; `openURL` opens a page in the browser.
void runUpdateAction(AppUpdaterManager &updater, const std::function<void(const QUrl &)> &openURL);
// Whether the banner's or the row's button can be pressed now: a page can always be opened, a check only while
// the updater allows one.
bool isUpdateActionEnabled(const AppUpdaterManager &updater);

// The home footer shows the banner instead of the version line.
bool showsUpdateAvailableBanner(const Status &status);
// The settings sentence is in the warning tone and the home link in red.
bool isFailure(const Status &status);
// The link and the settings button show a spinner.
bool isChecking(const Status &status);

// "v" and the bundle's short version string as it stands, or "—" when the bundle has no such string.
QString appVersionLabel();
// "Pemo v1.2.3".
QString versionLineText();

} // namespace UpdatePresentation
