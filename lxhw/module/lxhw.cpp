// lxhw.dll: ActiveHW and DeactivateHW over the keyboard hook. The hook object is the library's shared
// section: the device loads a module once per emulator, so this plain static is seen by every process, as
// the hook procedure needs wherever the platform calls it.
#include "keyboard_hook.h"

namespace {

LRESULT HookProcedure(int code, WPARAM wParam, LPARAM lParam) noexcept;

lx::hw::KeyboardHook gHook(lx::hw::DeviceLoader(), HookProcedure);

LRESULT HookProcedure(int code, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        return gHook.Procedure(code, wParam, lParam);
    } catch (...) {
        return 0;  // as if passed on: a failing hook must not eat the device's keys
    }
}

}  // namespace

LX_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) gHook.SetSelf(module);
    return TRUE;
}

LX_EXPORT BOOL ActiveHW(HINSTANCE hModule, HWND hwndTarget) noexcept {
    try {
        return gHook.Activate(hModule, hwndTarget) ? 1 : 0;
    } catch (...) {
        try {
            gHook.Deactivate();
        } catch (...) {
        }
        return 0;
    }
}

LX_EXPORT BOOL DeactivateHW(void) noexcept {
    try {
        gHook.Deactivate();
    } catch (...) {
    }
    return 1;
}
