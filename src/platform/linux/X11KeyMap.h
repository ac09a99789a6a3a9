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
// does. Where the active group leaves a key without a Latin meaning, the key also has the Latin name another group
// gives it, as desktop toolkits name such keys in their shortcuts, so that a shortcut on a letter still fires while
// a Russian, Greek or Hebrew group is active:
// - a key that types a letter of another script (л, λ, ש) is named by the Latin keysym of the first group that
//   gives it one;
// - any other key that types no letter a-z (the ";" of a Greek Q, the "/" of a Hebrew Q, the "ŝ" of an Esperanto Q)
//   is named by the letter a-z of the first group that gives it one, as long as the active group types that letter
//   on no key of its own: a group's own punctuation (AZERTY's "," where QWERTY has M, the ";" where German has ö)
//   stays what it is.
// Alt counts as Option, Super as Command; AltGr is a level shift of its own, never Option.
class X11KeyMap
{
public:
    // One key as the keyboard describes it: the first-level keysym of each of its groups (0 for none), and which
    // of them the keyboard's active group selects on this key.
    struct KeyGroups {
        std::vector<quint32> keysyms;
        size_t active = 0;
    };

    X11KeyMap() = default;
    // `keysyms[i]` is the first-level keysym of keycode `firstKeycode + i` (0 for none) in the active group;
    // `latinKeysyms[i]` that key's Latin name from another group (0 for none).
    X11KeyMap(quint32 firstKeycode, std::vector<quint32> keysyms, std::vector<quint32> latinKeysyms = {});

    // The key map of the keys `keys` describe, from `firstKeycode` on: the active group's keysyms and the Latin
    // names the other groups give them.
    static X11KeyMap fromKeyGroups(quint32 firstKeycode, const std::vector<KeyGroups> &keys);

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
    // For a key the active group leaves without a Latin meaning: its code and text by the Latin name another group
    // gives it ("k" for the key of л in a us,ru desktop, "q" for the key of a Greek ";"). None (empty) otherwise.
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
