#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "overlay/CompanionVoiceState.h"
#include "overlay/CursorVisibilityMode.h"
#include "voice/BuddyPushToTalkShortcut.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// What the tray panel reads from and asks of the companion manager: its published state, each value with a
// signal that fires only when the value really changes, and the few operations the panel's buttons call. The
// companion manager implements it; the panel knows nothing else of the companion. Main thread only.
class CompanionPanelSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual AssistantLanguageOption selectedAssistantLanguageOption() const = 0;
    virtual bool hasAllRequiredPermissions() const = 0;
    // Present while the global push-to-talk listener cannot run; the text says why.
    virtual std::optional<QString> globalPushToTalkStatusMessage() const = 0;
    // Present while the last question could not be heard; the text says why, as the user was told it.
    virtual std::optional<LocalizedText> voiceInputProblem() const = 0;
    virtual bool isOverlayVisible() const = 0;
    virtual CompanionVoiceState voiceState() const = 0;
    virtual CursorVisibilityMode cursorVisibilityMode() const = 0;
    virtual BuddyPushToTalkShortcut::ShortcutConfiguration selectedPushToTalkShortcut() const = 0;

    virtual bool hasMicrophonePermission() const = 0;
    virtual bool hasInputMonitoringPermission() const = 0;
    virtual bool hasAccessibilityPermission() const = 0;
    virtual bool requiresInstallToApplicationsBeforeGrantingAccessibility() const = 0;
    virtual bool hasScreenRecordingPermission() const = 0;
    virtual bool hasScreenContentPermission() const = 0;
    // Guards the on-screen content test capture against a second start; set by the caller of the request.
    virtual bool isRequestingScreenContent() const = 0;
    virtual void setIsRequestingScreenContent(bool requesting) = 0;

    // Setters do nothing when the value is unchanged.
    virtual void setAssistantLanguage(AssistantLanguageOption option) = 0;
    virtual void setCursorVisibilityMode(CursorVisibilityMode mode) = 0;
    // Both close the panel themselves (through "pemoDismissPanel").
    virtual void startOnboarding() = 0;
    virtual void replayOnboarding() = 0;
    // A small test capture of the first display: grants on-screen content when it yields an image, and always
    // clears isRequestingScreenContent when it ends.
    virtual QCoro::Task<void> requestScreenContentPermission() = 0;

Q_SIGNALS:
    void selectedAssistantLanguageOptionChanged();
    void hasAllRequiredPermissionsChanged();
    void globalPushToTalkStatusMessageChanged();
    void voiceInputProblemChanged();
    void isOverlayVisibleChanged();
    void voiceStateChanged();
    void cursorVisibilityModeChanged();
    void selectedPushToTalkShortcutChanged();
    void hasMicrophonePermissionChanged();
    void hasInputMonitoringPermissionChanged();
    void hasAccessibilityPermissionChanged();
    void requiresInstallToApplicationsBeforeGrantingAccessibilityChanged();
    void hasScreenRecordingPermissionChanged();
    void hasScreenContentPermissionChanged();
    void isRequestingScreenContentChanged();
};
