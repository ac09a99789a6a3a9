/*
 * Keeps one display's buddy state in step with the pointer and the companion, and derives from it
 * what the view draws. Each operation that changes state opens a ChangeBatch and writes fields
 * through assign(), so a run of changes ends in at most one changed(), emitted when the outermost
 * batch closes. Every changed() then re-checks the boredom and blink clocks. handleAppear()
 * subscribes to the pointer and starts the timers, handleDisappear() stops them, and pointer reads
 * arrive in between through trackMouse(). The const queries turn this state and the companion's
 * current values into opacities, shadows and bubble visibility without changing anything.
 */
#include "overlay/BlueCursorViewModel.h"

#include "overlay/CursorBuddyCompanion.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/PointerSampler.h"

#include <QLineF>

#include <cmath>

using namespace std::chrono_literals;

// Reads the pointer once, so the buddy has a follow position and on-screen flag before
// handleAppear() runs.
BlueCursorViewModel::BlueCursorViewModel(const QRectF &screenFrame, bool isFirstAppearance,
    bool shouldPlayLaunchHandWave, CursorBuddyCompanion &companion, PointerSampler &pointer, Scheduler &scheduler,
    RandomSource &random, QObject *parent)
    : QObject(parent)
    , m_screenFrame(screenFrame)
    , m_isFirstAppearance(isFirstAppearance)
    , m_shouldPlayLaunchHandWave(shouldPlayLaunchHandWave)
    , m_companion(companion)
    , m_pointer(pointer)
    , m_scheduler(scheduler)
    , m_random(random)
    , m_handWavePlaybackID(QUuid::createUuid())
    , m_currentNavigationSessionID(QUuid::createUuid())
    , m_flightClock(scheduler, FlightPath::framesPerSecond)
{
    const QPointF mouse = m_pointer.currentPosition();
    m_cursorPosition = OverlayGeometry::followPosition(mouse, m_screenFrame);
    m_isCursorOnThisScreen = OverlayGeometry::containsHalfOpen(m_screenFrame, mouse);
    m_lastObservedMouseLocation = mouse;
    m_lastMouseMovementTime = m_scheduler.monotonicNow();
    // Taking the current counter as already seen means a wave requested before this model existed
    // never plays here.
    m_lastHandWaveTrigger = m_companion.handWaveTriggerCounter();

    // Voice state and the hand-wave counter go to handlers that first adjust this buddy's own
    // state; the other companion signals are relayed as they are.
    connect(&m_companion, &CursorBuddyCompanion::voiceStateChanged, this, &BlueCursorViewModel::onVoiceStateChanged);
    connect(&m_companion, &CursorBuddyCompanion::handWaveTriggerCounterChanged, this,
        &BlueCursorViewModel::onHandWaveTriggerChanged);
    // The companion's state that only changes what is drawn.
    for (const auto signal :
        { &CursorBuddyCompanion::cursorVisibilityModeChanged, &CursorBuddyCompanion::pointingTargetChanged,
            &CursorBuddyCompanion::currentAudioPowerLevelChanged, &CursorBuddyCompanion::onboardingVideoPlayerChanged,
            &CursorBuddyCompanion::showOnboardingVideoChanged, &CursorBuddyCompanion::onboardingVideoOpacityChanged,
            &CursorBuddyCompanion::onboardingVideoAnimationDurationChanged,
            &CursorBuddyCompanion::showOnboardingPromptChanged, &CursorBuddyCompanion::onboardingPromptTextChanged,
            &CursorBuddyCompanion::onboardingPromptOpacityChanged,
            &CursorBuddyCompanion::selectedAssistantLanguageOptionChanged }) {
        // A signal-to-signal connection emits changed() directly, outside any ChangeBatch, so each
        // of these companion signals is its own changed().
        connect(&m_companion, signal, this, &BlueCursorViewModel::changed);
    }
    // Whatever changes may free the buddy to be bored, or stop it, and bring the pointer to its display.
    connect(this, &BlueCursorViewModel::changed, this, &BlueCursorViewModel::updateBoredClock);
    // Connected in the constructor, before any outside listener can connect, so these run first on
    // each changed(); a field they set emits a further changed() from inside the current one.
    connect(this, &BlueCursorViewModel::changed, this, &BlueCursorViewModel::updateBlinkClock);
}

