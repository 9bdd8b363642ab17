// lxkfull.dll: the keyboard module's three exports over the core library; no exception leaves them.
#include "lx/modules.h"
#include "module.h"

LX_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // Only process attach records the handle; every other reason falls straight through to the
    // same TRUE.
    if (reason == DLL_PROCESS_ATTACH) lxkfull::SetInstance(module);
    return TRUE;
}

// The catch-all turns any C++ exception from the body into 0, because one that escaped a noexcept
// function would end the process through std::terminate.
LX_EXPORT BOOL MOD_Init(DWORD reserved, void** gridOut, void* binding, DWORD) noexcept {
    try {
        return lxkfull::Init(reserved, gridOut, static_cast<HWND*>(binding));
    } catch (...) {
        return 0;
    }
}

// Message and parameters travel by pointer, so the body works on the caller's own variables.
LX_EXPORT LRESULT MOD_WindowProc(HWND hwnd, UINT* message, WPARAM* wParam, LPARAM* lParam) noexcept {
    try {
        return lxkfull::WindowProc(hwnd, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

LX_EXPORT BOOL MOD_Deinit() noexcept {
    try {
        return lxkfull::Deinit();
    } catch (...) {
        return 0;
    }
}
