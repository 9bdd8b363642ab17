// The applet library's exports, looked up by name by the control panel and the product's other parts.
#include "applet.h"
#include "cpl_state.h"
#include "lx/modules.h"

LX_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) noexcept {
    if (reason == DLL_PROCESS_ATTACH) lxcpl::InitState(module);
    return TRUE;
}

LX_EXPORT LONG CPlApplet(HWND window, UINT msg, LPARAM first, LPARAM second) noexcept {
    return lxcpl::AppletMessage(window, msg, first, second);
}

LX_EXPORT int KbdSettings(HWND window) noexcept { return lxcpl::AppletMessage(window, CPL_DBLCLK, 0, 0); }
