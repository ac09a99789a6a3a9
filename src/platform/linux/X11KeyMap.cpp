/*
 * Maps X keycodes to two keysyms: the one the active keyboard group types on each key, and a Latin
 * keysym taken from another group. Both are then turned into shortcut key codes, display text and
 * modifier flags. fromDisplay reads the groups through XKB and fromKeyGroups picks both keysyms
 * for each key. Without XKB only the first column of the core mapping is used and no Latin keysyms
 * are chosen. Lookups by keycode go through keysym or latinKeysym, which return 0 out of range,
 * and then through the static converters, which also serve Qt key values through qtKeyToKeysym.
 * Letter case is folded before most lookups, so Shift never changes which key a letter names.
 */
#include "platform/linux/X11KeyMap.h"

#include "platform/KeyCodes.h"
#include "platform/KeyModifierFlags.h"

#include <Qt>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <bitset>
#include <utility>

namespace {

// Keysym to key code of the shortcut model (the numbering stored shortcuts use).
// clang-format off
constexpr std::pair<quint32, quint16> keysymTable[] = {
    {XK_a, 0},    {XK_s, 1},    {XK_d, 2},    {XK_f, 3},    {XK_h, 4},    {XK_g, 5},    {XK_z, 6},
    {XK_x, 7},    {XK_c, 8},    {XK_v, 9},    {XK_b, 11},   {XK_q, 12},   {XK_w, 13},   {XK_e, 14},
    {XK_r, 15},   {XK_y, 16},   {XK_t, 17},   {XK_o, 31},   {XK_u, 32},   {XK_i, 34},   {XK_p, 35},
    {XK_l, 37},   {XK_j, 38},   {XK_k, 40},   {XK_n, 45},   {XK_m, 46},

    {XK_1, 18},   {XK_2, 19},   {XK_3, 20},   {XK_4, 21},   {XK_6, 22},   {XK_5, 23},   {XK_9, 25},
    {XK_7, 26},   {XK_8, 28},   {XK_0, 29},

    {XK_equal, 24}, {XK_minus, 27}, {XK_bracketright, 30}, {XK_bracketleft, 33}, {XK_apostrophe, 39},
    {XK_semicolon, 41}, {XK_backslash, 42}, {XK_comma, 43}, {XK_slash, 44}, {XK_period, 47}, {XK_grave, 50},
    {XK_space, 49},

    {XK_Return, 36}, {XK_Tab, 48}, {XK_ISO_Left_Tab, 48}, {XK_BackSpace, 51}, {XK_Escape, 53},
    {XK_Delete, 117}, {XK_Home, 115}, {XK_End, 119}, {XK_Prior, 116}, {XK_Next, 121}, {XK_Help, 114},
    {XK_Insert, 114}, {XK_Left, 123}, {XK_Right, 124}, {XK_Down, 125}, {XK_Up, 126},

    {XK_F1, 122}, {XK_F2, 120}, {XK_F3, 99},  {XK_F4, 118}, {XK_F5, 96},  {XK_F6, 97},  {XK_F7, 98},
    {XK_F8, 100}, {XK_F9, 101}, {XK_F10, 109}, {XK_F11, 103}, {XK_F12, 111}, {XK_F13, 105}, {XK_F14, 107},
    {XK_F15, 113}, {XK_F16, 106}, {XK_F17, 64}, {XK_F18, 79}, {XK_F19, 80}, {XK_F20, 90},

    {XK_KP_Enter, 76}, {XK_KP_0, 82}, {XK_KP_1, 83}, {XK_KP_2, 84}, {XK_KP_3, 85}, {XK_KP_4, 86},
    {XK_KP_5, 87}, {XK_KP_6, 88}, {XK_KP_7, 89}, {XK_KP_8, 91}, {XK_KP_9, 92}, {XK_KP_Insert, 82},
    {XK_KP_End, 83}, {XK_KP_Down, 84}, {XK_KP_Next, 85}, {XK_KP_Left, 86}, {XK_KP_Begin, 87},
    {XK_KP_Right, 88}, {XK_KP_Home, 89}, {XK_KP_Up, 91}, {XK_KP_Prior, 92}, {XK_KP_Decimal, 65},
    {XK_KP_Delete, 65}, {XK_KP_Multiply, 67}, {XK_KP_Add, 69}, {XK_KP_Subtract, 78}, {XK_KP_Divide, 75},
    {XK_KP_Equal, 81}, {XK_Num_Lock, 71},

    {XK_Shift_L, 56}, {XK_Shift_R, 60}, {XK_Control_L, 59}, {XK_Control_R, 62}, {XK_Alt_L, 58},
    {XK_Alt_R, 61}, {XK_Meta_L, 58}, {XK_Meta_R, 61}, {XK_Super_L, 55},
    {XK_Super_R, 54}, {XK_Caps_Lock, 57},

    {XF86XK_AudioRaiseVolume, 72}, {XF86XK_AudioLowerVolume, 73}, {XF86XK_AudioMute, 74},
};
// clang-format on

// Qt keys that are not plain Latin-1 characters.
constexpr std::pair<int, quint32> qtKeyToKeysym[] = {
    { Qt::Key_Return, XK_Return },
    { Qt::Key_Enter, XK_KP_Enter },
    { Qt::Key_Tab, XK_Tab },
    { Qt::Key_Backtab, XK_Tab },
    { Qt::Key_Backspace, XK_BackSpace },
    { Qt::Key_Escape, XK_Escape },
    { Qt::Key_Delete, XK_Delete },
    { Qt::Key_Home, XK_Home },
    { Qt::Key_End, XK_End },
    { Qt::Key_PageUp, XK_Prior },
    { Qt::Key_PageDown, XK_Next },
    { Qt::Key_Help, XK_Help },
    { Qt::Key_Insert, XK_Insert },
    { Qt::Key_Left, XK_Left },
    { Qt::Key_Right, XK_Right },
    { Qt::Key_Down, XK_Down },
    { Qt::Key_Up, XK_Up },
    { Qt::Key_F1, XK_F1 },
    { Qt::Key_F2, XK_F2 },
    { Qt::Key_F3, XK_F3 },
    { Qt::Key_F4, XK_F4 },
    { Qt::Key_F5, XK_F5 },
    { Qt::Key_F6, XK_F6 },
    { Qt::Key_F7, XK_F7 },
    { Qt::Key_F8, XK_F8 },
    { Qt::Key_F9, XK_F9 },
    { Qt::Key_F10, XK_F10 },
    { Qt::Key_F11, XK_F11 },
    { Qt::Key_F12, XK_F12 },
    { Qt::Key_F13, XK_F13 },
    { Qt::Key_F14, XK_F14 },
    { Qt::Key_F15, XK_F15 },
    { Qt::Key_F16, XK_F16 },
    { Qt::Key_F17, XK_F17 },
    { Qt::Key_F18, XK_F18 },
    { Qt::Key_F19, XK_F19 },
    { Qt::Key_F20, XK_F20 },
    { Qt::Key_Shift, XK_Shift_L },
    { Qt::Key_Control, XK_Control_L },
    { Qt::Key_Alt, XK_Alt_L },
    { Qt::Key_AltGr, XK_ISO_Level3_Shift },
    { Qt::Key_Meta, XK_Super_L },
    { Qt::Key_Super_L, XK_Super_L },
    { Qt::Key_Super_R, XK_Super_R },
    { Qt::Key_CapsLock, XK_Caps_Lock },
    { Qt::Key_NumLock, XK_Num_Lock },
    { Qt::Key_VolumeMute, XF86XK_AudioMute },
};

// Keysyms from here on stand for Unicode code points.
constexpr quint32 unicodeKeysymBase = 0x01000000;

// Dead keys show the accent they put on the next letter.
constexpr std::pair<quint32, char16_t> deadKeyAccents[] = {
    { XK_dead_grave, u'`' },
    { XK_dead_acute, u'\u00B4' },
    { XK_dead_circumflex, u'^' },
    { XK_dead_tilde, u'~' },
    { XK_dead_macron, u'\u00AF' },
    { XK_dead_breve, u'\u02D8' },
    { XK_dead_abovedot, u'\u02D9' },
    { XK_dead_diaeresis, u'\u00A8' },
    { XK_dead_abovering, u'\u02DA' },
    { XK_dead_doubleacute, u'\u02DD' },
    { XK_dead_caron, u'\u02C7' },
    { XK_dead_cedilla, u'\u00B8' },
    { XK_dead_ogonek, u'\u02DB' },
};

// The keypad's keys show what they type with Num Lock on: its digits are one key code either way.
constexpr std::pair<quint32, char16_t> keypadCharacters[] = {
    { XK_KP_Insert, u'0' },
    { XK_KP_End, u'1' },
    { XK_KP_Down, u'2' },
    { XK_KP_Next, u'3' },
    { XK_KP_Left, u'4' },
    { XK_KP_Begin, u'5' },
    { XK_KP_Right, u'6' },
    { XK_KP_Home, u'7' },
    { XK_KP_Up, u'8' },
    { XK_KP_Prior, u'9' },
    { XK_KP_Delete, u'.' },
    { XK_KP_Decimal, u'.' },
    { XK_KP_Add, u'+' },
    { XK_KP_Subtract, u'-' },
    { XK_KP_Multiply, u'*' },
    { XK_KP_Divide, u'/' },
    { XK_KP_Equal, u'=' },
};

// Upper- and lower-case forms of a letter are one key.
quint32 canonicalKeysym(quint32 keysym)
{
    // Unicode keysyms for U+0020 to U+00FF are brought back to the Latin-1 keysyms of the same
    // value: 0x01000041 becomes XK_A.
    if (keysym >= unicodeKeysymBase + 0x20 && keysym <= unicodeKeysymBase + 0xFF) {
        keysym -= unicodeKeysymBase; // Latin-1 written as a Unicode keysym
    }
    // Upper-case ASCII and Latin-1 letters are lowered by adding 0x20, so XK_Eacute becomes
    // XK_eacute. XK_multiply sits inside the capital range but is not a letter, so it is left
    // alone.
    if ((keysym >= XK_A && keysym <= XK_Z) || (keysym >= XK_Agrave && keysym <= XK_Thorn && keysym != XK_multiply)) {
        keysym += XK_a - XK_A;
    }
    return keysym;
}

} // namespace

