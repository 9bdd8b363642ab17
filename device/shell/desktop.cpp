// The desktop: the window of class DesktopExplorerWindow that fills the work area behind every program,
// the handheld's home screen. It shows the Today screen: the date, the time and its zone, the owner, over
// the Today theme's wallpaper when one is set.
#include "lx/gdi.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "shell/today.h"
#include "user/user.h"

namespace lx::shell {
namespace {

// The wParam of the settings-change broadcast that follows a Today theme's install.
constexpr WPARAM kTodayThemeChanged = 0xF2;

void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    if (TodayScreen* today = TodayOf(Dev())) today->Paint(dc, client, GetDeviceCaps(dc, LOGPIXELSY));
    EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT DesktopProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETTINGCHANGE:
            // The locale, the time zone, the owner, the theme or the screen may have changed: read them
            // again. The broadcast after a theme's install reads the theme file even when its name is the
            // same, since the installer may have replaced it.
            if (TodayScreen* today = TodayOf(Dev())) today->Reload(wp == kTodayThemeChanged);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

DWORD DesktopMain(Device& device) {
    RECT work = user::WorkArea(device);
    HWND hwnd =
        CreateWindowExW(0, kDesktopClass, u"Desktop", WS_POPUP | WS_VISIBLE, work.left, work.top,
                        work.right - work.left, work.bottom - work.top, nullptr, nullptr, nullptr, nullptr);
    StartToday(device, hwnd);
    ShellState& s = StateOf(device);
    s.desktop = hwnd;
    s.desktopReady = true;
    ++s.generation;
    ServiceMessageLoop(device);
    return 0;
}

}  // namespace lx::shell
