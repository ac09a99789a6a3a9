#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>

// The key codes of the stored shortcut, whatever keyboard they come from. Codes below 128 keep the fixed numbering
// the stored JSON has always used (a 0, s 1 ... space 49, esc 53). Keys that numbering has no place for are numbered
// after what the keyboard layout produces for them: 0x8000 plus the symbol for the classic symbol sets (Latin-1 and
// the like: ñ, ç, º, ¡, the AZERTY digit row), 0xC000 plus the code point for other characters up to U+3DFF, and the
// symbols of dead keys and function keys (Print, Pause, Menu) as they are, 0xFE00 to 0xFFFF.
namespace KeyCodes {

// The fixed codes a key can be pressed with; modifier keys are never a shortcut's key, so theirs are not here.
// clang-format off
inline constexpr std::array<quint16, 104> fixedCodes { {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 53, 57, 64, 65, 67, 69, 71, 72,
    73, 74, 75, 76, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 96, 97, 98, 99, 100, 101, 103, 105,
    106, 107, 109, 111, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
} };
// clang-format on

inline constexpr quint16 symbolBase = 0x8000;
inline constexpr quint32 lastSymbol = 0x3FFF;
inline constexpr quint16 characterBase = 0xC000;
inline constexpr quint32 lastCharacter = 0x3DFF;
inline constexpr quint16 firstFunctionSymbol = 0xFE00;

// Whether a key map can give this code: a fixed code, or one of the layout ranges.
constexpr bool isKnown(quint16 code)
{
    if (code < 128) {
        return std::find(fixedCodes.begin(), fixedCodes.end(), code) != fixedCodes.end();
    }
    if (code >= symbolBase + 0x20 && code <= symbolBase + lastSymbol) {
        return true;
    }
    if (code >= characterBase + 0x100 && code <= characterBase + lastCharacter) {
        return true;
    }
    return code >= firstFunctionSymbol;
}

} // namespace KeyCodes
