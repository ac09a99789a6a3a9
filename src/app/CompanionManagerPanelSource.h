#pragma once

#include "app/CompanionPanelSource.h"

class CompanionManager;

// The companion manager as the tray panel reads it. The manager reports its permission flags through one signal;
// here that fans out to every permission value the panel watches (the panel only redraws what really changed).
class CompanionManagerPanelSource final : public CompanionPanelSource
{
    Q_OBJECT

public:
    explicit CompanionManagerPanelSource(CompanionManager &manager, QObject *parent = nullptr);

    AssistantLanguageOption selectedAssistantLanguageOption() const override;
    bool hasAllRequiredPermissions() const override;
    std::optional<QString> globalPushToTalkStatusMessage() const override;
    std::optional<LocalizedText> voiceInputProblem() const override;
    bool isOverlayVisible() const override;
    CompanionVoiceState voiceState() const override;
    CursorVisibilityMode cursorVisibilityMode() const override;
    BuddyPushToTalkShortcut::ShortcutConfiguration selectedPushToTalkShortcut() const override;
    bool hasMicrophonePermission() const override;
    bool hasInputMonitoringPermission() const override;
    bool hasAccessibilityPermission() const override;
    bool requiresInstallToApplicationsBeforeGrantingAccessibility() const override;
    bool hasScreenRecordingPermission() const override;
    bool hasScreenContentPermission() const override;
    bool isRequestingScreenContent() const override;
    void setIsRequestingScreenContent(bool requesting) override;
    void setAssistantLanguage(AssistantLanguageOption option) override;
    void setCursorVisibilityMode(CursorVisibilityMode mode) override;
    void startOnboarding() override;
    void replayOnboarding() override;
    QCoro::Task<void> requestScreenContentPermission() override;

private:
    CompanionManager &m_manager;
};
