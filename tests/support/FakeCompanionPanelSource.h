/*
 * Declares the panel-facing fake: getters return plain members, the overridden operations and test
 * controls write them through change-checking setters, and public counters and call lists record
 * what the panel asked for. A test sets the state it needs, often with grantEverything(), then
 * drives the panel and checks languageCalls, cursorModeCalls and the counters.
 * hasAllRequiredPermissions() reads its own member and is not derived from the single permission
 * flags.
 */
#pragma once

#include "app/CompanionPanelSource.h"

#include <QList>

// Test double of the companion as the tray panel sees it: every value is set by the test (each setter emits
// its change signal only on a real change) and every operation is recorded. The setters behave like the
// companion's own: unchanged values do nothing.
class FakeCompanionPanelSource final : public CompanionPanelSource
{
    Q_OBJECT

public:
    AssistantLanguageOption selectedAssistantLanguageOption() const override { return m_language; }
    bool hasAllRequiredPermissions() const override { return m_allPermissions; }
    std::optional<QString> globalPushToTalkStatusMessage() const override { return m_statusMessage; }
    std::optional<LocalizedText> voiceInputProblem() const override { return m_voiceInputProblem; }
    bool isOverlayVisible() const override { return m_overlayVisible; }
    CompanionVoiceState voiceState() const override { return m_voiceState; }
    CursorVisibilityMode cursorVisibilityMode() const override { return m_cursorMode; }
    BuddyPushToTalkShortcut::ShortcutConfiguration selectedPushToTalkShortcut() const override { return m_shortcut; }
    bool hasMicrophonePermission() const override { return m_microphone; }
    bool hasInputMonitoringPermission() const override { return m_inputMonitoring; }
    bool hasAccessibilityPermission() const override { return m_accessibility; }
    bool requiresInstallToApplicationsBeforeGrantingAccessibility() const override { return m_installFirst; }
    bool hasScreenRecordingPermission() const override { return m_screenRecording; }
    bool hasScreenContentPermission() const override { return m_screenContent; }
    bool isRequestingScreenContent() const override { return m_requestingScreenContent; }
    // Emits isRequestingScreenContentChanged only on a change; requestScreenContentPermission()
    // clears the flag but never sets it.
    void setIsRequestingScreenContent(bool requesting) override;

    // Appends every call to languageCalls before comparing, so repeated values are kept.
    void setAssistantLanguage(AssistantLanguageOption option) override;
    void setCursorVisibilityMode(CursorVisibilityMode mode) override;
    void startOnboarding() override;
    void replayOnboarding() override;
    // Counts the request, grants screen content when screenContentRequestGrants is set, then
    // clears the requesting flag.
    QCoro::Task<void> requestScreenContentPermission() override;

    // Test controls.
    void setAllRequiredPermissions(bool value);
    void setStatusMessage(std::optional<QString> message);
    void setVoiceInputProblem(std::optional<LocalizedText> problem);
    void setOverlayVisible(bool value);
    void setVoiceState(CompanionVoiceState state);
    void setShortcut(const BuddyPushToTalkShortcut::ShortcutConfiguration &shortcut);
    void setMicrophone(bool value);
    void setInputMonitoring(bool value);
    void setAccessibility(bool value);
    void setInstallFirst(bool value);
    void setScreenRecording(bool value);
    void setScreenContent(bool value);
    // Grants everything the panel counts as required (Input Monitoring too).
    void grantEverything();

    // One entry per call in call order, including calls that repeated the current value.
    QList<AssistantLanguageOption> languageCalls;
    QList<CursorVisibilityMode> cursorModeCalls;
    int startOnboardingCalls = 0;
    int replayOnboardingCalls = 0;
    int screenContentRequests = 0;
    // What the screen-content request grants when it ends.
    bool screenContentRequestGrants = true;

private:
    // Values seen before any setter: English, a visible cursor, an idle voice and every permission
    // off.
    AssistantLanguageOption m_language = AssistantLanguageOption::english;
    // Set only through setAllRequiredPermissions() and grantEverything(); changing single
    // permissions leaves it alone.
    bool m_allPermissions = false;
    std::optional<QString> m_statusMessage;
    std::optional<LocalizedText> m_voiceInputProblem;
    bool m_overlayVisible = false;
    CompanionVoiceState m_voiceState = CompanionVoiceState::idle;
    CursorVisibilityMode m_cursorMode = CursorVisibilityMode::visible;
    // Default-constructed; setShortcut() emits only when the new configuration compares unequal.
    BuddyPushToTalkShortcut::ShortcutConfiguration m_shortcut;
    bool m_microphone = false;
    bool m_inputMonitoring = false;
    bool m_accessibility = false;
    bool m_installFirst = false;
    bool m_screenRecording = false;
    bool m_screenContent = false;
    bool m_requestingScreenContent = false;
};
