/*
 * Implements the fake panel source's setters on one pattern: assign() skips equal values,
 * otherwise stores the new one and emits the matching parameterless change signal through a
 * member-function pointer. The language and cursor-mode setters also append every call, changed or
 * not, for tests to inspect. The two onboarding operations count their calls and post the
 * panel-dismiss notification on the default NotificationCenter. The screen-content request grants
 * the permission or not according to screenContentRequestGrants, then ends the request.
 */
#include "support/FakeCompanionPanelSource.h"

#include "core/NotificationCenter.h"

namespace {

template<typename T, typename Signal>
void assign(FakeCompanionPanelSource *source, T &field, const T &value, Signal signal)
{
    // Equal values return early, so setting the same value again emits nothing.
    if (field == value) {
        return;
    }
    field = value;
    Q_EMIT(source->*signal)();
}

} // namespace

void FakeCompanionPanelSource::setIsRequestingScreenContent(bool requesting)
{
    assign(this, m_requestingScreenContent, requesting, &CompanionPanelSource::isRequestingScreenContentChanged);
}

void FakeCompanionPanelSource::setAssistantLanguage(AssistantLanguageOption option)
{
    // Recorded before the equality check, so a call with the current language still shows up in
    // languageCalls.
    languageCalls.append(option);
    assign(this, m_language, option, &CompanionPanelSource::selectedAssistantLanguageOptionChanged);
}

void FakeCompanionPanelSource::setCursorVisibilityMode(CursorVisibilityMode mode)
{
    cursorModeCalls.append(mode);
    assign(this, m_cursorMode, mode, &CompanionPanelSource::cursorVisibilityModeChanged);
}

void FakeCompanionPanelSource::startOnboarding()
{
    ++startOnboardingCalls;
    // Both onboarding calls post the same notification, so only the two counters tell them apart.
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
}

void FakeCompanionPanelSource::replayOnboarding()
{
    ++replayOnboardingCalls;
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
}

QCoro::Task<void> FakeCompanionPanelSource::requestScreenContentPermission()
{
    ++screenContentRequests;
    // The grant is applied before the requesting flag drops, so a listener on the requesting
    // change already sees the new permission; with screenContentRequestGrants false only the flag
    // drops.
    if (screenContentRequestGrants) {
        setScreenContent(true);
    }
    setIsRequestingScreenContent(false);
    co_return;
}

void FakeCompanionPanelSource::setAllRequiredPermissions(bool value)
{
    assign(this, m_allPermissions, value, &CompanionPanelSource::hasAllRequiredPermissionsChanged);
}

void FakeCompanionPanelSource::setStatusMessage(std::optional<QString> message)
{
    assign(this, m_statusMessage, message, &CompanionPanelSource::globalPushToTalkStatusMessageChanged);
}

void FakeCompanionPanelSource::setVoiceInputProblem(std::optional<LocalizedText> problem)
{
    assign(this, m_voiceInputProblem, problem, &CompanionPanelSource::voiceInputProblemChanged);
}

void FakeCompanionPanelSource::setOverlayVisible(bool value)
{
    assign(this, m_overlayVisible, value, &CompanionPanelSource::isOverlayVisibleChanged);
}

void FakeCompanionPanelSource::setVoiceState(CompanionVoiceState state)
{
    assign(this, m_voiceState, state, &CompanionPanelSource::voiceStateChanged);
}

void FakeCompanionPanelSource::setShortcut(const BuddyPushToTalkShortcut::ShortcutConfiguration &shortcut)
{
    assign(this, m_shortcut, shortcut, &CompanionPanelSource::selectedPushToTalkShortcutChanged);
}

void FakeCompanionPanelSource::setMicrophone(bool value)
{
    assign(this, m_microphone, value, &CompanionPanelSource::hasMicrophonePermissionChanged);
}

void FakeCompanionPanelSource::setInputMonitoring(bool value)
{
    assign(this, m_inputMonitoring, value, &CompanionPanelSource::hasInputMonitoringPermissionChanged);
}

void FakeCompanionPanelSource::setAccessibility(bool value)
{
    assign(this, m_accessibility, value, &CompanionPanelSource::hasAccessibilityPermissionChanged);
}

void FakeCompanionPanelSource::setInstallFirst(bool value)
{
    assign(this, m_installFirst, value,
        &CompanionPanelSource::requiresInstallToApplicationsBeforeGrantingAccessibilityChanged);
}

void FakeCompanionPanelSource::setScreenRecording(bool value)
{
    assign(this, m_screenRecording, value, &CompanionPanelSource::hasScreenRecordingPermissionChanged);
}

void FakeCompanionPanelSource::setScreenContent(bool value)
{
    assign(this, m_screenContent, value, &CompanionPanelSource::hasScreenContentPermissionChanged);
}

void FakeCompanionPanelSource::grantEverything()
{
    setMicrophone(true);
    setInputMonitoring(true);
    setAccessibility(true);
    setScreenRecording(true);
    setScreenContent(true);
    // The combined flag goes last, so its signal follows the single-permission signals; the
    // install-to-Applications flag is left as it was.
    setAllRequiredPermissions(true);
}
