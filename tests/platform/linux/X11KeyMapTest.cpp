/*
 * Pins down how X11KeyMap turns X keysyms and Qt keys into the key codes of
 * BuddyPushToTalkShortcut and KeyCodes, and which modifier flag a key carries. Static lookups are
 * checked against tables of cases. Instances are built from a first keycode and one keysym per
 * key, or through fromKeyGroups from each key's layout groups and active group, and are then
 * queried by X11 keycode. An exhaustive sweep checks that the codes keys can give and the codes
 * the stored shortcut accepts are the same set. The last tests cover the fallback Latin name of a
 * key whose active layout gives it no Latin meaning.
 */
#include "platform/linux/X11KeyMap.h"

#include "platform/KeyCodes.h"
#include "voice/BuddyPushToTalkShortcut.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace BuddyPushToTalkShortcut;

TEST(X11KeyMapTest, KeysymsAndQtKeysGiveTheSameCodes)
{
    struct Case {
        quint32 keysym;
        int qtKey;
        bool keypad;
        quint16 code;
    };
    // Each row is checked both ways, so the keysym and the Qt key with its keypad flag must land
    // on the same code: XK_a and XK_A both give 0, and keypad 7 differs from the digit keys only
    // through the flag.
    const Case cases[] = {
        { XK_a, Qt::Key_A, false, 0 },
        { XK_A, Qt::Key_A, false, 0 },
        { XK_z, Qt::Key_Z, false, 6 },
        { XK_m, Qt::Key_M, false, 46 },
        { XK_1, Qt::Key_1, false, 18 },
        { XK_0, Qt::Key_0, false, 29 },
        { XK_space, Qt::Key_Space, false, spaceKeyCode },
        { XK_Escape, Qt::Key_Escape, false, escapeKeyCode },
        { XK_Return, Qt::Key_Return, false, 36 },
        { XK_KP_Enter, Qt::Key_Enter, false, 76 },
        { XK_Tab, Qt::Key_Tab, false, 48 },
        { XK_BackSpace, Qt::Key_Backspace, false, 51 },
        { XK_Delete, Qt::Key_Delete, false, 117 },
        { XK_grave, Qt::Key_QuoteLeft, false, 50 },
        { XK_minus, Qt::Key_Minus, false, 27 },
        { XK_slash, Qt::Key_Slash, false, 44 },
        { XK_F1, Qt::Key_F1, false, 122 },
        { XK_F4, Qt::Key_F4, false, 118 },
        { XK_F12, Qt::Key_F12, false, 111 },
        { XK_Left, Qt::Key_Left, false, 123 },
        { XK_Up, Qt::Key_Up, false, 126 },
        { XK_KP_7, Qt::Key_7, true, 89 },
        { XK_KP_Subtract, Qt::Key_Minus, true, 78 },
        { XK_Control_L, Qt::Key_Control, false, 59 },
        { XK_Alt_L, Qt::Key_Alt, false, 58 },
        { XK_Super_L, Qt::Key_Meta, false, 55 },
        { XF86XK_AudioMute, Qt::Key_VolumeMute, false, 74 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(X11KeyMap::keyCodeForKeysym(c.keysym), c.code);
        EXPECT_EQ(X11KeyMap::keyCodeForQtKey(c.qtKey, c.keypad), c.code);
    }
    // Keysym 0, a keysym with no code such as Hangul, and an unknown Qt key all give an empty
    // optional rather than a default code.
    EXPECT_FALSE(X11KeyMap::keyCodeForKeysym(0).has_value());
    EXPECT_FALSE(X11KeyMap::keyCodeForKeysym(XK_Hangul).has_value());
    EXPECT_FALSE(X11KeyMap::keyCodeForQtKey(Qt::Key_unknown).has_value());
    // Every special key name of the model is reachable from a real key.
    for (quint32 keysym : { XK_Return, XK_KP_Enter, XK_Tab, XK_space, XK_BackSpace, XK_Escape, XK_F1, XK_F2, XK_F3,
             XK_F4, XK_F5, XK_F6, XK_F7, XK_F8, XK_F9, XK_F10, XK_F11, XK_F12, XK_Left, XK_Right, XK_Down, XK_Up }) {
        // A keysym without a code is looked up as 0xFFFF instead of stopping the loop, so each
        // special key must both have a code and have that code named.
        EXPECT_TRUE(specialKeyDisplayName(X11KeyMap::keyCodeForKeysym(keysym).value_or(0xFFFF)).has_value());
    }
}

TEST(X11KeyMapTest, ModifiersOnBothSides)
{
    struct Case {
        quint32 keysym;
        quint64 flag;
        quint16 code;
    };
    // Left and right modifiers share a flag but keep separate codes; Meta_L counts as the option
    // modifier with Alt_L's code 58, while Caps Lock and a letter have a code but no flag.
    const Case cases[] = {
        { XK_Control_L, controlModifierFlag, 59 },
        { XK_Control_R, controlModifierFlag, 62 },
        { XK_Alt_L, optionModifierFlag, 58 },
        { XK_Alt_R, optionModifierFlag, 61 },
        { XK_Meta_L, optionModifierFlag, 58 },
        { XK_Shift_L, shiftModifierFlag, 56 },
        { XK_Shift_R, shiftModifierFlag, 60 },
        { XK_Super_L, commandModifierFlag, 55 },
        { XK_Super_R, commandModifierFlag, 54 },
        { XK_Caps_Lock, 0, 57 },
        { XK_a, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(X11KeyMap::modifierFlagForKeysym(c.keysym), c.flag);
        EXPECT_EQ(X11KeyMap::keyCodeForKeysym(c.keysym), c.code);
    }
    // AltGr and its kin pick other characters of a key: a level shift, never Alt, and no key of a shortcut.
    for (const quint32 keysym : { XK_ISO_Level3_Shift, XK_ISO_Level3_Latch, XK_ISO_Level5_Shift, XK_Mode_switch }) {
        SCOPED_TRACE(keysym);
        EXPECT_EQ(X11KeyMap::modifierFlagForKeysym(keysym), KeyModifierFlags::levelShift);
        // Level-shift keys report a flag of their own yet give no layout code, so none of them can
        // become a shortcut's key.
        EXPECT_FALSE(X11KeyMap::keyCodeForLayoutKeysym(keysym).has_value());
    }
    // The Qt key for AltGr gets the same levelShift flag as the X keysyms.
    EXPECT_EQ(X11KeyMap::modifierFlagForQtKey(Qt::Key_AltGr), KeyModifierFlags::levelShift);
}

TEST(X11KeyMapTest, KeycodesFollowTheServersMapping)
{
    // Keycodes 8..11; the second key has been remapped to Control (as "caps lock is control" does).
    const X11KeyMap map(8, { XK_Escape, XK_Control_L, XK_a, 0 });
    EXPECT_EQ(map.keyCode(8), escapeKeyCode);
    EXPECT_EQ(map.modifierFlag(9), controlModifierFlag);
    // Keycode 10 holds XK_a, whose code is 0, the same as the letter's; it has no modifier flag.
    EXPECT_EQ(map.keyCode(10), quint16(0));
    EXPECT_EQ(map.modifierFlag(10), 0u);
    // Keycodes below the first (0, 7), the one holding keysym 0 (11), those past the end (12, 255)
    // and the largest 32-bit value all give no code and a zero flag.
    for (quint32 outside : { 0u, 7u, 11u, 12u, 255u, 0xFFFFFFFFu }) {
        EXPECT_FALSE(map.keyCode(outside).has_value());
        EXPECT_EQ(map.modifierFlag(outside), 0u);
    }
    // A default-constructed map describes no keycode at all.
    EXPECT_FALSE(X11KeyMap().keyCode(9).has_value());
}

TEST(X11KeyMapTest, EveryCodeAKeyCanGiveIsOneTheStoredShortcutAccepts)
{
    // Modifier keys have codes, but are never a shortcut's key.
    const auto isModifierKey = [](quint32 keysym) {
        return X11KeyMap::modifierFlagForKeysym(keysym) != 0;
    };
    std::vector<quint32> keysyms;
    // All keysyms up to 0xFFFF, then Unicode keysyms (0x01000000 plus a code point) sampled every
    // seventh code point up to 0x10FFFF, about 159,000 of them, then a few XF86 keysyms and
    // 0xFFFFFF.
    for (quint32 keysym = 0; keysym <= 0xFFFF; ++keysym) {
        keysyms.push_back(keysym);
    }
    for (quint32 codePoint = 0; codePoint <= 0x10FFFF; codePoint += 7) {
        keysyms.push_back(0x01000000 + codePoint);
    }
    for (quint32 keysym : { quint32(XF86XK_AudioMute), quint32(XF86XK_AudioRaiseVolume),
             quint32(XF86XK_AudioLowerVolume), quint32(XF86XK_Launch1), 0xFFFFFFu }) {
        keysyms.push_back(keysym);
    }
    for (quint32 keysym : keysyms) {
        if (isModifierKey(keysym)) {
            continue;
        }
        // keyCodeForLayoutKeysym also gives codes outside the fixed numbering (0x80F1 for ñ in a
        // later test), so this check asks KeyCodes::isKnown rather than looking in fixedCodes.
        if (const auto code = X11KeyMap::keyCodeForLayoutKeysym(keysym)) {
            EXPECT_TRUE(KeyCodes::isKnown(*code)) << std::hex << keysym << " gives " << *code;
        }
    }
    // And every fixed code is given by some key.
    std::set<quint16> given;
    for (quint32 keysym : keysyms) {
        // This pass uses keyCodeForKeysym, the fixed-numbering lookup, and collects its codes from
        // non-modifier keys so they can be compared in both directions with KeyCodes::fixedCodes.
        if (const auto code = X11KeyMap::keyCodeForKeysym(keysym); code && !isModifierKey(keysym)) {
            given.insert(*code);
        }
    }
    const std::set<quint16> fixed(KeyCodes::fixedCodes.begin(), KeyCodes::fixedCodes.end());
    for (quint16 code : given) {
        EXPECT_TRUE(fixed.count(code)) << code << " is given but not accepted";
    }
    // A code that is accepted but that no keysym in the sweep gives would be impossible to record
    // from a real key.
    for (quint16 code : fixed) {
        EXPECT_TRUE(given.count(code)) << code << " is accepted but given by no key";
    }
}

TEST(X11KeyMapTest, KeysOutsideTheFixedNumberingAreNamedAfterTheirSymbol)
{
    struct Case {
        quint32 keysym;
        std::optional<quint16> code;
        QString characters;
    };
    // The rows spell out the numbering outside the fixed codes. Latin-1 and legacy keysyms give
    // 0x8000 plus the keysym, so XK_ntilde (0xF1) gives 0x80F1. A Unicode keysym within Latin-1
    // gives the same code as the legacy keysym. Unicode keysyms above Latin-1 give 0xC000 plus the
    // code point, so 0x01000101 gives 0xC101. Dead keys and keys such as Print give the keysym
    // itself. Upper and lower case share a code, and keypad Home shares keypad 7's.
    const Case cases[] = {
        { XK_k, 40, QStringLiteral("k") },
        { XK_K, 40, QStringLiteral("k") },
        { XK_ntilde, 0x80F1, QStringLiteral("ñ") },
        { XK_Ntilde, 0x80F1, QStringLiteral("ñ") },
        { 0x010000F1, 0x80F1, QStringLiteral("ñ") }, // ñ written as a Unicode keysym
        { XK_plus, 0x802B, QStringLiteral("+") },
        { XK_ampersand, 0x8026, QStringLiteral("&") },
        { XK_eacute, 0x80E9, QStringLiteral("é") },
        { XK_ssharp, 0x80DF, QStringLiteral("ß") },
        { XK_masculine, 0x80BA, QStringLiteral("º") },
        { XK_exclamdown, 0x80A1, QStringLiteral("¡") },
        { XK_Cyrillic_ef, quint16(0x8000 + XK_Cyrillic_ef), QStringLiteral("cyrillic ef") },
        { 0x01000101, 0xC101, QStringLiteral("ā") },
        { XK_dead_acute, 0xFE51, QStringLiteral("´") },
        { XK_dead_circumflex, 0xFE52, QStringLiteral("^") },
        { XK_Print, 0xFF61, QStringLiteral("print") },
        { XK_Pause, 0xFF13, QStringLiteral("pause") },
        { XK_Menu, 0xFF67, QStringLiteral("menu") },
        { XK_KP_Home, 89, QStringLiteral("7") },
        { XK_KP_7, 89, QStringLiteral("7") },
        { XK_F5, 96, QStringLiteral("f5") },
        { XK_Home, 115, QStringLiteral("home") },
        { XF86XK_Launch1, std::nullopt, QStringLiteral("xf86launch1") },
        { 0, std::nullopt, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(X11KeyMap::keyCodeForLayoutKeysym(c.keysym), c.code);
        // Characters come out lower-cased, and a keysym with no printable character is named in
        // lower-case words ("cyrillic ef", "print"); XF86 Launch1 has a name but no code, and
        // keysym 0 has neither.
        EXPECT_EQ(X11KeyMap::charactersForKeysym(c.keysym), c.characters);
    }
    // Through a key map, by the key's X11 keycode.
    const X11KeyMap map(47, { XK_ntilde, XK_dead_acute });
    EXPECT_EQ(map.keyCode(47), quint16(0x80F1));
    EXPECT_EQ(map.characters(48), QStringLiteral("´"));
}

// A key that types a letter of another script in the active group is also named by the Latin keysym another group
// gives it; every other key only by its own.
TEST(X11KeyMapTest, LettersOfOtherScriptsHaveTheirLatinName)
{
    struct Case {
        const char *name;
        quint32 active;
        quint32 latin; // what the key map is given for the other groups
        std::optional<quint16> latinCode;
        QString latinCharacters;
    };
    const Case cases[] = {
        { "Cyrillic", XK_Cyrillic_el, XK_k, 40, QStringLiteral("k") },
        { "Cyrillic, upper case", XK_Cyrillic_EL, XK_k, 40, QStringLiteral("k") },
        { "Greek", XK_Greek_kappa, XK_k, 40, QStringLiteral("k") },
        { "Hebrew", XK_hebrew_lamed, XK_k, 40, QStringLiteral("k") },
        { "Arabic", XK_Arabic_noon, XK_k, 40, QStringLiteral("k") },
        { "Armenian, as a Unicode keysym", 0x01000584, XK_k, 40, QStringLiteral("k") },
        { "Georgian, as a Unicode keysym", 0x010010D9, XK_k, 40, QStringLiteral("k") },
        { "Cyrillic over a sign", XK_Cyrillic_zhe, XK_semicolon, 41, QStringLiteral(";") },
        { "Cyrillic over ñ", XK_Cyrillic_zhe, XK_ntilde, 0x80F1, QStringLiteral("ñ") },
        { "Cyrillic over a Czech letter", XK_Cyrillic_zhe, XK_ecaron, quint16(0x8000 + XK_ecaron),
            QStringLiteral("ecaron") }, // named as every key of the classic Latin-2 set is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's active keysym must count as a letter of another script, and the keysym from
        // the other groups as Latin, before the map itself is tested.
        EXPECT_TRUE(X11KeyMap::isNonLatinLetterKeysym(c.active));
        EXPECT_TRUE(X11KeyMap::isLatinKeysym(c.latin));
        // Keycode 45 holds the active group's keysym, and the second list holds what the other
        // groups give that same key; the Latin code and characters come from the latter.
        const X11KeyMap map(45, { c.active }, { c.latin });
        EXPECT_EQ(map.latinKeyCode(45), c.latinCode);
        EXPECT_EQ(map.latinCharacters(45), c.latinCharacters);
        EXPECT_NE(map.keyCode(45), c.latinCode) << "its own code stays";
    }
    // What has no script is the same key in every layout; Latin letters are their own Latin name.
    for (const quint32 keysym : { quint32(XK_k), quint32(XK_2), quint32(XK_semicolon), quint32(XK_ssharp),
             quint32(XK_ecaron), 0x01000101u, quint32(XK_dead_acute), quint32(XK_F5), quint32(XK_Return),
             quint32(XK_space), quint32(XK_Control_L), quint32(XK_ISO_Level3_Shift), 0x010020ACu, 0u }) {
        SCOPED_TRACE(keysym);
        // Digits, signs, Latin letters (ß, ě, ā among them), dead keys, function and modifier
        // keys, a level shift, a Unicode sign and 0 are not letters of another script.
        EXPECT_FALSE(X11KeyMap::isNonLatinLetterKeysym(keysym));
    }
    for (const quint32 keysym : { quint32(XK_Cyrillic_el), quint32(XK_Greek_kappa), quint32(XK_dead_acute),
             quint32(XK_F5), quint32(XK_Return), quint32(XK_Control_L), 0x01000584u, 0u }) {
        SCOPED_TRACE(keysym);
        // Letters of other scripts, dead keys, function and modifier keys and 0 are not Latin, so
        // a dead acute or Return is neither kind.
        EXPECT_FALSE(X11KeyMap::isLatinKeysym(keysym));
    }
    // Built without a second list: keycode 45 holds k, which is already Latin, keycode 46 holds a
    // Cyrillic letter that no other group names, and 300 lies outside the map, so all three get no
    // Latin code.
    const X11KeyMap plain(45, { XK_k, XK_Cyrillic_el });
    EXPECT_FALSE(plain.latinKeyCode(45).has_value());
    EXPECT_FALSE(plain.latinKeyCode(46).has_value()) << "no other group gives it a Latin one";
    EXPECT_FALSE(plain.latinKeyCode(300).has_value());
}

// Desktops of two or three layout groups, as a few keys of each group show them: where the active group leaves a key
// without a Latin meaning, the key is also named by what another group gives it. A letter of another script takes
// any Latin keysym; any other key without a letter a-z (a sign, ŝ) takes only a letter a-z that the active group
// types nowhere, so a group's own punctuation keeps its meaning.
TEST(X11KeyMapTest, AKeyWithoutALatinMeaningIsNamedByTheOneAnotherGroupGivesIt)
{
    // Evdev key codes of a PC keyboard, and each layout's first level on them.
    enum Key : quint32 { digit2 = 11, q = 24, w = 25, semicolon = 47, x = 53, m = 58, slash = 61 };
    // The seven keys in this order index every Group below: a group's i-th keysym is that layout's
    // first-level meaning on keys[i].
    const std::vector<quint32> keys { digit2, q, w, semicolon, x, m, slash };
    using Group = std::vector<quint32>;
    const Group us { XK_2, XK_q, XK_w, XK_semicolon, XK_x, XK_m, XK_slash };
    const Group greek { XK_2, XK_semicolon, XK_Greek_finalsmallsigma, XK_dead_acute, XK_Greek_chi, XK_Greek_mu,
        XK_slash };
    const Group hebrew { XK_2, XK_slash, XK_apostrophe, XK_hebrew_finalpe, XK_hebrew_samech, XK_hebrew_zade,
        XK_period };
    const Group bulgarian { XK_2, XK_comma, XK_Cyrillic_u, XK_Cyrillic_softsign, XK_Cyrillic_shorti, XK_Cyrillic_pe,
        XK_Cyrillic_ef };
    const Group russian { XK_2, XK_Cyrillic_shorti, XK_Cyrillic_tse, XK_Cyrillic_zhe, XK_Cyrillic_che,
        XK_Cyrillic_softsign, XK_period };
    const Group french { XK_eacute, XK_a, XK_z, XK_m, XK_x, XK_comma, XK_exclam };
    const Group german { XK_2, XK_q, XK_w, XK_odiaeresis, XK_x, XK_m, XK_minus };
    const Group czech { XK_ecaron, XK_q, XK_w, XK_uring, XK_x, XK_m, XK_minus };
    // Signs a script of its own puts on X: the Arabic comma (of no script in Unicode), and ×.
    const Group arabicComma { XK_2, XK_Arabic_dad, XK_Arabic_sad, XK_Arabic_kaf, 0x0100060C, XK_Arabic_tah,
        XK_Arabic_zain };
    const Group multiply { XK_2, XK_Arabic_dad, XK_Arabic_sad, XK_Arabic_kaf, XK_multiply, XK_Arabic_tah,
        XK_Arabic_zain };
    // Esperanto puts ŝ, ĝ and ĉ where QWERTY has Q, W and X, and has none of those letters; a made-up layout has ŝ on
    // Q and q beside L.
    const Group esperanto { XK_2, XK_scircumflex, XK_gcircumflex, XK_semicolon, XK_ccircumflex, XK_m, XK_slash };
    const Group qBesideL { XK_2, XK_scircumflex, XK_w, XK_q, XK_x, XK_m, XK_slash };
    // An empty group adds no keysym to any key, so the row using it leaves each key with one group
    // only.
    const Group none {};

    struct Row {
        const char *name;
        std::vector<const Group *> groups;
        size_t active;
        std::vector<std::pair<quint32, quint32>> latin; // key, its Latin name (0: none)
    };
    // Each row names the active group and, for some keys, the Latin keysym expected (0 for none).
    // In us,el with Greek active, the key q types a semicolon, and since the Greek group types no
    // letter a-z it takes XK_q. The key ; types a dead acute, and the US group offers only a
    // semicolon there, not a letter, so it gets none. In the made-up group, q takes nothing
    // because the active group already types q beside L.
    const Row rows[] = {
        { "us,el in the Greek group", { &us, &greek }, 1,
            { { q, XK_q }, { w, XK_w }, { m, XK_m }, { semicolon, 0 }, { slash, 0 }, { digit2, 0 } } },
        { "us,il in the Hebrew group", { &us, &hebrew }, 1,
            { { q, XK_q }, { w, XK_w }, { semicolon, XK_semicolon }, { slash, 0 } } },
        { "us,bg in the Bulgarian group", { &us, &bulgarian }, 1, { { q, XK_q }, { w, XK_w }, { slash, XK_slash } } },
        { "el,us: the Latin group second", { &greek, &us }, 0, { { q, XK_q }, { semicolon, 0 } } },
        { "el,ru,us: the first group with a letter", { &greek, &russian, &us }, 0, { { q, XK_q }, { w, XK_w } } },
        { "fr,el: the letter the AZERTY group has there", { &french, &greek }, 1,
            { { q, XK_a }, { semicolon, XK_m }, { m, XK_comma }, { digit2, 0 } } },
        { "us,ru in the Russian group", { &us, &russian }, 1,
            { { q, XK_q }, { semicolon, XK_semicolon }, { slash, 0 } } },
        { "a sign of no script", { &us, &arabicComma }, 1, { { x, XK_x }, { q, XK_q } } },
        { "a Latin-1 sign", { &us, &multiply }, 1, { { x, XK_x } } },
        { "us,epo: Latin letters where QWERTY has letters the group lacks", { &us, &esperanto }, 1,
            { { q, XK_q }, { w, XK_w }, { x, XK_x }, { semicolon, 0 } } },
        { "a Latin letter where the group types q on another key", { &us, &qBesideL }, 1,
            { { q, 0 }, { semicolon, 0 } } },
        { "us,el in the US group", { &us, &greek }, 0, { { q, 0 }, { semicolon, 0 }, { m, 0 } } },
        { "us,fr in the AZERTY group: its , where QWERTY has M", { &us, &french }, 1,
            { { m, 0 }, { semicolon, 0 }, { slash, 0 }, { digit2, 0 } } },
        { "us,fr in the US group: its ; where AZERTY has M", { &us, &french }, 0, { { semicolon, 0 } } },
        { "us,de in the US group: its ; where German has ö", { &us, &german }, 0, { { semicolon, 0 } } },
        { "cz,el: a digit where Czech has ě", { &czech, &greek }, 1, { { digit2, 0 }, { q, XK_q } } },
        { "a key of one group only", { &us, &none }, 0, { { q, 0 } } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // One entry per keycode from 8 to 255, indexed by keycode minus 8 to match the first
        // keycode 8 given to fromKeyGroups; keys outside the seven stay default-constructed.
        std::vector<X11KeyMap::KeyGroups> described(256 - 8);
        for (size_t i = 0; i < keys.size(); ++i) {
            // Each listed key gets the row's active index and one keysym per non-empty group, in
            // the row's group order, so the active index picks the same layout among the keysyms.
            X11KeyMap::KeyGroups &key = described[keys[i] - 8];
            key.active = row.active;
            for (const Group *group : row.groups) {
                if (!group->empty()) {
                    key.keysyms.push_back((*group)[i]);
                }
            }
        }
        const X11KeyMap map = X11KeyMap::fromKeyGroups(8, described);
        for (const auto &[key, latin] : row.latin) {
            SCOPED_TRACE(key);
            // The key's own meaning is the active group's keysym at that key's position in keys.
            const quint32 own
                = (*row.groups[row.active])[size_t(std::find(keys.begin(), keys.end(), key) - keys.begin())];
            EXPECT_EQ(map.keysym(key), own) << "its own meaning stays";
            EXPECT_EQ(map.latinKeysym(key), latin);
            // The Latin code and characters must match the static lookups on the Latin keysym, and
            // be empty when the row expects none.
            EXPECT_EQ(map.latinKeyCode(key), latin != 0 ? X11KeyMap::keyCodeForLayoutKeysym(latin) : std::nullopt);
            EXPECT_EQ(map.latinCharacters(key), latin != 0 ? X11KeyMap::charactersForKeysym(latin) : QString());
        }
    }
}
