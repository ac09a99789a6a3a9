#pragma once

#include "platform/KeyEventSource.h"
#include "voice/BuddyPushToTalkShortcut.h"

#include <QObject>
#include <QPointer>

#include <optional>

// Watches the keyboard of the whole desktop and turns holding and letting go of the push-to-talk shortcut into
// `pressed` and `released`; every fresh Escape press is a request to stop speaking. It only observes: no key is
// ever taken from, changed for or delayed for another application. Main thread only.
//
// Control+Alt, the default modifier-only shortcut, is also how many desktop shortcuts begin (Ctrl+Alt+T,
// Ctrl+Alt+L, Ctrl+Alt+arrows). Typing does not release a modifier-only shortcut, but a fresh key press while it is
// held is reported on its own, so that the companion can drop a dictation that belongs to another shortcut.
class GlobalPushToTalkShortcutMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isShortcutCurrentlyPressed READ isShortcutCurrentlyPressed NOTIFY isShortcutCurrentlyPressedChanged)
    Q_PROPERTY(bool isEventTapRunning READ isEventTapRunning NOTIFY isEventTapRunningChanged)

public:
    enum class StartFailureReason {
        accessibilityPermissionMissing,
        inputMonitoringPermissionMissing,
        eventTapCreationFailed,
        runLoopSourceCreationFailed,
    };

    // The source is not started until start(); it must outlive the monitor.
    explicit GlobalPushToTalkShortcutMonitor(KeyEventSource &keyEventSource, QObject *parent = nullptr);
    ~GlobalPushToTalkShortcutMonitor() override;

    // After the source failed to start, later calls try again only after skipping 1, 2, 4 ... and at most this many
    // calls: the permission poll calls every 1.5 s, and a display without the input extension never gets one.
    static constexpr int maximumSkippedStarts = 64;

    // Starts observing, or records why not. Safe to call repeatedly.
    void start();
    // Stops observing; a held shortcut is forgotten without `released`. Safe when not running.
    void stop();

    bool isShortcutCurrentlyPressed() const { return m_isShortcutCurrentlyPressed; }
    bool isEventTapRunning() const { return m_isEventTapRunning; }
    std::optional<StartFailureReason> lastStartFailureReason() const { return m_lastStartFailureReason; }

Q_SIGNALS:
    // Each press and release of the shortcut, delivered synchronously while the key event is handled.
    void shortcutTransitionPublisher(BuddyPushToTalkShortcut::ShortcutTransition transition);
    // Once per fresh Escape press; held Escape repeats send nothing.
    void stopSpeechPublisher();
    // A fresh press of a non-modifier key while a modifier-only shortcut is held: the keys belong to another
    // shortcut. Sent after the stop-speech value of the same event; the shortcut stays pressed until released.
    void otherKeyPressedWhileHeldPublisher();

    void isShortcutCurrentlyPressedChanged(bool pressed);
    void isEventTapRunningChanged(bool running);
    void lastStartFailureReasonChanged();

private:
    void handleKeyEvent(const KeyboardEvent &event);
    void handleSourceStopped();
    void setShortcutCurrentlyPressed(bool pressed);
    void setEventTapRunning(bool running);
    void setLastStartFailureReason(std::optional<StartFailureReason> reason);

    QPointer<KeyEventSource> m_keyEventSource;
    bool m_isShortcutCurrentlyPressed = false;
    bool m_isEventTapRunning = false;
    std::optional<StartFailureReason> m_lastStartFailureReason;
    // The back-off after a failed start of the source: calls to skip before the next try, and those skipped.
    int m_skipsBeforeRetry = 0;
    int m_skippedStarts = 0;
};
