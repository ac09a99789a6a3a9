#pragma once

#include <QtGlobal>

// The modifier bits every keyboard event and every stored shortcut carry, whatever keyboard they come from. The
// numbering is the one the stored shortcut JSON has always used; on Linux Option is Alt and Command is Super.
namespace KeyModifierFlags {

inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 function = 0x800000;
// AltGr and its kin (ISO_Level3_Shift, ISO_Level5_Shift, Mode_switch) pick a key's other characters: "@" on a German
// Q, "€" on an E. Events carry it so that a recorder can tell AltGr from Alt; it is outside the shortcut's modifier
// mask, so no shortcut ever holds it and no match ever takes it for Alt.
inline constexpr quint64 levelShift = 0x1000000;

} // namespace KeyModifierFlags
