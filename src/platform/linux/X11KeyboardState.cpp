/*
 * Keeps a 256-bit set of held keycodes, filled by seed and changed by each raw press or release,
 * and works the held modifier bits out of that set and the key map on every event.
 */
#include "platform/linux/X11KeyboardState.h"

void X11KeyboardState::seed(const char keys[32])
{
    m_heldKeys.reset();
    for (size_t keycode = 0; keycode < m_heldKeys.size(); ++keycode) {
        // Bit keycode % 8 of byte keycode / 8: keycode 10 is bit 2 of byte 1.
        m_heldKeys[keycode] = (keys[keycode / 8] >> (keycode % 8)) & 1;
    }
}

quint64 X11KeyboardState::heldModifierFlags() const
{
    quint64 flags = 0;
    for (size_t keycode = 0; keycode < m_heldKeys.size(); ++keycode) {
        if (m_heldKeys[keycode]) {
            flags |= m_keyMap.modifierFlag(quint32(keycode));
        }
    }
    return flags;
}

std::optional<KeyboardEvent> X11KeyboardState::rawKey(quint32 x11Keycode, bool press)
{
    if (x11Keycode >= m_heldKeys.size()) {
        return std::nullopt;
    }
    const bool wasHeld = m_heldKeys[x11Keycode];
    // Set before the flags are read, so a modifier's own press already counts in its event and its
    // release no longer does.
    m_heldKeys[x11Keycode] = press;
    const auto keyCode = m_keyMap.keyCode(x11Keycode);
    if (m_keyMap.modifierFlag(x11Keycode)) {
        if (press == wasHeld) {
            return std::nullopt; // a modifier repeating, or a release we already saw
        }
        return KeyboardEvent { KeyboardEvent::Type::flagsChanged, keyCode.value_or(0), heldModifierFlags(), false };
    }
    KeyboardEvent event { press ? KeyboardEvent::Type::keyDown : KeyboardEvent::Type::keyUp, keyCode.value_or(0),
        heldModifierFlags(), press && wasHeld };
    event.hasKeyCode = keyCode.has_value();
    event.characters = m_keyMap.characters(x11Keycode);
    event.latinKeyCode = m_keyMap.latinKeyCode(x11Keycode);
    event.latinCharacters = m_keyMap.latinCharacters(x11Keycode);
    return event;
}
