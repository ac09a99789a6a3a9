#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "services/AppUpdaterManager.h"

#include <QString>

// What the main window says about the software updater: the home footer's version line or update banner, and the
// settings tab's update row. Every text is derived from the updater's status and the assistant language; checks
// are started through AppUpdaterManager::checkForUpdates(), which starts nothing while no check may start.
namespace UpdatePresentation {

using Status = AppUpdaterManager::UpdateCheckStatus;

inline const LocalizedText updateButtonTitle { QStringLiteral("Update"), QStringLiteral("Actualizar") };

// The settings row's sentence.
QString updateStatusMessage(const Status &status, AssistantLanguageOption language);
// The home version line's link.
QString updateCheckLinkTitle(const Status &status, AssistantLanguageOption language);
// The settings row's button.
QString updateRowButtonTitle(const Status &status, AssistantLanguageOption language);
// The home banner's text while an update is available.
QString updateAvailableBannerText(const Status &status, AssistantLanguageOption language);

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
