// The buddy's idle life: the welcome greeting that hands over to the introduction video, blinking, waving.

#include "core/Localized.h"
#include "overlay/BlueCursorViewModel.h"
#include "overlay/CursorBuddyCompanion.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "overlay/TypedText.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr auto greetingFadeIn = 2000ms;
constexpr auto greetingTypingStart = 2000ms;
constexpr auto greetingBubbleFadeIn = 400ms;
constexpr auto greetingTypingInterval = 30ms;
constexpr auto greetingHold = 2000ms;
constexpr auto greetingBubbleFadeOut = 500ms;
constexpr auto handWaveLength = 2500ms;
constexpr auto blinkLength = 110ms;
constexpr double shortestBlinkWait = 2.8; // seconds
constexpr double longestBlinkWait = 5.6;

std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace

QString BlueCursorViewModel::greetingText(AssistantLanguageOption language)
{
    return LocalizedText { QStringLiteral("hey, i'm pemo"), QStringLiteral("hola, soy pemo") }.in(language);
}

void BlueCursorViewModel::startGreeting()
{
    ChangeBatch batch(*this);
    m_cursorOpacityTransition = { EasingCurve::easeIn, greetingFadeIn };
    assign(m_cursorOpacity, 1.0);
    playHandWave(1s);
    m_welcomeStepTimer
        = ScheduledTimer(m_scheduler, m_scheduler.schedule(greetingTypingStart, this, [this] { startWelcome(); }));
}

void BlueCursorViewModel::startWelcome()
{
    ChangeBatch batch(*this);
    m_bubbleOpacityTransition = {};
    assign(m_bubbleOpacity, 0.0);
    startWelcomeTyping();
}

void BlueCursorViewModel::startWelcomeTyping()
{
    ChangeBatch batch(*this);
    m_bubbleOpacityTransition = { EasingCurve::easeIn, greetingBubbleFadeIn };
    assign(m_bubbleOpacity, 1.0);
    m_welcomeIndex = 0;
    m_welcomeStepTimer = ScheduledTimer(m_scheduler,
        m_scheduler.scheduleRepeating(greetingTypingInterval, this, [this] { typeNextWelcomeCharacter(); }));
}

void BlueCursorViewModel::typeNextWelcomeCharacter()
{
    // The text is taken anew on every step, so a language switch mid-greeting continues in the other language.
    const QStringList characters = TypedText::characters(greetingText(m_companion.selectedAssistantLanguageOption()));
    if (m_welcomeIndex < characters.size()) {
        assign(m_welcomeText, m_welcomeText + characters.at(m_welcomeIndex));
        ++m_welcomeIndex;
        return;
    }
    m_welcomeStepTimer.reset();
    m_welcomeFadeTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(greetingHold, this, [this] {
        ChangeBatch batch(*this);
        m_bubbleOpacityTransition = { EasingCurve::easeOut, greetingBubbleFadeOut };
        assign(m_bubbleOpacity, 0.0);
    }));
    m_welcomeFinishTimer = ScheduledTimer(
        m_scheduler, m_scheduler.schedule(greetingHold + greetingBubbleFadeOut, this, [this] { finishWelcome(); }));
}

void BlueCursorViewModel::finishWelcome()
{
    assign(m_showWelcome, false);
    m_companion.presentOnboardingVideo();
}

void BlueCursorViewModel::stopGreeting()
{
    m_welcomeStepTimer.reset();
    m_welcomeFadeTimer.reset();
    m_welcomeFinishTimer.reset();
}

void BlueCursorViewModel::playHandWave(Duration delay)
{
    // Replaces a running wave: its end never comes, and the new one keeps the glyph up for its full length.
    m_hasHandWaveTask = true;
    m_handWaveTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, this, [this] { beginHandWave(); }));
}

void BlueCursorViewModel::beginHandWave()
{
    ChangeBatch batch(*this);
    assign(m_handWavePlaybackID, QUuid::createUuid());
    assign(m_showHandWave, true);
    m_handWaveTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(handWaveLength, this, [this] {
        m_hasHandWaveTask = false;
        assign(m_showHandWave, false);
    }));
}

void BlueCursorViewModel::startBlinkLoop()
{
    m_blinkTimer.reset();
    assign(m_isBlinking, false);
    updateBlinkClock();
}

void BlueCursorViewModel::updateBlinkClock()
{
    // Only a buddy on the pointer's display blinks; the others wait for the pointer without a timer.
    if (!m_isAppeared || m_isBlinking || m_blinkTimer.isActive() || !isBuddyVisibleOnThisScreen()) {
        return;
    }
    scheduleNextBlink();
}

void BlueCursorViewModel::scheduleNextBlink()
{
    const auto wait = milliseconds(m_random.uniform(shortestBlinkWait, longestBlinkWait));
    m_blinkTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(wait, this, [this] { blink(); }));
}

void BlueCursorViewModel::blink()
{
    // The blink wakes the buddy anyway: a pointer warped while resting is caught here, without a timer of its own.
    m_pointer.catchUp();
    if (!isBuddyVisibleOnThisScreen()) {
        return; // the pointer has left: the loop starts again when it comes back
    }
    if (!canBlink()) {
        scheduleNextBlink();
        return;
    }
    assign(m_isBlinking, true);
    m_blinkTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(blinkLength, this, [this] {
        scheduleNextBlink();
        assign(m_isBlinking, false);
    }));
}