X11KeyMap::X11KeyMap(quint32 firstKeycode, std::vector<quint32> keysyms, std::vector<quint32> latinKeysyms)
    : m_firstKeycode(firstKeycode)
    , m_keysyms(std::move(keysyms))
    , m_latinKeysyms(std::move(latinKeysyms))
{
}

bool X11KeyMap::isNonLatinLetterKeysym(quint32 keysym)
{
    // The classic keysym sets of other scripts.
    constexpr std::pair<quint32, quint32> scriptSets[] = {
        { 0x4A1, 0x4DF }, // Katakana
        { 0x5AC, 0x5F2 }, // Arabic
        { 0x6A1, 0x6FF }, // Cyrillic
        { 0x7A1, 0x7F9 }, // Greek
        { 0xCDF, 0xCFA }, // Hebrew
        { 0xDA1, 0xDF9 }, // Thai
        { 0xEA1, 0xEFF }, // Korean
    };
    // Both ends of each range are inclusive.
    for (const auto &[first, last] : scriptSets) {
        if (keysym >= first && keysym <= last) {
            return true;
        }
    }
    // Unicode keysyms above Latin-1 are judged by Qt's script for the code point. Common,
    // Inherited and Unknown (digits, punctuation, combining marks, unassigned points) do not count
    // as another script, so such keys are treated like Latin ones.
    if (keysym >= unicodeKeysymBase + 0x100 && keysym <= unicodeKeysymBase + 0x10FFFF) {
        switch (QChar::script(char32_t(keysym - unicodeKeysymBase))) {
        case QChar::Script_Latin:
        case QChar::Script_Common:
        case QChar::Script_Inherited:
        case QChar::Script_Unknown:
            return false;
        default:
            return true;
        }
    }
    // Latin-1 keysyms, function keysyms and 0 are not letters of another script.
    return false;
}

