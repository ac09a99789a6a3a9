#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Scheduler.h"
#include "design/Easing.h"
#include "design/FrameClock.h"
#include "overlay/BuddyNavigationMode.h"
#include "overlay/FlightPath.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>

class CursorBuddyCompanion;
class PointerSampler;
class RandomSource;

// The cursor buddy of one display, as state that runs without any window: where the buddy is, which glyph shows
// at which opacity, the welcome greeting, blinking, waving and boredom, and the pointing flight with its label.
// The overlay window of the display draws it (BlueCursorView) and calls handleAppear()/handleDisappear() as it
// is shown and removed. All timing runs on the injected scheduler; everything lives on the main thread.
class BlueCursorViewModel : public QObject
{
    Q_OBJECT

public:
    using Duration = Scheduler::Duration;

    static constexpr std::chrono::seconds boredInactivityThreshold { 60 };
    static constexpr double modeFactorSubtle = 0.22;

    struct GlyphOpacities {
        double icon = 0;
        double handWave = 0;
        double bored = 0;
        double waveform = 0;
        double connecting = 0;
        double spinner = 0;
        friend bool operator==(const GlyphOpacities &, const GlyphOpacities &) = default;
    };
    struct Shadow {
        double opacity = 0;
        double radius = 0;
        QPointF offset;
    };

    BlueCursorViewModel(const QRectF &screenFrame, bool isFirstAppearance, bool shouldPlayLaunchHandWave,
        CursorBuddyCompanion &companion, PointerSampler &pointer, Scheduler &scheduler, RandomSource &random,
        QObject *parent = nullptr);
    ~BlueCursorViewModel() override;

    // The view has been put on screen: follow the pointer, blink, and greet or wave.
    void handleAppear();
    // The view is leaving the screen: stop every timer of this buddy and drop the introduction video.
    void handleDisappear();
    bool isAppeared() const { return m_isAppeared; }

    // Whether this display serves a target shown on the display of `displayFrame`.
    bool acceptsDisplayFrame(const QRectF &displayFrame) const;
    // Begins a pointing sequence towards a global point; false when the greeting is on screen and nothing began.
    bool startNavigation(const QPointF &globalLocation);

    // Sizes measured by the view, used to place the bubbles.
    void setBubbleSize(const QSizeF &size);
    void setNavigationBubbleSize(const QSizeF &size);

    // State, in the display's view coordinates (origin top-left of screenFrame, y down).
    QRectF screenFrame() const { return m_screenFrame; }
    // The pointer's reader, which the view may hand its frame reads over to its own following (see PointerSampler).
    PointerSampler &pointer() const { return m_pointer; }
    bool isFirstAppearance() const { return m_isFirstAppearance; }
    bool shouldPlayLaunchHandWave() const { return m_shouldPlayLaunchHandWave; }
    QPointF cursorPosition() const { return m_cursorPosition; }
    bool isCursorOnThisScreen() const { return m_isCursorOnThisScreen; }
    QString welcomeText() const { return m_welcomeText; }
    bool showWelcome() const { return m_showWelcome; }
    QSizeF bubbleSize() const { return m_bubbleSize; }
    double bubbleOpacity() const { return m_bubbleOpacity; }
    // How the last change of bubbleOpacity is to be animated.
    Transition bubbleOpacityTransition() const { return m_bubbleOpacityTransition; }
    double cursorOpacity() const { return m_cursorOpacity; }
    Transition cursorOpacityTransition() const { return m_cursorOpacityTransition; }
    bool isBlinking() const { return m_isBlinking; }
    bool hasBlinkLoop() const { return m_blinkTimer.isActive(); }
    bool showHandWave() const { return m_showHandWave; }
    bool hasHandWaveTask() const { return m_hasHandWaveTask; }
    // A new value restarts the hand-wave animation from its beginning.
    QUuid handWavePlaybackID() const { return m_handWavePlaybackID; }
    bool showBored() const { return m_showBored; }
    QPointF lastObservedMouseLocation() const { return m_lastObservedMouseLocation; }
    Duration lastMouseMovementTime() const { return m_lastMouseMovementTime; }
    BuddyNavigationMode buddyNavigationMode() const { return m_buddyNavigationMode; }
    QString navigationBubbleText() const { return m_navigationBubbleText; }
    double navigationBubbleOpacity() const { return m_navigationBubbleOpacity; }
    QSizeF navigationBubbleSize() const { return m_navigationBubbleSize; }
    QPointF cursorPositionWhenNavigationStarted() const { return m_cursorPositionWhenNavigationStarted; }
    bool isFlying() const { return m_flightClock.isRunning(); }
    // While following, the view smooths position changes with a spring; a flight draws every frame where it is.
    bool animatesCursorPosition() const { return m_buddyNavigationMode == BuddyNavigationMode::followingCursor; }
    double buddyFlightScale() const { return m_buddyFlightScale; }
    double navigationBubbleScale() const { return m_navigationBubbleScale; }
    bool isReturningToCursor() const { return m_isReturningToCursor; }
    QUuid currentNavigationSessionID() const { return m_currentNavigationSessionID; }

