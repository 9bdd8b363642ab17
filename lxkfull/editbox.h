// HVEditBox, the keyboard's own edit box: a small multi-line edit control drawn on a skin picture, whose
// text can be turned a quarter or half turn with the keyboard and which capitalises sentences.
#pragma once

#include "lx/base.h"
#include "lx/user.h"

namespace lxkfull {

inline constexpr UINT HVEM_SETCAPITALIZE = 0x401;
inline constexpr UINT HVEM_GETCAPITALIZE = 0x402;
inline constexpr UINT HVEM_SETBACKGROUND = 0x403;
inline constexpr UINT HVEM_GETBACKGROUND = 0x404;
inline constexpr UINT HVEM_SETMARGINS = 0x405;
inline constexpr UINT HVEM_GETMARGINS = 0x406;

// Style bits the box reads besides the platform's: text turned a quarter turn, and the other way.
inline constexpr DWORD kEditTurned = 0x4000;
inline constexpr DWORD kEditTurnedOther = 0x8000;

// Registers the window class u"HVEditBox" for `instance`; false when that fails.
bool RegisterEditBoxClass(HINSTANCE instance);
void UnregisterEditBoxClass(HINSTANCE instance);

}  // namespace lxkfull
