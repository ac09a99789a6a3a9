#pragma once

#include "core/AssistantLanguageOption.h"
#include "overlay/CompanionVoiceState.h"
#include "overlay/CursorVisibilityMode.h"
#include "overlay/PointingTarget.h"

#include <QObject>
#include <QString>

class QMediaPlayer;

// What the cursor buddy needs of the companion engine: the published state it draws and reacts to, and the
// three operations it calls back. The companion manager implements it; every display's buddy observes the same
// instance on the main thread. Each change signal fires only when its value really changes.
class CursorBuddyCompanion : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual CompanionVoiceState voiceState() const = 0;
    virtual CursorVisibilityMode cursorVisibilityMode() const = 0;
    // Empty when nothing is pointed at. While a location is set the engine counts itself busy (pointing).
    virtual PointingTarget pointingTarget() const = 0;
    // Raised by one each time the engine answers a greeting phrase without the language model.
    virtual int handWaveTriggerCounter() const = 0;
    // Microphone power meter of the running dictation, 0 (silence) to 1.
    virtual double currentAudioPowerLevel() const = 0;
    virtual QMediaPlayer *onboardingVideoPlayer() const = 0;
    virtual bool showOnboardingVideo() const = 0;
    virtual double onboardingVideoOpacity() const = 0;
    virtual double onboardingVideoAnimationDuration() const = 0; // seconds
    virtual bool showOnboardingPrompt() const = 0;
    virtual QString onboardingPromptText() const = 0;
    virtual double onboardingPromptOpacity() const = 0;
    virtual AssistantLanguageOption selectedAssistantLanguageOption() const = 0;

    // Starts the introduction video (the end of the welcome greeting).
    virtual void presentOnboardingVideo() = 0;
    // Stops and drops the introduction video; harmless when none is shown. Called whenever a buddy goes away.
    virtual void tearDownOnboardingVideo() = 0;
    // Empties the pointing target, which ends the engine's pointing-busy state.
    virtual void clearDetectedElementLocation() = 0;

Q_SIGNALS:
    void voiceStateChanged();
    void cursorVisibilityModeChanged();
    void pointingTargetChanged();
    void handWaveTriggerCounterChanged();
    void currentAudioPowerLevelChanged();
    void onboardingVideoPlayerChanged();
    void showOnboardingVideoChanged();
    void onboardingVideoOpacityChanged();
    void onboardingVideoAnimationDurationChanged();
    void showOnboardingPromptChanged();
    void onboardingPromptTextChanged();
    void onboardingPromptOpacityChanged();
    void selectedAssistantLanguageOptionChanged();
};