bool X11KeyMap::isLatinKeysym(quint32 keysym)
{
    // Latin-1, then the classic sets of Latin letters (Latin-2, -3, -4, -8, -9).
    constexpr std::pair<quint32, quint32> latinSets[] = {
        { 0x20, 0x7E },
        { 0xA0, 0xFF },
        { 0x1A1, 0x1FF },
        { 0x2A1, 0x2FE },
        { 0x3A2, 0x3FE },
        { 0x12A1, 0x12FE },
        { 0x13BC, 0x13BE },
    };
    for (const auto &[first, last] : latinSets) {
        if (keysym >= first && keysym <= last) {
            return true;
        }
    }
    // Up to U+00FF it accepts printable ASCII and U+00A0 to U+00FF, leaving out DEL and the C1
    // controls. Above that it accepts only Latin-script code points: U+0107 counts, U+0416 does
    // not.
    if (keysym >= unicodeKeysymBase + 0x20 && keysym <= unicodeKeysymBase + 0x10FFFF) {
        const char32_t codePoint = keysym - unicodeKeysymBase;
        return codePoint <= 0xFF ? codePoint <= 0x7E || codePoint >= 0xA0
                                 : QChar::script(codePoint) == QChar::Script_Latin;
    }
    return false;
}

namespace {

// The place of a letter a-z in the alphabet, or -1 for any other keysym.
int alphabetIndex(quint32 keysym)
{
    // Case and the Unicode form are folded first, so XK_Q, XK_q and 0x01000071 all give 16.
    keysym = canonicalKeysym(keysym);
    return keysym >= XK_a && keysym <= XK_z ? int(keysym - XK_a) : -1;
}

} // namespace

