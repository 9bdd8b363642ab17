// The handheld's hardware buttons: each is a registry key under HKLM\Software\Microsoft\Shell\Keys named by
// its key code in upper-case hexadecimal (40C1 for button 1), whose default value is the command a press
// starts; `WndCls` / `BtnWnd` instead name a window that the press is sent to.
#pragma once

#include <string>

#include "lx/base.h"

namespace lx {
class Device;
}

namespace lx::shell {

// The device has five application buttons, key codes 0x40C1 to 0x40C5.
inline constexpr int kHardwareButtons = 5;
inline constexpr DWORD kFirstButtonCode = 0x40C1;

// What a press did.
struct ButtonPress {
    enum class Kind {
        Unknown,  // no such button number
        None,     // the button has no command and no window
        Started,  // its command was started (target = the program, args = its command line)
        Sent,     // WM_HOTKEY was posted to the button's window (target = the window's class)
        Failed,   // the command could not be started (error = the platform error)
    } kind = Kind::Unknown;
    std::u16string target;
    std::u16string args;
    DWORD error = 0;
};

// "HKLM\Software\Microsoft\Shell\Keys\40C1" style key path (below HKLM) of a button number 1..5.
std::u16string ButtonKeyPath(int button);

// Carries a press of button 1..5 out on the calling device thread: a window named by `BtnWnd` (a live
// window handle) or `WndCls` (the class of a top-level window) gets WM_HOTKEY with the key code in wParam
// and MOD_WIN with the button's virtual key (VK_APP1 + n - 1) in lParam; otherwise the default value, a
// program (quoted when it has spaces) and its arguments, starts the way the shell starts commands.
ButtonPress CarryOutButtonPress(int button);

// Presses button 1..5 from a host thread (the window's F1-F5): the press is carried out on a short-lived
// device process as soon as the device runs; returns false for a button the device lacks.
bool PressButton(lx::Device& device, int button);

// Text for a press result, e.g. "started \Windows\notes.exe" (for sessions and logs).
std::string DescribeButtonPress(const ButtonPress& press);

}  // namespace lx::shell
