/*
 * Implements the push-to-talk shortcut: display names for modifiers and special keys, the valid
 * and pressable checks, a JSON round trip, and storage in the standard UserDefaults.
 * loadConfiguration first tries the stored JSON. Failing that, it migrates a recognised older
 * preset name by saving the new form and removing the old key. Otherwise it returns the default.
 * Flags above the signed 64-bit range are written as a JSON double and read back through
 * unsignedInteger.
 */
#include "voice/BuddyPushToTalkShortcut.h"

#include "core/UserDefaults.h"
#include "platform/KeyCodes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace BuddyPushToTalkShortcut {

namespace {

// Named as the keys are labelled on the keyboards this runs on (Option is Alt, Command is Super); the names are
// the same in English and Spanish.
constexpr std::array<std::pair<quint64, const char *>, 5> modifierNames { {
    { controlModifierFlag, "ctrl" },
    { optionModifierFlag, "alt" },
    { shiftModifierFlag, "shift" },
    { commandModifierFlag, "super" },
    { functionModifierFlag, "fn" },
} };

// Two codes, 36 and 76, both show as "return". Lookup is a linear scan that returns the first
// match.
constexpr std::array<std::pair<quint16, const char *>, 22> specialKeyNames { {
    { 36, "return" },
    { 76, "return" },
    { 48, "tab" },
    { 49, "space" },
    { 51, "delete" },
    { 53, "esc" },
    { 96, "f5" },
    { 97, "f6" },
    { 98, "f7" },
    { 99, "f3" },
    { 100, "f8" },
    { 101, "f9" },
    { 103, "f11" },
    { 109, "f10" },
    { 111, "f12" },
    { 118, "f4" },
    { 120, "f2" },
    { 122, "f1" },
    { 123, "left" },
    { 124, "right" },
    { 125, "down" },
    { 126, "up" },
} };

// Maps an older stored preset name to its modifier flags and optional key. A null keyDisplay means
// the preset has no key.
struct LegacyPreset {
    const char *name;
    quint64 flags;
    std::optional<quint16> keyCode;
    const char *keyDisplay;
};

const std::array<LegacyPreset, 5> legacyPresets { {
    { "shift_function", shiftModifierFlag | functionModifierFlag, std::nullopt, nullptr },
    { "control_option", controlModifierFlag | optionModifierFlag, std::nullopt, nullptr },
    { "shift_control", shiftModifierFlag | controlModifierFlag, std::nullopt, nullptr },
    { "control_option_space", controlModifierFlag | optionModifierFlag, spaceKeyCode, "space" },
    { "shift_control_space", shiftModifierFlag | controlModifierFlag, spaceKeyCode, "space" },
} };

// A JSON number that is a whole, non-negative value up to `maximum`.
std::optional<quint64> unsignedInteger(const QJsonValue &value, quint64 maximum)
{
    // Non-numbers give none. toInteger answers -1 for values that are not whole or lie outside the
    // qint64 range; 1.5, for example, falls to the double branch and is rejected there.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    std::optional<quint64> result;
    if (const qint64 integer = value.toInteger(-1); integer >= 0) {
        result = quint64(integer);
    } else {
        // Beyond the signed range the parser keeps a double; accept it only when it is whole and fits.
        const double number = value.toDouble();
        // Only the range from 2^63 up to, but not including, 2^64 is taken here, since 2^64 itself
        // would overflow the cast. Negative numbers never pass.
        if (number >= 0x1p63 && number < 0x1p64 && std::floor(number) == number) {
            result = static_cast<quint64>(number);
        }
    }
    if (!result || *result > maximum) {
        return std::nullopt;
    }
    return result;
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

QStringList ShortcutConfiguration::displayParts() const
{
    QStringList parts = modifierDisplayNames(modifierFlagsRawValue & modifierMask);
    if (keyDisplay && !keyDisplay->isEmpty()) {
        parts.append(*keyDisplay);
    }
    return parts;
}

bool ShortcutConfiguration::isValid() const
{
    if ((modifierFlagsRawValue & modifierMask) == 0) {
        return false;
    }
    // Without a key code, two display parts are needed: two modifiers, or one modifier plus a key
    // display. For example, Control alone is invalid, and Control with Option is valid.
    return keyCode.has_value() || displayParts().size() >= 2;
}

bool ShortcutConfiguration::isPressable() const
{
    // The Function bit is tested on the raw flags; it is the only test here that does not involve
    // the key code.
    if (modifierFlagsRawValue & functionModifierFlag) {
        return false;
    }
    return !keyCode || KeyCodes::isKnown(*keyCode);
}

QByteArray ShortcutConfiguration::toJson() const
{
    QJsonObject object;
    // Flags up to the qint64 maximum are stored as exact integers. Larger ones go out as a double,
    // which cannot hold every 64-bit value exactly.
    if (modifierFlagsRawValue <= quint64(std::numeric_limits<qint64>::max())) {
        object.insert(QStringLiteral("modifierFlagsRawValue"), qint64(modifierFlagsRawValue));
    } else {
        object.insert(QStringLiteral("modifierFlagsRawValue"), double(modifierFlagsRawValue));
    }
    if (keyCode) {
        object.insert(QStringLiteral("keyCode"), int(*keyCode));
    }
    if (keyDisplay) {
        object.insert(QStringLiteral("keyDisplay"), *keyDisplay);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ShortcutConfiguration> ShortcutConfiguration::fromJson(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();

    ShortcutConfiguration configuration;
    const auto flags
        = unsignedInteger(object.value(QStringLiteral("modifierFlagsRawValue")), std::numeric_limits<quint64>::max());
    if (!flags) {
        return std::nullopt;
    }
    configuration.modifierFlagsRawValue = *flags;

    const QJsonValue keyCode = object.value(QStringLiteral("keyCode"));
    // A JSON null is treated the same as an absent key code.
    if (!keyCode.isUndefined() && !keyCode.isNull()) {
        const auto code = unsignedInteger(keyCode, std::numeric_limits<quint16>::max());
        if (!code) {
            return std::nullopt;
        }
        configuration.keyCode = quint16(*code);
    }

    const QJsonValue keyDisplay = object.value(QStringLiteral("keyDisplay"));
    if (!keyDisplay.isUndefined() && !keyDisplay.isNull()) {
        // A key display that is present but not a string rejects the whole configuration, rather
        // than just dropping the field.
        if (!keyDisplay.isString()) {
            return std::nullopt;
        }
        configuration.keyDisplay = keyDisplay.toString();
    }
    return configuration;
}

QStringList modifierDisplayNames(quint64 flags)
{
    QStringList names;
    for (const auto &[flag, name] : modifierNames) {
        // Names follow the order of modifierNames, not the order of the bits; bits outside those
        // five produce no name.
        if (flags & flag) {
            names.append(QString::fromLatin1(name));
        }
    }
    return names;
}

std::optional<QString> specialKeyDisplayName(quint16 keyCode)
{
    for (const auto &[code, name] : specialKeyNames) {
        if (code == keyCode) {
            return QString::fromLatin1(name);
        }
    }
    return std::nullopt;
}

std::optional<QString> keyDisplay(quint16 keyCode, const QString &charactersIgnoringModifiers)
{
    if (auto special = specialKeyDisplayName(keyCode)) {
        return special;
    }
    // For example, characters " A " become "a"; text that is only whitespace gives none.
    const QString text = charactersIgnoringModifiers.trimmed().toLower();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

bool saveConfiguration(const ShortcutConfiguration &configuration)
{
    // A configuration that fails these checks is not stored, yet true is returned. False comes
    // only from a failed sync.
    if (!configuration.isValid() || !configuration.isPressable()) {
        return true;
    }
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setData(key(configurationDefaultsKey), configuration.toJson());
    return defaults.sync();
}

ShortcutConfiguration loadConfiguration()
{
    UserDefaults &defaults = UserDefaults::standard();
    if (const auto stored = defaults.data(key(configurationDefaultsKey))) {
        // Unusable data stays where it is; it may come from a newer version.
        if (const auto configuration = ShortcutConfiguration::fromJson(*stored);
            configuration && configuration->isValid() && configuration->isPressable()) {
            return *configuration;
        }
    }

    // Reached when there is no stored JSON, or it fails to parse or fails either check.
    const auto legacy = defaults.string(key(legacyOptionDefaultsKey));
    if (!legacy) {
        return ShortcutConfiguration::defaultConfiguration();
    }
    for (const LegacyPreset &preset : legacyPresets) {
        // A preset the keyboard cannot press (Shift + Function) is left as an unknown name is.
        if (*legacy == QLatin1String(preset.name) && !(preset.flags & functionModifierFlag)) {
            ShortcutConfiguration configuration;
            configuration.modifierFlagsRawValue = preset.flags;
            configuration.keyCode = preset.keyCode;
            if (preset.keyDisplay) {
                configuration.keyDisplay = QString::fromLatin1(preset.keyDisplay);
            }
            // The migrated preset is saved as JSON, and the old key is removed whatever
            // saveConfiguration returns. The next load then reads the new form.
            saveConfiguration(configuration);
            defaults.remove(key(legacyOptionDefaultsKey));
            return configuration;
        }
    }
    return ShortcutConfiguration::defaultConfiguration();
}

} // namespace BuddyPushToTalkShortcut
