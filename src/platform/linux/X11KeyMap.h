#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

typedef struct _XDisplay Display;

// Translates X11 keys into the stored shortcut's key codes (KeyCodes) and the modifier bits of KeyModifierFlags. Keys
// are matched by what they mean in the active layout (the keysym of their first level), so a key found through an
// X11 keycode and the same key found through a Qt::Key agree, and a key remapped to Control counts as Control. Keys
// the fixed numbering has no place for (ñ, ç, the AZERTY digit row, dead keys, Print) are numbered after their
// keysym. The keysyms are those of the active group, so a desktop with two layouts maps keys as the one in use
// does. Alt counts as Option, Super as Command; AltGr is a level shift of its own, never Option.
class X11KeyMap
{
public:
    X11KeyMap() = default;
    // `keysyms[i]` is the first-level keysym of keycode `firstKeycode + i` (0 for none).
    X11KeyMap(quint32 firstKeycode, std::vector<quint32> keysyms);

    // The display's current keyboard mapping in the keyboard's active group (layout), read through XKB where the
    // server has it and from the core mapping otherwise; empty when it cannot be read.
    static X11KeyMap fromDisplay(Display *display);

    // The key's code, fixed or after its keysym; none for a key without a keysym the numbering can hold.
    std::optional<quint16> keyCode(quint32 x11Keycode) const;
    // What the key shows without modifiers ("k", "ñ", "´", "7" for the keypad's 7, "print"); empty for none.
    QString characters(quint32 x11Keycode) const;
    // The modifier bit the key holds down, or 0 for a key that is no modifier.
    quint64 modifierFlag(quint32 x11Keycode) const;
    quint32 keysym(quint32 x11Keycode) const;

    // The fixed numbering only.
    static std::optional<quint16> keyCodeForKeysym(quint32 keysym);
    // The fixed numbering, else the code after the keysym itself.
    static std::optional<quint16> keyCodeForLayoutKeysym(quint32 keysym);
    static QString charactersForKeysym(quint32 keysym);
    static quint64 modifierFlagForKeysym(quint32 keysym);
    // `keypad` is set for keys of the numeric keypad (Qt::KeypadModifier), whose digits have codes of their own.
    static std::optional<quint16> keyCodeForQtKey(int qtKey, bool keypad = false);
    // The modifier bit a Qt modifier key holds down (Qt::Key_Control, Qt::Key_Alt...), or 0 for any other key.
    static quint64 modifierFlagForQtKey(int qtKey);

private:
    quint32 m_firstKeycode = 0;
    std::vector<quint32> m_keysyms;
};
