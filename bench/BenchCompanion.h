/*
 * Gives the cursor buddy a companion whose every query returns a constant, except the voice state
 * and the audio level, which the benchmark sets itself. setState both stores the new state and
 * emits voiceStateChanged, so whatever listens to the companion reacts as it would in use.
 */
#pragma once

#include "overlay/CursorBuddyCompanion.h"

// The companion as the cursor buddy's benchmarks need it: visible, no pointing, no onboarding; the voice state and
// the audio level are whatever the benchmark sets.
class BenchCompanion final : public CursorBuddyCompanion
{
public:
    explicit BenchCompanion(double level = 0)
        : audioLevel(level)
    {
    }

    // Assigning this directly sends no signal; use setState when listeners must see the change.
    CompanionVoiceState state = CompanionVoiceState::idle;
    // Returned unchanged by currentAudioPowerLevel; being public, a benchmark may reassign it
    // between frames without any notification.
    double audioLevel;

    CompanionVoiceState voiceState() const override { return state; }
    CursorVisibilityMode cursorVisibilityMode() const override { return CursorVisibilityMode::visible; }
    PointingTarget pointingTarget() const override { return {}; }
    int handWaveTriggerCounter() const override { return 0; }
    double currentAudioPowerLevel() const override { return audioLevel; }
    QMediaPlayer *onboardingVideoPlayer() const override { return nullptr; }
    bool showOnboardingVideo() const override { return false; }
    double onboardingVideoOpacity() const override { return 0; }
    double onboardingVideoAnimationDuration() const override { return 2; }
    bool showOnboardingPrompt() const override { return false; }
    QString onboardingPromptText() const override { return {}; }
    double onboardingPromptOpacity() const override { return 0; }
    AssistantLanguageOption selectedAssistantLanguageOption() const override
    {
        return AssistantLanguageOption::english;
    }
    void presentOnboardingVideo() override { }
    void tearDownOnboardingVideo() override { }
    void clearDetectedElementLocation() override { }

    void setState(CompanionVoiceState value)
    {
        state = value;
        Q_EMIT voiceStateChanged();
    }
};
