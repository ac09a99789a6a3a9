#pragma once

#include "platform/KeyModifierFlags.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The push-to-talk shortcut: the key combination held anywhere on the desktop to speak to the companion.
// Modifier bits and key codes keep the numbering the stored JSON has always used (Control 0x40000, Option
// 0x80000, ...; Escape 53, Space 49), whatever keyboard they come from (KeyCodes). On Linux Option is Alt and
// Command is Super; Function has no key, so a shortcut needing it, like one whose key code no key map gives, could
// never be pressed and is neither stored nor loaded.
namespace BuddyPushToTalkShortcut {

inline constexpr quint64 controlModifierFlag = KeyModifierFlags::control;
inline constexpr quint64 optionModifierFlag = KeyModifierFlags::option;
inline constexpr quint64 shiftModifierFlag = KeyModifierFlags::shift;
inline constexpr quint64 commandModifierFlag = KeyModifierFlags::command;
inline constexpr quint64 functionModifierFlag = KeyModifierFlags::function;
// The bits that take part in matching and display; any other bit is carried along untouched.
inline constexpr quint64 modifierMask = 0x9E0000;

inline constexpr quint16 escapeKeyCode = 53;
inline constexpr quint16 spaceKeyCode = 49;

inline constexpr char configurationDefaultsKey[] = "pushToTalkShortcutConfiguration";
// Older preset name; read only to migrate it.
inline constexpr char legacyOptionDefaultsKey[] = "pushToTalkShortcutOption";

enum class ShortcutTransition { none, pressed, released };

struct ShortcutConfiguration {
    quint64 modifierFlagsRawValue = controlModifierFlag | optionModifierFlag;
    std::optional<quint16> keyCode;
    std::optional<QString> keyDisplay;

    // Control + Option, no key.
    static ShortcutConfiguration defaultConfiguration() { return {}; }

    // Modifier names in display order, then the key's text when there is one.
    QStringList displayParts() const;

    // At least one modifier, and at least two display parts when there is no key code.
    bool isValid() const;
    // The keyboard can press it: no Function bit, and a key code some key map gives.
    bool isPressable() const;

    // Compact JSON object: "modifierFlagsRawValue" always, "keyCode" and "keyDisplay" only when present.
    QByteArray toJson() const;
    // None when the bytes are not such an object (the flags missing or not an unsigned integer, the key code
    // not a 16-bit unsigned integer, the key display not a string). Null optional members count as absent.
    static std::optional<ShortcutConfiguration> fromJson(const QByteArray &json);

    // Raw flags compared whole, not masked.
    friend bool operator==(const ShortcutConfiguration &, const ShortcutConfiguration &) = default;
};

// Names of the modifiers set in `flags`, in the order "ctrl", "alt" (Option), "shift", "super" (Command), "fn".
QStringList modifierDisplayNames(quint64 flags);

// "return", "tab", "space", "esc", "f1"... for keys whose characters say nothing; none for the others.
std::optional<QString> specialKeyDisplayName(quint16 keyCode);

// The text shown for a recorded key: its special name, else its characters (ignoring modifiers) trimmed and
// lowercased; none when that leaves nothing.
std::optional<QString> keyDisplay(quint16 keyCode, const QString &charactersIgnoringModifiers);

// Stores a valid, pressable configuration in the standard user defaults and writes them to disk; any other is
// ignored. False when the settings file could not be written (the shortcut is kept in memory and written later).
bool saveConfiguration(const ShortcutConfiguration &configuration);

// The stored configuration when it is valid and pressable, else the migrated older preset (when pressable), else
// the default. Read afresh on every call, so a newly saved shortcut applies to the next key event.
ShortcutConfiguration loadConfiguration();

} // namespace BuddyPushToTalkShortcut