// Only the outermost batch calls takeBack(), so nested batches add no work and every change of one
// operation sees the same pointer.
BlueCursorViewModel::ChangeBatch::ChangeBatch(BlueCursorViewModel &model)
    : m_model(model)
{
    if (m_model.m_changeDepth++ == 0) {
        m_model.m_pointer.takeBack();
    }
}

// handleDisappear() zeroes the subscription, so this only unsubscribes a model destroyed while
// still appeared.
BlueCursorViewModel::~BlueCursorViewModel()
{
    if (m_pointerSubscription != 0) {
        m_pointer.unsubscribe(m_pointerSubscription);
    }
}

// A second call while appeared does nothing. The pointer is read again because it may have moved
// since construction, and the movement time restarts so boredom counts from the appearance.
void BlueCursorViewModel::handleAppear()
{
    if (m_isAppeared) {
        return;
    }
    ChangeBatch batch(*this);
    m_isAppeared = true;
    const QPointF mouse = m_pointer.currentPosition();
    assign(m_isCursorOnThisScreen, OverlayGeometry::containsHalfOpen(m_screenFrame, mouse));
    assign(m_lastObservedMouseLocation, mouse);
    m_lastMouseMovementTime = m_scheduler.monotonicNow();
    assign(m_showBored, false);
    assign(m_cursorPosition, OverlayGeometry::followPosition(mouse, m_screenFrame));

    m_pointerSubscription = m_pointer.subscribe(this, [this](const QPointF &position) { trackMouse(position); });
    startBlinkLoop();
    updateBoredClock();

    // The greeting plays only on the first appearance and only on the display holding the pointer;
    // otherwise the cursor opacity goes to 1 with its transition reset to the default, the welcome
    // is dropped, and a requested launch wave starts after one second.
    if (m_isFirstAppearance && m_isCursorOnThisScreen) {
        startGreeting();
    } else {
        m_cursorOpacityTransition = {};
        assign(m_cursorOpacity, 1.0);
        assign(m_showWelcome, false);
        if (m_shouldPlayLaunchHandWave && m_isCursorOnThisScreen) {
            playHandWave(1s);
        }
    }
}

// Resetting each ScheduledTimer drops its pending task, which is why m_hasHandWaveTask is cleared
// by hand alongside the wave timer.
void BlueCursorViewModel::handleDisappear()
{
    if (!m_isAppeared) {
        return;
    }
    m_isAppeared = false;
    m_pointer.unsubscribe(m_pointerSubscription);
    m_pointerSubscription = 0;
    m_flightClock.stop();
    m_flightCompletion = nullptr;
    m_blinkTimer.reset();
    m_boredTimer.reset();
    m_handWaveTimer.reset();
    m_hasHandWaveTask = false;
    stopGreeting();
    m_companion.tearDownOnboardingVideo();
}

// The on-screen flag updates in every mode, but the position is only moved while following; in the
// other modes it is left alone.
void BlueCursorViewModel::followPointer(const QPointF &mouse)
{
    ChangeBatch batch(*this);
    assign(m_isCursorOnThisScreen, OverlayGeometry::containsHalfOpen(m_screenFrame, mouse));
    if (m_buddyNavigationMode == BuddyNavigationMode::followingCursor) {
        assign(m_cursorPosition, OverlayGeometry::followPosition(mouse, m_screenFrame));
    }
}

