// What the device's own programs do alike with their main window: one window a program, kept clear of the
// input panel, and the message loop that runs it.
#pragma once

#include "lx/sip.h"
#include "lx/user.h"

namespace programs {

// Brings the program's window forward when it already runs; true then, and the second start ends there.
inline bool BringRunningForward(const WCHAR* windowClass) {
    HWND existing = FindWindowW(windowClass, nullptr);
    if (!existing) return false;
    SetForegroundWindow(existing);
    return true;
}

// Places a main window over the part of the screen below the taskbar that the input panel leaves free, as
// the platform's programs sit.
inline void FitToVisibleDesktop(HWND hwnd) {
    SIPINFO info{};
    info.cbSize = sizeof info;
    if (SipGetInfo(&info)) {
        const RECT& r = info.rcVisibleDesktop;
        MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

// Runs the thread's messages until WM_QUIT; its exit code.
inline int RunMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}

}  // namespace programs
