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
// does. A key that types a letter of another script than Latin in the active group (л, λ, ש) also has its Latin
// name: the keysym of the first group that gives it a Latin one, as desktop toolkits name such keys in their
// shortcuts, so that a shortcut on K still fires while a Russian or Greek group is active. Alt counts as Option,
// Super as Command; AltGr is a level shift of its own, never Option.
class X11KeyMap
{
public:
    X11KeyMap() = default;
    // `keysyms[i]` is the first-level keysym of keycode `firstKeycode + i` (0 for none) in the active group;
    // `latinKeysyms[i]` that key's Latin keysym in another group (0 for none), where the active one is not Latin.
    X11KeyMap(quint32 firstKeycode, std::vector<quint32> keysyms, std::vector<quint32> latinKeysyms = {});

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
    // For a key whose active keysym is a letter of another script: its code and text by the Latin keysym another
    // group gives it ("k" for the key of л in a us,ru desktop). None (empty) for every other key.
    std::optional<quint16> latinKeyCode(quint32 x11Keycode) const;
    QString latinCharacters(quint32 x11Keycode) const;
    quint32 latinKeysym(quint32 x11Keycode) const;

    // A letter of a script other than Latin (Cyrillic, Greek, Hebrew, Arabic...); digits, signs, dead keys and
    // function keys belong to no script.
    static bool isNonLatinLetterKeysym(quint32 keysym);
    // A Latin letter, or a digit or sign of the Latin-1 set: what a key's Latin name may be.
    static bool isLatinKeysym(quint32 keysym);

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
    std::vector<quint32> m_latinKeysyms;
};
