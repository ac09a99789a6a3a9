#pragma once

#include "overlay/CursorBuddyCompanion.h"

#include <QStringList>

// The companion as the buddy sees it, with setters that emit only on real changes and a record of the calls the
// buddy makes back. The detected-element setters write one field of the target each, as a writer that fills
// the target piece by piece would.
class FakeCursorBuddyCompanion final : public CursorBuddyCompanion
{
    Q_OBJECT

public:
    using CursorBuddyCompanion::CursorBuddyCompanion;

    CompanionVoiceState voiceState() const override { return m_voiceState; }
    CursorVisibilityMode cursorVisibilityMode() const override { return m_cursorVisibilityMode; }
    PointingTarget pointingTarget() const override { return m_pointingTarget; }
    int handWaveTriggerCounter() const override { return m_handWaveTriggerCounter; }
    double currentAudioPowerLevel() const override { return m_currentAudioPowerLevel; }
    QMediaPlayer *onboardingVideoPlayer() const override { return nullptr; }
    bool showOnboardingVideo() const override { return m_showOnboardingVideo; }
    double onboardingVideoOpacity() const override { return m_onboardingVideoOpacity; }
    double onboardingVideoAnimationDuration() const override { return 2.0; }
    bool showOnboardingPrompt() const override { return m_showOnboardingPrompt; }
    QString onboardingPromptText() const override { return m_onboardingPromptText; }
    double onboardingPromptOpacity() const override { return 1.0; }
    AssistantLanguageOption selectedAssistantLanguageOption() const override { return m_language; }

    void presentOnboardingVideo() override;
    void tearDownOnboardingVideo() override;
    void clearDetectedElementLocation() override;

    void setVoiceState(CompanionVoiceState state);
    void setCursorVisibilityMode(CursorVisibilityMode mode);
    void setPointingTarget(const PointingTarget &target);
    void setDetectedElementScreenLocation(std::optional<QPointF> location);
    void setDetectedElementDisplayFrame(std::optional<QRectF> frame);
    void setDetectedElementBubbleText(std::optional<QString> text);
    void triggerHandWave() { setHandWaveTriggerCounter(m_handWaveTriggerCounter + 1); }
    void setHandWaveTriggerCounter(int counter);
    void setShowOnboardingVideo(bool show);
    void setOnboardingVideoOpacity(double opacity);
    void setShowOnboardingPrompt(bool show, const QString &text = QString());
    void setLanguage(AssistantLanguageOption language);

    // Names of the calls the buddy made, in order ("presentOnboardingVideo", ...).
    QStringList calls;
    int callCount(const QString &name) const { return int(calls.count(name)); }

private:
    CompanionVoiceState m_voiceState = CompanionVoiceState::idle;
    CursorVisibilityMode m_cursorVisibilityMode = CursorVisibilityMode::visible;
    PointingTarget m_pointingTarget;
    int m_handWaveTriggerCounter = 0;
    double m_currentAudioPowerLevel = 0;
    bool m_showOnboardingVideo = false;
    double m_onboardingVideoOpacity = 0;
    bool m_showOnboardingPrompt = false;
    QString m_onboardingPromptText;
    AssistantLanguageOption m_language = AssistantLanguageOption::english;
};
