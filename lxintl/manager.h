// lxintl.exe, the input-method manager: the resident hidden window with the taskbar icon and its menu,
// the layout slots and their input methods, the start-up tasks, and the command runner ("HAL" and the
// applet's exports).
#pragma once

#include <string>
#include <string_view>

#include "lx/base.h"
#include "lx/sip.h"

namespace lx::intl {

// Private messages of the manager window.
inline constexpr UINT MGR_REFRESH = 0x40A;
inline constexpr UINT MGR_TRAYICON = 0x40B;
inline constexpr UINT MGR_TRAYNOTIFY = 0x40C;
inline constexpr UINT MGR_SPLASH = 0x41A;
// Posted to the input method's window after a switch.
inline constexpr UINT IM_LAYOUTCHANGED = 0x40D;

inline constexpr UINT kTrayIconId = 200;
inline constexpr LPARAM kTrayIconTag = 19;
inline constexpr UINT kSplashTimer = 20;
// Layout items the menu offers, and the slots that have an input method class to switch to.
inline constexpr int kMaxLayoutItems = 25;
inline constexpr int kMaxSwitchSlot = 16;

inline constexpr const char16_t* kManagerClass = u"LexoraExeCls";

// The slot input method of `slot`: {9e4ec450-247f-11d2-9594-204c4f4f50XX}, XX = 0x1F + slot.
CLSID SlotClass(int slot);

// The program: the command line decides between the command runner and the resident manager.
int RunManager(HINSTANCE self, const WCHAR* commandLine);

// Joins the install directory and a relative path with exactly one backslash.
std::u16string JoinInstallPath(std::u16string_view dir, std::u16string_view rel);

// 8-bit text from the HTML view widened through code page 1250; 0x80 and the bytes 1250 leaves unassigned
// become U+FFFE.
std::u16string Widen1250(std::string_view bytes);

}  // namespace lx::intl
