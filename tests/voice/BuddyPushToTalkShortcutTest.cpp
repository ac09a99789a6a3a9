/*
 * Tests the push-to-talk shortcut model, a ShortcutConfiguration made of raw modifier flags, an
 * optional key code and an optional key display. It covers how a configuration is shown, judged
 * valid and compared, how key names are derived, and how it travels through JSON. It also covers
 * how saveConfiguration and loadConfiguration use the user defaults store, including moving an
 * older preset name into the JSON key. The store tests run inside a TestEnvironment and read and
 * write its defaults directly.
 */
#include "voice/BuddyPushToTalkShortcut.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace BuddyPushToTalkShortcut;

namespace {

// Brace-builds a configuration in field order; key code and display default to absent, which is
// distinct from 0 or an empty string.
ShortcutConfiguration shortcut(
    quint64 flags, std::optional<quint16> keyCode = std::nullopt, std::optional<QString> display = std::nullopt)
{
    return ShortcutConfiguration { flags, keyCode, display };
}

// The defaults keys as QStrings, for reading and writing the store directly in the tests below.
const QString storedKey = QString::fromLatin1(configurationDefaultsKey);
const QString legacyKey = QString::fromLatin1(legacyOptionDefaultsKey);

} // namespace

TEST(BuddyPushToTalkShortcutTest, DisplayPartsAndValidity)
{
    struct Case {
        const char *name;
        ShortcutConfiguration configuration;
        QStringList parts;
        bool valid;
    };
    // In these cases, parts come in the order ctrl, alt, shift, super, fn, then the key display,
    // whatever order the flags are written in. Without a modifier inside the shown mask, a
    // configuration is invalid even with a key. A single modifier needs a key code or a key
    // display beside it, while two modifiers are valid on their own.
    const Case cases[] = {
        { "default", ShortcutConfiguration::defaultConfiguration(), { "ctrl", "alt" }, true },
        { "every modifier with a key", shortcut(0x9E0000, 49, "k"), { "ctrl", "alt", "shift", "super", "fn", "k" },
            true },
        { "empty key display is left out", shortcut(0x9E0000, 49, ""), { "ctrl", "alt", "shift", "super", "fn" },
            true },
        { "bits outside the mask are not shown", shortcut(0x40000 | 0x10000 | 0x1, 49, "space"), { "ctrl", "space" },
            true },
        { "no modifier", shortcut(0, 49, "space"), { "space" }, false },
        { "only bits outside the mask", shortcut(0x10000, 49, "space"), { "space" }, false },
        { "one modifier alone", shortcut(shiftModifierFlag), { "shift" }, false },
        { "one modifier and a key", shortcut(commandModifierFlag, 0, "a"), { "super", "a" }, true },
        { "one modifier and a key display but no key code", shortcut(shiftModifierFlag, std::nullopt, "a"),
            { "shift", "a" }, true },
        { "one modifier and a key code without display", shortcut(commandModifierFlag, 0), { "super" }, true },
        { "function modifier is kept", shortcut(shiftModifierFlag | functionModifierFlag), { "shift", "fn" }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.configuration.displayParts(), c.parts);
        EXPECT_EQ(c.configuration.isValid(), c.valid);
    }
}

TEST(BuddyPushToTalkShortcutTest, EqualityComparesRawFlagsWhole)
{
    EXPECT_EQ(shortcut(0xC0000, 49, "space"), shortcut(0xC0000, 49, "space"));
    EXPECT_NE(shortcut(0xC0000), shortcut(0xC0000 | 0x100)); // differs outside the mask only
    EXPECT_NE(shortcut(0xC0000, 49), shortcut(0xC0000));
    EXPECT_NE(shortcut(0xC0000, 49, "space"), shortcut(0xC0000, 49));
    // An empty display and an absent one are different values, so the optional is compared as well
    // as its content.
    EXPECT_NE(shortcut(0xC0000, std::nullopt, ""), shortcut(0xC0000));
}