// Example of the threshold below: with the reference at (100, 100), a read at (100.3, 100) is
// ignored and one at (100.6, 100) counts, moving the reference there.
void BlueCursorViewModel::trackMouse(const QPointF &mouse)
{
    ChangeBatch batch(*this);
    const bool wasOnThisScreen = m_isCursorOnThisScreen;
    assign(m_isCursorOnThisScreen, OverlayGeometry::containsHalfOpen(m_screenFrame, mouse));
    const Duration now = m_scheduler.monotonicNow();

    // Jitter of half a point is not movement; the reference stays put, so slow drift adds up until it counts.
    if (std::abs(mouse.x() - m_lastObservedMouseLocation.x()) > 0.5
        || std::abs(mouse.y() - m_lastObservedMouseLocation.y()) > 0.5) {
        m_lastObservedMouseLocation = mouse;
        m_lastMouseMovementTime = now;
        assign(m_showBored, false);
    }
    updateBoredClock();

    // Example: navigation started with the buddy at (200, 200); a pointer at (300, 250) in view
    // coordinates is about 111.8 away, past 100, so the return flight is cancelled.
    if (m_buddyNavigationMode == BuddyNavigationMode::navigatingToTarget && m_isReturningToCursor) {
        const QPointF mouseView = OverlayGeometry::globalToView(mouse, m_screenFrame);
        if (QLineF(mouseView, m_cursorPositionWhenNavigationStarted).length() > 100) {
            cancelReturnFlight();
        }
    } else if (!wasOnThisScreen && !m_isCursorOnThisScreen
        && m_buddyNavigationMode == BuddyNavigationMode::followingCursor) {
        // The pointer moves on another display, where the buddy is shown; here it is not. Whatever of it still fades
        // out reads the position as it draws, and its coming back is a change: this display's view need not be
        // woken for every read.
        m_cursorPosition = OverlayGeometry::followPosition(mouse, m_screenFrame);
    } else {
        // The pointer is on this display or has just crossed its edge.
        followPointer(mouse);
    }
}

// Example: last movement at 10 s, now 40 s, so left is 10 + 60 - 40 = 30 s. If the pointer moves
// at 20 s, the timer still fires at 70 s, finds 10 s left and waits again. Once bored, the next
// call sees m_showBored and drops the timer.
void BlueCursorViewModel::updateBoredClock()
{
    // The time of the last movement is of the pointer's last read.
    m_pointer.takeBack();
    // A wave about to start keeps the buddy busy too.
    if (!m_isAppeared || m_showBored || m_hasHandWaveTask || !canBecomeBored()) {
        m_boredTimer.reset();
        return;
    }
    const Duration left = m_lastMouseMovementTime + boredInactivityThreshold - m_scheduler.monotonicNow();
    if (left <= Duration(0)) {
        assign(m_showBored, true);
    } else if (!m_boredTimer.isActive()) {
        // Movement since only makes the timer early: it then waits again for what is left.
        m_boredTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(left, this, [this] { updateBoredClock(); }));
    }
}

// The dirty flag is set even when not appeared, so every voice-state change reaches the view; an
// appeared buddy also drops a blink or boredom the new state no longer allows.
void BlueCursorViewModel::onVoiceStateChanged()
{
    ChangeBatch batch(*this);
    m_isDirty = true;
    if (!m_isAppeared) {
        return;
    }
    if (!canBlink()) {
        assign(m_isBlinking, false);
    }
    if (!canBecomeBored()) {
        assign(m_showBored, false);
    }
}

// Repeated signals with an unchanged counter are ignored. The counter is recorded even when not
// appeared or below 1, so those values never play a wave later; otherwise the wave starts at once
// and ends boredom.
void BlueCursorViewModel::onHandWaveTriggerChanged()
{
    const int counter = m_companion.handWaveTriggerCounter();
    if (counter == m_lastHandWaveTrigger) {
        return;
    }
    m_lastHandWaveTrigger = counter;
    if (!m_isAppeared || counter < 1) {
        return;
    }
    ChangeBatch batch(*this);
    assign(m_showBored, false);
    playHandWave(0ms);
}

void BlueCursorViewModel::setBubbleSize(const QSizeF &size)
{
    assign(m_bubbleSize, size);
}

void BlueCursorViewModel::setNavigationBubbleSize(const QSizeF &size)
{
    assign(m_navigationBubbleSize, size);
}

// Any mode other than following is visible here whatever the pointer does; while following, a
// pending target with a screen location hides it.
bool BlueCursorViewModel::isBuddyVisibleOnThisScreen() const
{
    if (m_buddyNavigationMode != BuddyNavigationMode::followingCursor) {
        return true;
    }
    // A pending target hides the buddy until the display that serves it takes off.
    if (m_companion.pointingTarget().screenLocation) {
        return false;
    }
    return m_isCursorOnThisScreen;
}

bool BlueCursorViewModel::isShowingSubtleIdleIcon() const
{
    return m_companion.cursorVisibilityMode() == CursorVisibilityMode::subtle
        && m_companion.voiceState() == CompanionVoiceState::idle;
}