X11KeyMap X11KeyMap::fromKeyGroups(quint32 firstKeycode, const std::vector<KeyGroups> &keys)
{
    // 0 stands for no keysym when a key has no group at its active index, which is the case for
    // keys that keyGroups left empty.
    std::vector<quint32> active(keys.size(), 0);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].active < keys[i].keysyms.size()) {
            active[i] = keys[i].keysyms[keys[i].active];
        }
    }
    // The letters the active group types itself are found on their own keys, and name no other.
    std::bitset<26> typed;
    for (const quint32 keysym : active) {
        if (const int letter = alphabetIndex(keysym); letter >= 0) {
            typed.set(size_t(letter));
        }
    }
    // Every key starts with 0, meaning no Latin name; latinKeyCode and latinCharacters turn that
    // into none.
    std::vector<quint32> latin(keys.size(), 0);
    for (size_t i = 0; i < keys.size(); ++i) {
        const quint32 own = active[i];
        // A key that types a letter a to z itself already names that letter, so it gets no second
        // one.
        if (alphabetIndex(own) >= 0) {
            continue;
        }
        // A key of another script may take any Latin keysym from its other groups. Any other key
        // (digits, punctuation, Latin letters outside a to z) may take only a letter a to z that
        // the active group types nowhere. For example, when the active group types ';' on one key
        // and 'm' on another, an 'm' in another group of the ';' key is skipped, so 'm' keeps a
        // single key.
        const bool otherScript = isNonLatinLetterKeysym(own);
        const auto names = [&](quint32 candidate) {
            if (otherScript) {
                return isLatinKeysym(candidate);
            }
            const int letter = alphabetIndex(candidate);
            return letter >= 0 && !typed.test(size_t(letter));
        };
        // The first matching group in group order wins, and the active group is skipped.
        for (size_t group = 0; group < keys[i].keysyms.size(); ++group) {
            if (group != keys[i].active && names(keys[i].keysyms[group])) {
                latin[i] = keys[i].keysyms[group];
                break;
            }
        }
    }
    // Both vectors have one entry per element of `keys`, in keycode order starting at
    // firstKeycode.
    return X11KeyMap(firstKeycode, std::move(active), std::move(latin));
}