TEST(BuddyPushToTalkShortcutTest, KeyNames)
{
    EXPECT_EQ(specialKeyDisplayName(76), QStringLiteral("return"));
    EXPECT_EQ(specialKeyDisplayName(53), QStringLiteral("esc"));
    EXPECT_EQ(specialKeyDisplayName(122), QStringLiteral("f1"));
    // Codes without a special name give no value here; keyDisplay then falls back to the typed
    // text.
    EXPECT_FALSE(specialKeyDisplayName(0).has_value());

    // A code with a special name wins over the typed text, so this shows as "return" rather than a
    // carriage return.
    EXPECT_EQ(keyDisplay(76, QStringLiteral("\r")), QStringLiteral("return"));
    EXPECT_EQ(keyDisplay(0, QStringLiteral("A")), QStringLiteral("a"));
    // Otherwise the text is trimmed and lowercased, keeping non-ASCII letters; if nothing remains
    // after trimming, there is no display at all.
    EXPECT_EQ(keyDisplay(0, QStringLiteral(" Ä\n")), QStringLiteral("ä"));
    EXPECT_FALSE(keyDisplay(0, QStringLiteral(" \t\n")).has_value());
    EXPECT_FALSE(keyDisplay(0, QString()).has_value());

    EXPECT_EQ(modifierDisplayNames(0), QStringList());
    EXPECT_EQ(modifierDisplayNames(0x820000), (QStringList { "shift", "fn" }));
}

TEST(BuddyPushToTalkShortcutTest, JsonRoundTripAndRejectedForms)
{
    // The round trip includes the largest signed 64-bit flag value, the largest 16-bit key code
    // and a non-ASCII display, so none may be narrowed or mangled on the way.
    for (const ShortcutConfiguration &configuration : { shortcut(0xC0000), shortcut(0x9E0000 | 0x1, 49, "space"),
             shortcut(0x100000, 0, QString()), shortcut(0x7FFFFFFFFFFFFFFFull, 65535, "é") }) {
        EXPECT_EQ(ShortcutConfiguration::fromJson(configuration.toJson()), configuration);
    }
    // Absent fields are left out of the JSON rather than written as null.
    EXPECT_EQ(shortcut(0xC0000).toJson(), QByteArray(R"({"modifierFlagsRawValue":786432})"));

    // On reading, an explicit null key code counts as absent.
    EXPECT_EQ(ShortcutConfiguration::fromJson(R"({"modifierFlagsRawValue":262144,"keyCode":null})"), shortcut(0x40000));

    // Refused: input that is not an object, flags missing or not a non-negative whole number, a
    // key code outside 0..65535 or not a number, and a display that is not a string. In each case
    // fromJson returns no value rather than a partial configuration.
    const char *rejected[] = {
        "",
        "not json",
        "[262144]",
        R"({"keyCode":49})",
        R"({"modifierFlagsRawValue":"262144"})",
        R"({"modifierFlagsRawValue":-1})",
        R"({"modifierFlagsRawValue":262144.5})",
        R"({"modifierFlagsRawValue":262144,"keyCode":65536})",
        R"({"modifierFlagsRawValue":262144,"keyCode":-3})",
        R"({"modifierFlagsRawValue":262144,"keyCode":"49"})",
        R"({"modifierFlagsRawValue":262144,"keyDisplay":7})",
    };
    for (const char *json : rejected) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(ShortcutConfiguration::fromJson(QByteArray(json)).has_value());
    }
}

TEST(BuddyPushToTalkShortcutTest, SaveWritesOnlyValidConfigurations)
{
    TestEnvironment environment;
    // A lone modifier is invalid, so nothing is written and the key is never created.
    saveConfiguration(shortcut(shiftModifierFlag));
    EXPECT_FALSE(environment.defaults().contains(storedKey));

    // The extra low bit travels along unchanged: the load returns the raw flags whole.
    const auto chord = shortcut(commandModifierFlag | 0x8, 49, "space");
    saveConfiguration(chord);
    EXPECT_EQ(loadConfiguration(), chord);

    // An invalid save leaves the last valid configuration in place.
    saveConfiguration(shortcut(0, 49, "space"));
    EXPECT_EQ(loadConfiguration(), chord);
    // Nothing the keyboard cannot press is written either.
    saveConfiguration(shortcut(controlModifierFlag | functionModifierFlag));
    saveConfiguration(shortcut(controlModifierFlag, 200, "?"));
    EXPECT_EQ(loadConfiguration(), chord);
}