    // What the view draws, derived from the state above and the companion's.
    bool isBuddyVisibleOnThisScreen() const;
    bool isShowingSubtleIdleIcon() const;
    bool canBlink() const;
    bool canBecomeBored() const;
    GlyphOpacities glyphOpacities() const;
    Shadow iconShadow() const;
    bool isGreetingBubbleShown() const;
    bool isOnboardingPromptShown() const;
    bool isNavigationBubbleShown() const;
    double onboardingVideoOpacity() const;

    static QString greetingText(AssistantLanguageOption language);
    static QStringList labelPhrases(AssistantLanguageOption language);

Q_SIGNALS:
    // Something the view draws has changed (state of this buddy or of the companion that it reads).
    void changed();

private:
    // Collects the changes of one operation into a single changed(), emitted when the outermost batch ends. The
    // outermost one first takes in where the pointer is when its reads are handed over (see PointerSampler), so that
    // no change works from where the pointer was when they were.
    class ChangeBatch
    {
    public:
        explicit ChangeBatch(BlueCursorViewModel &model);
        ~ChangeBatch()
        {
            if (--m_model.m_changeDepth == 0 && m_model.m_isDirty) {
                m_model.m_isDirty = false;
                Q_EMIT m_model.changed();
            }
        }
        ChangeBatch(const ChangeBatch &) = delete;
        ChangeBatch &operator=(const ChangeBatch &) = delete;

    private:
        BlueCursorViewModel &m_model;
    };

    template<typename T> void assign(T &field, const T &value)
    {
        if (field == value) {
            return;
        }
        field = value;
        ChangeBatch batch(*this);
        m_isDirty = true;
    }

    void trackMouse(const QPointF &mouse);
    // Shows boredom once the pointer has rested for the threshold and nothing keeps the buddy busy; until then,
    // a single timer waits for the threshold, so a resting pointer need not be read to keep time.
    void updateBoredClock();
    // Puts a following buddy at the pointer's follow position.
    void followPointer(const QPointF &mouse);
    void onVoiceStateChanged();
    void onHandWaveTriggerChanged();

    // Greeting, blinking and waving.
    void startGreeting();
    void startWelcome();
    void startWelcomeTyping();
    void typeNextWelcomeCharacter();
    void finishWelcome();
    void stopGreeting();
    void playHandWave(Duration delay);
    void beginHandWave();
    void startBlinkLoop();
    // Starts the wait for the next blink when this buddy can show one and none is pending.
    void updateBlinkClock();
    void scheduleNextBlink();
    void blink();

    // Pointing.
    void animateFlight(const QPointF &target, std::function<void()> completion);
    void flightTick();
    void arriveAtTarget(const QUuid &sessionID);
    void streamNavigationBubbleText(
        const QStringList &label, int index, const QUuid &sessionID, const std::function<void()> &completion);
    void holdNavigationBubble(const QUuid &sessionID);
    void returnToCursor();
    void cancelReturnFlight();
    void finishNavigation();
    bool isCurrentPointingSession(const QUuid &sessionID) const;
    QPointF mouseInView() const;

    const QRectF m_screenFrame;
    const bool m_isFirstAppearance;
    const bool m_shouldPlayLaunchHandWave;
    CursorBuddyCompanion &m_companion;
    PointerSampler &m_pointer;
    Scheduler &m_scheduler;
    RandomSource &m_random;

    QPointF m_cursorPosition;
    bool m_isCursorOnThisScreen = false;
    QString m_welcomeText;
    bool m_showWelcome = true;
    QSizeF m_bubbleSize { 0, 0 };
    double m_bubbleOpacity = 1.0;
    Transition m_bubbleOpacityTransition;
    double m_cursorOpacity = 0;
    Transition m_cursorOpacityTransition;
    bool m_isBlinking = false;
    bool m_showHandWave = false;
    bool m_hasHandWaveTask = false;
    QUuid m_handWavePlaybackID;
    bool m_showBored = false;
    QPointF m_lastObservedMouseLocation;
    Duration m_lastMouseMovementTime { 0 };
    BuddyNavigationMode m_buddyNavigationMode = BuddyNavigationMode::followingCursor;
    QString m_navigationBubbleText;
    double m_navigationBubbleOpacity = 0;
    QSizeF m_navigationBubbleSize { 0, 0 };
    QPointF m_cursorPositionWhenNavigationStarted { 0, 0 };
    double m_buddyFlightScale = 1.0;
    double m_navigationBubbleScale = 1.0;
    bool m_isReturningToCursor = false;
    QUuid m_currentNavigationSessionID;

    bool m_isAppeared = false;
    quint64 m_pointerSubscription = 0;
    int m_lastHandWaveTrigger = 0;
    int m_changeDepth = 0;
    bool m_isDirty = false;

    ScheduledTimer m_blinkTimer;
    ScheduledTimer m_boredTimer;
    ScheduledTimer m_handWaveTimer;
    // The greeting's steps are held here so that a view going away stops them (and never presents the video).
    ScheduledTimer m_welcomeStepTimer;
    ScheduledTimer m_welcomeFadeTimer;
    ScheduledTimer m_welcomeFinishTimer;
    int m_welcomeIndex = 0;

    FrameClock m_flightClock;
    FlightPath m_flight;
    int m_flightFrame = 0;
    std::function<void()> m_flightCompletion;
};