namespace {

// Every key's first-level keysyms in each of its groups and the group the keyboard is in now selects on it; none
// without XKB.
std::optional<std::vector<X11KeyMap::KeyGroups>> keyGroups(Display *display, int minKeycode, int maxKeycode)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    // These are passed in as the client library's version, and the call fails when the server's
    // version is not compatible with it.
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        return std::nullopt;
    }
    XkbStateRec state {};
    // state.group is the group the core keyboard is in now.
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
        return std::nullopt;
    }
    XkbDescPtr keyboard = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
    if (!keyboard) {
        return std::nullopt;
    }
    // One entry per core keycode, so indexes line up with minKeycode; keys outside XKB's own range
    // stay empty.
    std::vector<X11KeyMap::KeyGroups> keys(size_t(maxKeycode - minKeycode + 1));
    for (int keycode = std::max(minKeycode, int(keyboard->min_key_code));
         keycode <= std::min(maxKeycode, int(keyboard->max_key_code)); ++keycode) {
        const int groups = XkbKeyNumGroups(keyboard, keycode);
        // A key with no groups keeps an empty list, so fromKeyGroups gives it keysym 0.
        if (groups == 0) {
            continue;
        }
        // A key with fewer groups than the keyboard's active one says itself which of its groups stands in.
        int group = state.group;
        // Example: active group 2 (the third) on a key with two groups. Clamping gives 1;
        // redirecting gives the key's configured group if it is below 2, otherwise 0; wrapping
        // gives 2 % 2 = 0.
        if (group >= groups) {
            const unsigned char info = XkbKeyGroupInfo(keyboard, keycode);
            switch (XkbOutOfRangeGroupAction(info)) {
            case XkbClampIntoRange:
                group = groups - 1;
                break;
            case XkbRedirectIntoRange:
                group = XkbOutOfRangeGroupNumber(info) < groups ? XkbOutOfRangeGroupNumber(info) : 0;
                break;
            default:
                group %= groups;
                break;
            }
        }
        X11KeyMap::KeyGroups &key = keys[size_t(keycode - minKeycode)];
        key.active = size_t(group);
        for (int each = 0; each < groups; ++each) {
            // Shift level 0 of each group, which is what the key types without modifiers.
            key.keysyms.push_back(quint32(XkbKeySymEntry(keyboard, keycode, 0, each)));
        }
    }
    // Passing True frees the whole description together with its map.
    XkbFreeKeyboard(keyboard, 0, True);
    return keys;
}

} // namespace

X11KeyMap X11KeyMap::fromDisplay(Display *display)
{
    if (!display) {
        return {};
    }
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    // A server reporting a maximum below its minimum gets a default map instead of a negative
    // count.
    if (maxKeycode < minKeycode) {
        return {};
    }
    // XKB is preferred because it knows every group, while the core mapping below gives only one
    // keysym per key.
    if (const auto keys = keyGroups(display, minKeycode, maxKeycode)) {
        return fromKeyGroups(quint32(minKeycode), *keys);
    }
    const int count = maxKeycode - minKeycode + 1;
    int keysymsPerKeycode = 0;
    KeySym *mapping = XGetKeyboardMapping(display, KeyCode(minKeycode), count, &keysymsPerKeycode);
    if (!mapping) {
        return {};
    }
    std::vector<quint32> keysyms(size_t(count), 0);
    // The mapping holds count rows of keysymsPerKeycode keysyms each; column 0 of a row is the
    // key's unshifted keysym. A width of 0 leaves every keysym at 0.
    if (keysymsPerKeycode > 0) {
        for (int i = 0; i < count; ++i) {
            keysyms[size_t(i)] = quint32(mapping[i * keysymsPerKeycode]);
        }
    }
    XFree(mapping);
    return X11KeyMap(quint32(minKeycode), std::move(keysyms));
}

quint32 X11KeyMap::keysym(quint32 x11Keycode) const
{
    // The first test also keeps the unsigned subtraction from wrapping. With firstKeycode 8 and
    // 248 keysyms, keycodes 8 to 255 are found, while 7 and 256 give 0.
    if (x11Keycode < m_firstKeycode || x11Keycode - m_firstKeycode >= m_keysyms.size()) {
        return 0;
    }
    return m_keysyms[x11Keycode - m_firstKeycode];
}