TEST(BuddyPushToTalkShortcutTest, LoadingFallsBackAndMigrates)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> stored;
        std::optional<QString> legacy;
        ShortcutConfiguration expected;
        bool legacyRemains;
    };
    const auto defaults = ShortcutConfiguration::defaultConfiguration();
    // Load order, as the cases show: a usable stored JSON value, then a recognised legacy preset
    // name, then the default. Legacy names match only exactly, so other case or surrounding spaces
    // count as unknown. A recognised preset is migrated, written as JSON and its legacy key
    // removed, while an unknown or unusable preset stays where it is.
    const Case cases[] = {
        { "nothing stored", std::nullopt, std::nullopt, defaults, false },
        { "stored value wins over legacy", shortcut(0x60000, 49, "space").toJson(), QStringLiteral("shift_function"),
            shortcut(0x60000, 49, "space"), true },
        // No key presses Function on this keyboard: the preset is left as an unknown name is.
        { "legacy shift_function", std::nullopt, QStringLiteral("shift_function"), defaults, true },
        { "legacy control_option", std::nullopt, QStringLiteral("control_option"), shortcut(0xC0000), false },
        { "legacy shift_control", std::nullopt, QStringLiteral("shift_control"), shortcut(0x60000), false },
        { "legacy control_option_space", std::nullopt, QStringLiteral("control_option_space"),
            shortcut(0xC0000, 49, "space"), false },
        { "legacy shift_control_space", std::nullopt, QStringLiteral("shift_control_space"),
            shortcut(0x60000, 49, "space"), false },
        { "legacy name in other case", std::nullopt, QStringLiteral("Control_Option_Space"), defaults, true },
        { "legacy name with spaces", std::nullopt, QStringLiteral(" shift_control"), defaults, true },
        { "stored without modifiers falls to legacy", QByteArray(R"({"modifierFlagsRawValue":0,"keyCode":49})"),
            QStringLiteral("shift_control"), shortcut(0x60000), false },
        { "stored shift alone falls to default", QByteArray(R"({"modifierFlagsRawValue":131072})"), std::nullopt,
            defaults, false },
        { "stored garbage falls to default", QByteArray("{oops"), std::nullopt, defaults, false },
        { "stored ctrl + fn falls to default", QByteArray(R"({"modifierFlagsRawValue":8650752})"), std::nullopt,
            defaults, false },
        { "stored key with fn falls to default",
            QByteArray(R"({"modifierFlagsRawValue":8650752,"keyCode":40,"keyDisplay":"k"})"), std::nullopt, defaults,
            false },
        { "stored key code no key map gives falls to default",
            QByteArray(R"({"modifierFlagsRawValue":262144,"keyCode":200})"), std::nullopt, defaults, false },
        { "stored modifier key as the key falls to default",
            QByteArray(R"({"modifierFlagsRawValue":262144,"keyCode":59})"), std::nullopt, defaults, false },
        { "stored key named after the layout loads", shortcut(0x40000, 0x80F1, "ñ").toJson(), std::nullopt,
            shortcut(0x40000, 0x80F1, "ñ"), false },
        { "stored dead key loads", shortcut(0x80000, 0xFE51, "´").toJson(), std::nullopt,
            shortcut(0x80000, 0xFE51, "´"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own TestEnvironment before touching the store.
        TestEnvironment environment;
        UserDefaults &store = environment.defaults();
        if (c.stored) {
            store.setData(storedKey, *c.stored);
        }
        if (c.legacy) {
            store.setString(legacyKey, *c.legacy);
        }

        EXPECT_EQ(loadConfiguration(), c.expected);

        EXPECT_EQ(store.contains(legacyKey), c.legacyRemains);
        // Migration is expected only where a legacy value was present and consumed; a stored value
        // that loses to the legacy preset is then overwritten.
        const bool migrated = c.legacy && !c.legacyRemains;
        if (migrated) {
            // The migrated value is what the next load finds, and the legacy key no longer takes part.
            EXPECT_EQ(ShortcutConfiguration::fromJson(store.data(storedKey).value_or(QByteArray())), c.expected);
        } else if (c.stored) {
            EXPECT_EQ(store.data(storedKey), c.stored); // unusable data is left untouched
        } else {
            EXPECT_FALSE(store.contains(storedKey));
        }
        // A second load gives the same result, so the migration step leaves nothing that changes
        // the next load.
        EXPECT_EQ(loadConfiguration(), c.expected);
    }
}
