#pragma once

#include "platform/KeyEventSource.h"
#include "platform/linux/X11KeyMap.h"

#include <bitset>
#include <optional>

// The keyboard as raw X11 key events show it: which keys are held, and what each press or release means in the
// shortcut model's terms. Raw events carry no modifier state, so the held modifiers are worked out here from the
// held keys and the key map (a key remapped to Control counts as Control, and releases are never missed).
class X11KeyboardState
{
public:
    void setKeyMap(X11KeyMap keyMap) { m_keyMap = std::move(keyMap); }
    const X11KeyMap &keyMap() const { return m_keyMap; }

    // `keys` is the server's 32-byte key vector (XQueryKeymap); keys already down count as held.
    void seed(const char keys[32]);
    void reset() { m_heldKeys.reset(); }

    // The event a raw press or release gives; none for a modifier repeating or a release already seen.
    std::optional<KeyboardEvent> rawKey(quint32 x11Keycode, bool press);

    quint64 heldModifierFlags() const;

private:
    X11KeyMap m_keyMap;
    std::bitset<256> m_heldKeys;
};