quint32 X11KeyMap::latinKeysym(quint32 x11Keycode) const
{
    // Checked against the Latin vector's own length, which can differ from m_keysyms.
    if (x11Keycode < m_firstKeycode || x11Keycode - m_firstKeycode >= m_latinKeysyms.size()) {
        return 0;
    }
    return m_latinKeysyms[x11Keycode - m_firstKeycode];
}

std::optional<quint16> X11KeyMap::latinKeyCode(quint32 x11Keycode) const
{
    const quint32 latin = latinKeysym(x11Keycode);
    // 0 means the key has no Latin name, so there is no key code to give.
    return latin != 0 ? keyCodeForLayoutKeysym(latin) : std::nullopt;
}

QString X11KeyMap::latinCharacters(quint32 x11Keycode) const
{
    const quint32 latin = latinKeysym(x11Keycode);
    return latin != 0 ? charactersForKeysym(latin) : QString();
}

std::optional<quint16> X11KeyMap::keyCode(quint32 x11Keycode) const
{
    // Keycodes outside the map give keysym 0, which has no key code.
    return keyCodeForLayoutKeysym(keysym(x11Keycode));
}

QString X11KeyMap::characters(quint32 x11Keycode) const
{
    return charactersForKeysym(keysym(x11Keycode));
}

std::optional<quint16> X11KeyMap::keyCodeForLayoutKeysym(quint32 keysym)
{
    // The fixed table comes first, so a listed keysym always keeps its table code; only keysyms
    // the table lacks fall through.
    if (auto fixed = keyCodeForKeysym(keysym)) {
        return fixed;
    }
    keysym = canonicalKeysym(keysym);
    // Modifiers are reported as flags, not as keys, and keysym 0 names no key.
    if (keysym == 0 || modifierFlagForKeysym(keysym) != 0) {
        return std::nullopt;
    }
    // Remaining Latin-1-range keysyms, including those canonicalKeysym brought down from Unicode,
    // are offset into the symbol block.
    if (keysym >= 0x20 && keysym <= KeyCodes::lastSymbol) {
        return quint16(KeyCodes::symbolBase + keysym);
    }
    // Unicode keysyms above Latin-1 put their code point into the character block; lower ones
    // never reach here because canonicalKeysym already rewrote them.
    if (keysym >= unicodeKeysymBase + 0x100 && keysym <= unicodeKeysymBase + KeyCodes::lastCharacter) {
        return quint16(KeyCodes::characterBase + (keysym - unicodeKeysymBase));
    }
    // Keysyms from firstFunctionSymbol up to 0xFFFF serve as their own codes.
    if (keysym >= KeyCodes::firstFunctionSymbol && keysym <= 0xFFFF) {
        return quint16(keysym);
    }
    // Anything else, such as Unicode beyond KeyCodes::lastCharacter, has no code.
    return std::nullopt;
}

QString X11KeyMap::charactersForKeysym(quint32 keysym)
{
    // Folding case first makes XK_A display as "a", the same as the unshifted key.
    keysym = canonicalKeysym(keysym);
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        // Latin-1 keysyms equal their code points.
        return QString(QChar(char16_t(keysym)));
    }
    // The strict > excludes the base value itself; fromUcs4 builds a surrogate pair for code
    // points above U+FFFF.
    if (keysym > unicodeKeysymBase && keysym <= unicodeKeysymBase + 0x10FFFF) {
        const char32_t codePoint = keysym - unicodeKeysymBase;
        return QString::fromUcs4(&codePoint, 1);
    }
    // Keypad digit keysyms are contiguous, so the offset from XK_KP_0 is the digit itself.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return QString(QChar(char16_t(u'0' + (keysym - XK_KP_0))));
    }
    for (const auto &[candidate, character] : keypadCharacters) {
        if (candidate == keysym) {
            return QString(QChar(character));
        }
    }
    for (const auto &[candidate, accent] : deadKeyAccents) {
        if (candidate == keysym) {
            return QString(QChar(accent));
        }
    }
    // Anything else by its name: "Print" shows as "print", "Scroll_Lock" as "scroll lock".
    const char *name = keysym != 0 ? XKeysymToString(KeySym(keysym)) : nullptr;
    return name ? QString::fromLatin1(name).toLower().replace(QLatin1Char('_'), QLatin1Char(' ')) : QString();
}

