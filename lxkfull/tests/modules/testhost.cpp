// A stand-in for the keyboard host LXFullKbd.exe: one full-screen window TALVERO_FULLKBD / LXFullKbd that
// loads the keyboard module (the path on its command line, else lxkfull.dll by name), lets it see every
// message first and logs the end-of-cycle flags the module leaves in WM_LBUTTONUP. A DONE_EXIT unloads
// the module and ends the program, as the real host does.
#include <cstdio>
#include <string>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"
#include "testhost.h"

namespace {

using InitProc = BOOL (*)(DWORD, void**, void*, DWORD);
using WindowProcProc = LRESULT (*)(HWND, UINT*, WPARAM*, LPARAM*);
using DeinitProc = BOOL (*)();

// The binding's first field is the edit window the module fills in.
struct Binding {
    HWND edit = reinterpret_cast<HWND>(1);
    HWND target = nullptr;
};

Binding gBinding;
HMODULE gModule = nullptr;
WindowProcProc gWindowProc = nullptr;
DeinitProc gDeinit = nullptr;

void Log(const std::string& line) {
    HANDLE file = CreateFileW(KFULLHOST_LOG, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file, 0, nullptr, FILE_END);
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

void Unload() {
    gWindowProc = nullptr;
    if (!gModule) return;
    if (gDeinit) gDeinit();
    FreeLibrary(gModule);
    gModule = nullptr;
    Log("deinit");
}

void Load(HWND hwnd, const WCHAR* path) {
    gModule = LoadLibraryW(path && *path ? path : u"lxkfull.dll");
    if (!gModule) {
        Log("init failed");
        return;
    }
    auto init = reinterpret_cast<InitProc>(GetProcAddressW(gModule, u"MOD_Init"));
    gDeinit = reinterpret_cast<DeinitProc>(GetProcAddressW(gModule, u"MOD_Deinit"));
    auto proc = reinterpret_cast<WindowProcProc>(GetProcAddressW(gModule, u"MOD_WindowProc"));
    if (!init || !proc) {
        Log("init failed");
        return;
    }
    void* grid = nullptr;
    BOOL result = init(0, &grid, &gBinding, 0);
    gWindowProc = proc;
    char line[64];
    snprintf(line, sizeof line, "init %d %lu", int(result),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(gBinding.edit)));
    Log(line);
    // As the real host does: a paint right after the load, whatever is left to update.
    SendMessageW(hwnd, WM_PAINT, 0, 0);
}

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (gWindowProc) gWindowProc(hwnd, &msg, &wp, &lp);
    switch (msg) {
        case WM_LBUTTONUP: {
            Log("up " + std::to_string(wp));
            if (wp & 4) DestroyWindow(hwnd);
            break;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            Unload();
            PostQuitMessage(0);
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR cmd, int) noexcept {
    try {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = HostProc;
        wc.hInstance = self;
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        wc.lpszClassName = u"TALVERO_FULLKBD";
        if (!RegisterClassW(&wc)) return 1;
        HWND hwnd = CreateWindowExW(0, u"TALVERO_FULLKBD", u"LXFullKbd", WS_VISIBLE, 0, 0,
                                    GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                    nullptr, self, nullptr);
        if (!hwnd) return 1;
        UpdateWindow(hwnd);
        Load(hwnd, cmd);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return 0;
    } catch (...) {
        return 2;
    }
}
