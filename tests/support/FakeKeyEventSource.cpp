/*
 * Turns the test's presses and releases into the keyboard events a running source would emit. The
 * set of held keys is the one state, and every event's modifier flags are computed from it.
 * Modifier keys become flagsChanged events and other keys keyDown/keyUp, with `characters` taken
 * from keyCharacters and grabbedKeys deciding whether the event reached the watched window. Held
 * keys are tracked even while stopped, but send() drops events unless start() has succeeded, so a
 * test must start the source before its key presses are seen.
 */
#include "support/FakeKeyEventSource.h"

#include "voice/BuddyPushToTalkShortcut.h"

namespace {

// Maps both the left and right code of a modifier to the one flag from BuddyPushToTalkShortcut;
// any other key gives 0, which press, repeat and release use as their test for "not a modifier".
quint64 modifierFlag(quint16 keyCode)
{
    using namespace BuddyPushToTalkShortcut;
    switch (keyCode) {
    case FakeKeyEventSource::leftControl:
    case FakeKeyEventSource::rightControl:
        return controlModifierFlag;
    case FakeKeyEventSource::leftOption:
    case FakeKeyEventSource::rightOption:
        return optionModifierFlag;
    case FakeKeyEventSource::leftShift:
    case FakeKeyEventSource::rightShift:
        return shiftModifierFlag;
    case FakeKeyEventSource::leftCommand:
    case FakeKeyEventSource::rightCommand:
        return commandModifierFlag;
    default:
        return 0;
    }
}

} // namespace

KeyEventSource::StartResult FakeKeyEventSource::start()
{
    // Counted even when already running, so a test sees every start call; a running source stays
    // running and reports started whatever nextStartResult holds.
    ++startCount;
    if (m_running) {
        return StartResult::started;
    }
    // Only a started result marks the source running; any other result leaves it stopped, so later
    // events are dropped.
    m_running = nextStartResult == StartResult::started;
    return nextStartResult;
}

void FakeKeyEventSource::stop()
{
    ++stopCount;
    m_running = false;
}

quint64 FakeKeyEventSource::heldModifierFlags() const
{
    quint64 flags = 0;
    // An OR over all held keys, so holding left and right Shift gives one Shift flag, and
    // releasing one of them keeps it set.
    for (quint16 key : m_held) {
        flags |= modifierFlag(key);
    }
    return flags;
}

void FakeKeyEventSource::press(quint16 keyCode)
{
    // Read before the insert, because a second press of a key already held is what makes the event
    // an autorepeat.
    const bool wasHeld = m_held.contains(keyCode);
    m_held.insert(keyCode);
    // A modifier pressed again while held sends nothing, since its flag is already part of the
    // state.
    if (modifierFlag(keyCode)) {
        if (!wasHeld) {
            send({ KeyboardEvent::Type::flagsChanged, keyCode, heldModifierFlags(), false });
        }
        return;
    }
    // The last field is wasHeld, so a repeated press of a held key goes out as an autorepeat
    // keyDown.
    KeyboardEvent event { KeyboardEvent::Type::keyDown, keyCode, heldModifierFlags(), wasHeld };
    event.characters = keyCharacters.value(keyCode);
    event.reachedWatchedWindow = !grabbedKeys.contains(keyCode);
    send(event);
}

void FakeKeyEventSource::repeat(quint16 keyCode)
{
    if (m_held.contains(keyCode) && !modifierFlag(keyCode)) {
        KeyboardEvent event { KeyboardEvent::Type::keyDown, keyCode, heldModifierFlags(), true };
        event.characters = keyCharacters.value(keyCode);
        event.reachedWatchedWindow = !grabbedKeys.contains(keyCode);
        send(event);
    }
}

void FakeKeyEventSource::release(quint16 keyCode)
{
    // Removed first, so the event's flags no longer include a released modifier; a key that was
    // not held still sends its keyUp or flagsChanged.
    m_held.remove(keyCode);
    const auto type = modifierFlag(keyCode) ? KeyboardEvent::Type::flagsChanged : KeyboardEvent::Type::keyUp;
    KeyboardEvent event { type, keyCode, heldModifierFlags(), false };
    if (type == KeyboardEvent::Type::keyUp) {
        event.characters = keyCharacters.value(keyCode);
    }
    send(event);
}

void FakeKeyEventSource::pressAll(std::initializer_list<quint16> keyCodes)
{
    for (quint16 key : keyCodes) {
        press(key);
    }
}

void FakeKeyEventSource::releaseAll(std::initializer_list<quint16> keyCodes)
{
    for (quint16 key : keyCodes) {
        release(key);
    }
}

void FakeKeyEventSource::loseConnection()
{
    if (m_running) {
        m_running = false;
        Q_EMIT stoppedUnexpectedly();
    }
}

void FakeKeyEventSource::send(const KeyboardEvent &event)
{
    if (m_running) {
        Q_EMIT keyEvent(event);
    }
}
