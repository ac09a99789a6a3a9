/*
 * Turns the key events of a KeyEventSource into push-to-talk transitions, Escape stop requests and
 * "other key while held" reports. start() checks both permissions, starts the source and on
 * failure backs off by skipping a doubling number of later calls. stop() resets the back-off and
 * the pressed state, and it also runs when the source reports it stopped itself. handleKeyEvent
 * reloads the saved shortcut for each event and compares it with the pressed state kept between
 * events. Each setter emits its change signal only when the value actually changes.
 */
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include "core/Log.h"

#include <algorithm>

using BuddyPushToTalkShortcut::ShortcutTransition;

namespace {

QString trueOrFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The source's signals are connected here, but the source is not started until start().
GlobalPushToTalkShortcutMonitor::GlobalPushToTalkShortcutMonitor(KeyEventSource &keyEventSource, QObject *parent)
    : QObject(parent)
    , m_keyEventSource(&keyEventSource)
{
    connect(&keyEventSource, &KeyEventSource::keyEvent, this, &GlobalPushToTalkShortcutMonitor::handleKeyEvent);
    connect(&keyEventSource, &KeyEventSource::stoppedUnexpectedly, this,
        &GlobalPushToTalkShortcutMonitor::handleSourceStopped);
}

// Stopping also stops the source, which outlives the monitor.
GlobalPushToTalkShortcutMonitor::~GlobalPushToTalkShortcutMonitor()
{
    stop();
}

void GlobalPushToTalkShortcutMonitor::start()
{
    if (!m_keyEventSource) {
        return;
    }
    // An already running source only refreshes the state and clears any old failure.
    if (m_keyEventSource->isRunning()) {
        setEventTapRunning(true);
        setLastStartFailureReason(std::nullopt);
        return;
    }

    // The source could not start last time: each try costs connections to the display, so they are spaced out.
    const bool retrying = m_skipsBeforeRetry > 0;
    // Trace: a first failure sets the skip count to 1, so the next call is skipped and the one
    // after tries again. A second failure sets it to 2, then 4, up to 64.
    if (retrying && m_skippedStarts < m_skipsBeforeRetry) {
        ++m_skippedStarts;
        return;
    }
    m_skippedStarts = 0;

    const bool accessibility = m_keyEventSource->isAccessibilityTrusted();
    const bool inputMonitoring = m_keyEventSource->isInputMonitoringAllowed();
    if (!retrying) {
        Log::info(
            QStringLiteral("🎛️ Global push-to-talk: starting monitor (accessibility: %1, inputMonitoring: %2)")
                .arg(trueOrFalse(accessibility), trueOrFalse(inputMonitoring)));
    }
    // A missing permission costs no display connection, so the back-off is dropped and the next
    // poll checks again at once.
    if (!accessibility || !inputMonitoring) {
        m_skipsBeforeRetry = 0;
    }
    if (!accessibility) {
        setEventTapRunning(false);
        setLastStartFailureReason(StartFailureReason::accessibilityPermissionMissing);
        Log::warning(QStringLiteral("⚠️ Global push-to-talk: missing Accessibility permission"));
        return;
    }
    if (!inputMonitoring) {
        setEventTapRunning(false);
        setLastStartFailureReason(StartFailureReason::inputMonitoringPermissionMissing);
        Log::warning(QStringLiteral("⚠️ Global push-to-talk: missing Input Monitoring permission"));
        return;
    }

    const auto failed = [this, retrying](StartFailureReason reason, const QString &line) {
        setEventTapRunning(false);
        // The same failure again is not news.
        if (!retrying || m_lastStartFailureReason != reason) {
            Log::warning(line);
        }
        setLastStartFailureReason(reason);
        // The clamp turns 0 into 1 on the first failure and caps the doubling at
        // maximumSkippedStarts.
        m_skipsBeforeRetry = std::clamp(m_skipsBeforeRetry * 2, 1, maximumSkippedStarts);
    };
    switch (m_keyEventSource->start()) {
    case KeyEventSource::StartResult::creationFailed:
        failed(StartFailureReason::eventTapCreationFailed,
            QStringLiteral("⚠️ Global push-to-talk: couldn't create key event tap"));
        return;
    case KeyEventSource::StartResult::attachFailed:
        // The source is stopped before the failure is recorded, so the next try starts it from
        // scratch.
        m_keyEventSource->stop();
        failed(StartFailureReason::runLoopSourceCreationFailed,
            QStringLiteral("⚠️ Global push-to-talk: couldn't attach key event tap to the event loop"));
        return;
    case KeyEventSource::StartResult::started:
        break;
    }
    // A success clears the back-off, so a later failure starts again from one skipped call.
    m_skipsBeforeRetry = 0;
    setEventTapRunning(true);
    setLastStartFailureReason(std::nullopt);
    Log::info(QStringLiteral("✅ Global push-to-talk: event tap is running"));
}

// The counters are reset so that a start() after stop() tries at once. The pressed state is
// cleared through its change signal, but no released transition is sent.
void GlobalPushToTalkShortcutMonitor::stop()
{
    m_skipsBeforeRetry = 0;
    m_skippedStarts = 0;
    setShortcutCurrentlyPressed(false);
    setEventTapRunning(false);
    if (m_keyEventSource) {
        m_keyEventSource->stop();
    }
}

// A later start() can bring the source back, because stop() cleared the back-off.
void GlobalPushToTalkShortcutMonitor::handleSourceStopped()
{
    Log::warning(QStringLiteral("⚠️ Global push-to-talk: lost the connection to the display, monitor stopped"));
    stop();
}

void GlobalPushToTalkShortcutMonitor::handleKeyEvent(const KeyboardEvent &event)
{
    // Subscribers run inside this call and may stop or even destroy the monitor.
    QPointer<GlobalPushToTalkShortcutMonitor> self(this);

    // Checked before the shortcut is matched, so an Escape key-down still goes on to shortcut
    // matching when the monitor survives.
    if (event.type == KeyboardEvent::Type::keyDown && event.keyCode == BuddyPushToTalkShortcut::escapeKeyCode
        && !event.isAutorepeat) {
        Q_EMIT stopSpeechPublisher();
        if (!self) {
            return;
        }
    }

    const bool wasPressed = m_isShortcutCurrentlyPressed;
    // Loaded for every event so that a newly saved shortcut applies at once.
    const auto shortcut = BuddyPushToTalkShortcut::loadConfiguration();
    // Only the bits in modifierMask count; extra held modifiers do not prevent a match.
    const quint64 required = shortcut.modifierFlagsRawValue & BuddyPushToTalkShortcut::modifierMask;
    const bool requiredModifiersHeld = (event.modifierFlags & required) == required;

    auto transition = ShortcutTransition::none;
    // Modifier-only shortcut. With Control+Alt required, a change to Control+Alt gives pressed,
    // and letting go of Alt afterwards gives released.
    if (!shortcut.keyCode) {
        // The report returns early: the shortcut stays pressed and no transition is sent for this
        // key.
        if (wasPressed && event.type == KeyboardEvent::Type::keyDown && !event.isAutorepeat) {
            Q_EMIT otherKeyPressedWhileHeldPublisher();
            return;
        }
        if (event.type == KeyboardEvent::Type::flagsChanged) {
            if (requiredModifiersHeld && !wasPressed) {
                transition = ShortcutTransition::pressed;
            } else if (!requiredModifiersHeld && wasPressed) {
                transition = ShortcutTransition::released;
            }
        }
    } else if ((event.hasKeyCode && event.keyCode == *shortcut.keyCode) || event.latinKeyCode == shortcut.keyCode) {
        // Auto-repeated key-downs while held fail !wasPressed, so they give no second pressed.
        if (event.type == KeyboardEvent::Type::keyDown && requiredModifiersHeld && !wasPressed) {
            transition = ShortcutTransition::pressed;
        } else if (event.type == KeyboardEvent::Type::keyUp && wasPressed) {
            // Letting go of the key ends the press even when the modifiers went first.
            transition = ShortcutTransition::released;
        }
    }

    if (transition == ShortcutTransition::none) {
        return;
    }
    // The state is set before the transition is sent so subscribers read the new value. Its change
    // signal can destroy the monitor, hence the check that follows.
    setShortcutCurrentlyPressed(transition == ShortcutTransition::pressed);
    if (!self) {
        return;
    }
    Q_EMIT shortcutTransitionPublisher(transition);
}

void GlobalPushToTalkShortcutMonitor::setShortcutCurrentlyPressed(bool pressed)
{
    if (m_isShortcutCurrentlyPressed != pressed) {
        m_isShortcutCurrentlyPressed = pressed;
        Q_EMIT isShortcutCurrentlyPressedChanged(pressed);
    }
}

void GlobalPushToTalkShortcutMonitor::setEventTapRunning(bool running)
{
    if (m_isEventTapRunning != running) {
        m_isEventTapRunning = running;
        Q_EMIT isEventTapRunningChanged(running);
    }
}

void GlobalPushToTalkShortcutMonitor::setLastStartFailureReason(std::optional<StartFailureReason> reason)
{
    if (m_lastStartFailureReason != reason) {
        m_lastStartFailureReason = reason;
        Q_EMIT lastStartFailureReasonChanged();
    }
}
