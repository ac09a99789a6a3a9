/*
 * Adapts the companion manager to the panel-source interface that the tray panel reads. Every
 * getter and setter forwards straight to the manager, and the constructor relays the manager's
 * change signals onto the source's signals of the same meaning. The manager's single
 * permissionsChanged is fanned out into all seven permission-related signals, so any permission
 * change makes listeners re-read each of them. Nothing is kept here but the manager reference, so
 * the manager must outlive this object.
 */
#include "app/CompanionManagerPanelSource.h"

#include "companion/CompanionManager.h"

CompanionManagerPanelSource::CompanionManagerPanelSource(CompanionManager &manager, QObject *parent)
    : CompanionPanelSource(parent)
    , m_manager(manager)
{
    // Signal-to-signal connections re-emit the source signal with nothing in between; with `this`
    // as context they end when this object is destroyed.
    connect(&manager, &CompanionManager::selectedAssistantLanguageOptionChanged, this,
        &CompanionPanelSource::selectedAssistantLanguageOptionChanged);
    connect(&manager, &CompanionManager::globalPushToTalkStatusChanged, this,
        &CompanionPanelSource::globalPushToTalkStatusMessageChanged);
    connect(
        &manager, &CompanionManager::voiceInputProblemChanged, this, &CompanionPanelSource::voiceInputProblemChanged);
    connect(&manager, &CompanionManager::isOverlayVisibleChanged, this, &CompanionPanelSource::isOverlayVisibleChanged);
    connect(&manager, &CompanionManager::voiceStateChanged, this, &CompanionPanelSource::voiceStateChanged);
    connect(&manager, &CompanionManager::cursorVisibilityModeChanged, this,
        &CompanionPanelSource::cursorVisibilityModeChanged);
    connect(&manager, &CompanionManager::selectedPushToTalkShortcutChanged, this,
        &CompanionPanelSource::selectedPushToTalkShortcutChanged);
    connect(&manager, &CompanionManager::isRequestingScreenContentChanged, this,
        &CompanionPanelSource::isRequestingScreenContentChanged);
    // All seven signals fire on every permissionsChanged, whichever flag moved. The panel view
    // re-renders on each of them, so one manager emission leads to seven renders.
    connect(&manager, &CompanionManager::permissionsChanged, this, [this] {
        Q_EMIT hasAllRequiredPermissionsChanged();
        Q_EMIT hasMicrophonePermissionChanged();
        Q_EMIT hasInputMonitoringPermissionChanged();
        Q_EMIT hasAccessibilityPermissionChanged();
        Q_EMIT requiresInstallToApplicationsBeforeGrantingAccessibilityChanged();
        Q_EMIT hasScreenRecordingPermissionChanged();
        Q_EMIT hasScreenContentPermissionChanged();
    });
}

AssistantLanguageOption CompanionManagerPanelSource::selectedAssistantLanguageOption() const
{
    return m_manager.selectedAssistantLanguageOption();
}

bool CompanionManagerPanelSource::hasAllRequiredPermissions() const
{
    return m_manager.hasAllRequiredPermissions();
}

std::optional<QString> CompanionManagerPanelSource::globalPushToTalkStatusMessage() const
{
    return m_manager.globalPushToTalkStatusMessage();
}

std::optional<LocalizedText> CompanionManagerPanelSource::voiceInputProblem() const
{
    return m_manager.voiceInputProblem();
}

bool CompanionManagerPanelSource::isOverlayVisible() const
{
    return m_manager.isOverlayVisible();
}

CompanionVoiceState CompanionManagerPanelSource::voiceState() const
{
    return m_manager.voiceState();
}

CursorVisibilityMode CompanionManagerPanelSource::cursorVisibilityMode() const
{
    return m_manager.cursorVisibilityMode();
}

BuddyPushToTalkShortcut::ShortcutConfiguration CompanionManagerPanelSource::selectedPushToTalkShortcut() const
{
    return m_manager.selectedPushToTalkShortcut();
}

bool CompanionManagerPanelSource::hasMicrophonePermission() const
{
    return m_manager.hasMicrophonePermission();
}

bool CompanionManagerPanelSource::hasInputMonitoringPermission() const
{
    return m_manager.hasInputMonitoringPermission();
}

bool CompanionManagerPanelSource::hasAccessibilityPermission() const
{
    return m_manager.hasAccessibilityPermission();
}

bool CompanionManagerPanelSource::requiresInstallToApplicationsBeforeGrantingAccessibility() const
{
    return m_manager.requiresInstallToApplicationsBeforeGrantingAccessibility();
}

bool CompanionManagerPanelSource::hasScreenRecordingPermission() const
{
    return m_manager.hasScreenRecordingPermission();
}

bool CompanionManagerPanelSource::hasScreenContentPermission() const
{
    return m_manager.hasScreenContentPermission();
}

bool CompanionManagerPanelSource::isRequestingScreenContent() const
{
    return m_manager.isRequestingScreenContent();
}

// The interface's setIsRequestingScreenContent maps onto the manager's setRequestingScreenContent;
// the getter keeps the same name on both sides.
void CompanionManagerPanelSource::setIsRequestingScreenContent(bool requesting)
{
    m_manager.setRequestingScreenContent(requesting);
}

void CompanionManagerPanelSource::setAssistantLanguage(AssistantLanguageOption option)
{
    m_manager.setAssistantLanguage(option);
}

void CompanionManagerPanelSource::setCursorVisibilityMode(CursorVisibilityMode mode)
{
    m_manager.setCursorVisibilityMode(mode);
}

void CompanionManagerPanelSource::startOnboarding()
{
    m_manager.startOnboarding();
}

void CompanionManagerPanelSource::replayOnboarding()
{
    m_manager.replayOnboarding();
}

// The manager's task is taken as a local and awaited by move. QCoro tasks are move-only, so this
// coroutine resumes only when that request ends, and it adds no work before or after it.
QCoro::Task<void> CompanionManagerPanelSource::requestScreenContentPermission()
{
    auto request = m_manager.requestScreenContentPermission();
    co_await std::move(request);
}
