// A start-up program for the shell's tests: it writes what of the shell it finds when it starts into
// HKLM\Software\LxShellTest (Desktop, Taskbar: 1 when the window exists; WorkTop: the top of a window made
// with CW_USEDEFAULT), then ends.
#include "lx/registry.h"
#include "lx/user.h"

namespace {
void Put(HKEY key, const WCHAR* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR, int) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\LxShellTest", 0, nullptr, 0, 0, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return 1;
    Put(key, u"Desktop", FindWindowW(u"DesktopExplorerWindow", nullptr) ? 1 : 0);
    Put(key, u"Taskbar", FindWindowW(u"HHTaskBar", nullptr) ? 1 : 0);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = self;
    wc.lpszClassName = u"LxShellProgWnd";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, u"LxShellProgWnd", u"ShellProg", 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, self, nullptr);
    RECT r{};
    GetWindowRect(hwnd, &r);
    Put(key, u"WorkTop", DWORD(r.top));
    DestroyWindow(hwnd);
    RegCloseKey(key);
    return 0;
}
