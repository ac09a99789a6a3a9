/*
 * Keeps the buddy's display state in plain members, and each setter emits its change signal only
 * when the value really changes. Three operations are also appended to calls by name and then act
 * through the setters. The detected-element setters edit one field of a copy of the pointing
 * target and hand the copy to setPointingTarget(), so each field change yields at most one
 * pointingTargetChanged.
 */
#include "support/FakeCursorBuddyCompanion.h"

void FakeCursorBuddyCompanion::presentOnboardingVideo()
{
    calls << QStringLiteral("presentOnboardingVideo");
    setShowOnboardingVideo(true);
}

void FakeCursorBuddyCompanion::tearDownOnboardingVideo()
{
    calls << QStringLiteral("tearDownOnboardingVideo");
    setShowOnboardingVideo(false);
}

void FakeCursorBuddyCompanion::clearDetectedElementLocation()
{
    calls << QStringLiteral("clearDetectedElementLocation");
    // Resetting to a default target clears location, frame and bubble text together, not only the
    // location.
    setPointingTarget({});
}

void FakeCursorBuddyCompanion::setVoiceState(CompanionVoiceState state)
{
    if (m_voiceState != state) {
        m_voiceState = state;
        Q_EMIT voiceStateChanged();
    }
}

void FakeCursorBuddyCompanion::setCursorVisibilityMode(CursorVisibilityMode mode)
{
    if (m_cursorVisibilityMode != mode) {
        m_cursorVisibilityMode = mode;
        Q_EMIT cursorVisibilityModeChanged();
    }
}

void FakeCursorBuddyCompanion::setPointingTarget(const PointingTarget &target)
{
    // Compared with a negated ==, which needs only operator== on PointingTarget.
    if (!(m_pointingTarget == target)) {
        m_pointingTarget = target;
        Q_EMIT pointingTargetChanged();
    }
}

void FakeCursorBuddyCompanion::setDetectedElementScreenLocation(std::optional<QPointF> location)
{
    PointingTarget target = m_pointingTarget;
    // Setting the location it already has emits nothing.
    target.screenLocation = location;
    setPointingTarget(target);
}

void FakeCursorBuddyCompanion::setDetectedElementDisplayFrame(std::optional<QRectF> frame)
{
    PointingTarget target = m_pointingTarget;
    target.displayFrame = frame;
    setPointingTarget(target);
}

void FakeCursorBuddyCompanion::setDetectedElementBubbleText(std::optional<QString> text)
{
    PointingTarget target = m_pointingTarget;
    target.bubbleText = std::move(text);
    setPointingTarget(target);
}

void FakeCursorBuddyCompanion::setHandWaveTriggerCounter(int counter)
{
    if (m_handWaveTriggerCounter != counter) {
        m_handWaveTriggerCounter = counter;
        Q_EMIT handWaveTriggerCounterChanged();
    }
}

void FakeCursorBuddyCompanion::setShowOnboardingVideo(bool show)
{
    if (m_showOnboardingVideo != show) {
        m_showOnboardingVideo = show;
        Q_EMIT showOnboardingVideoChanged();
    }
}

void FakeCursorBuddyCompanion::setOnboardingVideoOpacity(double opacity)
{
    // Exact comparison: any different double, however close, emits.
    if (m_onboardingVideoOpacity != opacity) {
        m_onboardingVideoOpacity = opacity;
        Q_EMIT onboardingVideoOpacityChanged();
    }
}

void FakeCursorBuddyCompanion::setShowOnboardingPrompt(bool show, const QString &text)
{
    // Flag and text share one change test: if either differs, both signals fire, even when only
    // the text changed.
    const bool changed = m_showOnboardingPrompt != show || m_onboardingPromptText != text;
    m_showOnboardingPrompt = show;
    m_onboardingPromptText = text;
    if (changed) {
        Q_EMIT showOnboardingPromptChanged();
        Q_EMIT onboardingPromptTextChanged();
    }
}

void FakeCursorBuddyCompanion::setLanguage(AssistantLanguageOption language)
{
    if (m_language != language) {
        m_language = language;
        Q_EMIT selectedAssistantLanguageOptionChanged();
    }
}