bool BlueCursorViewModel::canBlink() const
{
    const CompanionVoiceState state = m_companion.voiceState();
    return isBuddyVisibleOnThisScreen() && m_buddyNavigationMode == BuddyNavigationMode::followingCursor
        && (state == CompanionVoiceState::idle || state == CompanionVoiceState::responding);
}

bool BlueCursorViewModel::canBecomeBored() const
{
    return m_buddyNavigationMode == BuddyNavigationMode::followingCursor
        && m_companion.voiceState() == CompanionVoiceState::idle && !m_showHandWave
        && !m_companion.showOnboardingVideo() && !m_showWelcome && !m_companion.showOnboardingPrompt();
}

// Example: idle, subtle mode, cursor opacity 1, neither waving nor bored gives icon 0.22;
// hiddenUntilActive gives icon 0 while a wave or bored glyph still shows at the cursor opacity. A
// wave outranks boredom, and responding never shows the bored glyph.
BlueCursorViewModel::GlyphOpacities BlueCursorViewModel::glyphOpacities() const
{
    GlyphOpacities opacities;
    if (!isBuddyVisibleOnThisScreen()) {
        return opacities;
    }
    const bool following = m_buddyNavigationMode == BuddyNavigationMode::followingCursor;
    // The wave and the bored glyph take the icon's place only beside the pointer: a buddy that flies or points is
    // the icon, whatever it was doing before it took off.
    const bool waving = m_showHandWave && following;
    const bool bored = m_showBored && !m_showHandWave && following;
    switch (m_companion.voiceState()) {
    case CompanionVoiceState::idle: {
        double modeFactor = 1.0;
        switch (m_companion.cursorVisibilityMode()) {
        case CursorVisibilityMode::visible:
            modeFactor = 1.0;
            break;
        case CursorVisibilityMode::subtle:
            modeFactor = modeFactorSubtle;
            break;
        case CursorVisibilityMode::hiddenUntilActive:
            modeFactor = 0.0;
            break;
        }
        opacities.icon = waving || bored ? 0 : m_cursorOpacity * modeFactor;
        opacities.handWave = waving ? m_cursorOpacity : 0;
        opacities.bored = bored ? m_cursorOpacity : 0;
        break;
    }
    case CompanionVoiceState::connecting:
        opacities.connecting = m_cursorOpacity;
        break;
    case CompanionVoiceState::listening:
        opacities.waveform = m_cursorOpacity;
        break;
    case CompanionVoiceState::processing:
        opacities.spinner = m_cursorOpacity;
        break;
    case CompanionVoiceState::responding:
        opacities.icon = waving ? 0 : m_cursorOpacity;
        opacities.handWave = waving ? m_cursorOpacity : 0;
        break;
    }
    return opacities;
}

// The radius grows with the flight scale: scale 1 gives 4, scale 1.5 gives 7.
BlueCursorViewModel::Shadow BlueCursorViewModel::iconShadow() const
{
    if (isShowingSubtleIdleIcon()) {
        return { 0.1, 2, QPointF(0, 1) };
    }
    return { 0.14, (m_buddyFlightScale - 1) * 6 + 4, QPointF(0, 2) };
}

// Each bubble needs non-empty text; the greeting and the prompt also need the pointer on this
// display, while the navigation bubble needs the pointing mode.
bool BlueCursorViewModel::isGreetingBubbleShown() const
{
    return m_isCursorOnThisScreen && m_showWelcome && !m_welcomeText.isEmpty();
}

bool BlueCursorViewModel::isOnboardingPromptShown() const
{
    return m_isCursorOnThisScreen && m_companion.showOnboardingPrompt()
        && !m_companion.onboardingPromptText().isEmpty();
}

bool BlueCursorViewModel::isNavigationBubbleShown() const
{
    return m_buddyNavigationMode == BuddyNavigationMode::pointingAtTarget && !m_navigationBubbleText.isEmpty();
}

double BlueCursorViewModel::onboardingVideoOpacity() const
{
    // One player, drawn by every display, visible only beside the buddy under the mouse.
    return m_isCursorOnThisScreen ? m_companion.onboardingVideoOpacity() : 0;
}