quint64 X11KeyMap::modifierFlag(quint32 x11Keycode) const
{
    // Only the active group's keysym is used.
    return modifierFlagForKeysym(keysym(x11Keycode));
}

std::optional<quint16> X11KeyMap::keyCodeForKeysym(quint32 keysym)
{
    // Upper-case letters name the same key as lower-case ones.
    if (keysym >= XK_A && keysym <= XK_Z) {
        keysym += XK_a - XK_A;
    }
    // Linear scan over the table; several keysyms may share a code, such as XK_Help and XK_Insert,
    // or XK_KP_0 and XK_KP_Insert.
    for (const auto &[candidate, code] : keysymTable) {
        if (candidate == keysym) {
            return code;
        }
    }
    return std::nullopt;
}

quint64 X11KeyMap::modifierFlagForKeysym(quint32 keysym)
{
    // Alt and Meta both give option, and the ISO level keys and Mode_switch all give levelShift.
    // Caps Lock, Num Lock and every other keysym give 0, so keyCodeForLayoutKeysym still lets them
    // through as keys.
    switch (keysym) {
    case XK_Control_L:
    case XK_Control_R:
        return KeyModifierFlags::control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return KeyModifierFlags::option;
    case XK_ISO_Level3_Shift:
    case XK_ISO_Level3_Latch:
    case XK_ISO_Level5_Shift:
    case XK_ISO_Level5_Latch:
    case XK_Mode_switch:
        return KeyModifierFlags::levelShift;
    case XK_Shift_L:
    case XK_Shift_R:
        return KeyModifierFlags::shift;
    case XK_Super_L:
    case XK_Super_R:
        return KeyModifierFlags::command;
    default:
        return 0;
    }
}

std::optional<quint16> X11KeyMap::keyCodeForQtKey(int qtKey, bool keypad)
{
    if (keypad) {
        // With `keypad` set, Qt's plain digit and operator keys are taken as keypad keys: Key_5
        // becomes XK_KP_5 and then its keypad code. Other keys fall through unchanged.
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
            return keyCodeForKeysym(XK_KP_0 + quint32(qtKey - Qt::Key_0));
        }
        switch (qtKey) {
        case Qt::Key_Period:
            return keyCodeForKeysym(XK_KP_Decimal);
        case Qt::Key_Asterisk:
            return keyCodeForKeysym(XK_KP_Multiply);
        case Qt::Key_Plus:
            return keyCodeForKeysym(XK_KP_Add);
        case Qt::Key_Minus:
            return keyCodeForKeysym(XK_KP_Subtract);
        case Qt::Key_Slash:
            return keyCodeForKeysym(XK_KP_Divide);
        case Qt::Key_Equal:
            return keyCodeForKeysym(XK_KP_Equal);
        default:
            break;
        }
    }
    // Printable Qt keys carry their Latin-1 code, which is also their keysym.
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_ydiaeresis) {
        return keyCodeForKeysym(quint32(qtKey));
    }
    // A Qt key whose keysym is missing from keysymTable still gives none; Key_AltGr's
    // XK_ISO_Level3_Shift is one such case.
    for (const auto &[candidate, keysym] : qtKeyToKeysym) {
        if (candidate == qtKey) {
            return keyCodeForKeysym(keysym);
        }
    }
    return std::nullopt;
}

quint64 X11KeyMap::modifierFlagForQtKey(int qtKey)
{
    // Only keys listed in qtKeyToKeysym can carry a flag: Key_Meta gives command through
    // XK_Super_L, and Key_AltGr gives levelShift.
    for (const auto &[candidate, keysym] : qtKeyToKeysym) {
        if (candidate == qtKey) {
            return modifierFlagForKeysym(keysym);
        }
    }
    return 0;
}
