// The applet library's exports, looked up by name by the control panel and the product's other parts.
#include "applet.h"
#include "cpl_state.h"
#include "key_dump.h"
#include "loc_switch.h"
#include "lx/modules.h"

LX_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) noexcept {
    if (reason == DLL_PROCESS_ATTACH) {
        try {
            lxcpl::InitState(module);
        } catch (...) {
            // FALSE during process attach makes the load itself fail, so no other export runs
            // without its state.
            return FALSE;
        }
    }
    return TRUE;
}

LX_EXPORT LONG CPlApplet(HWND window, UINT msg, LPARAM first, LPARAM second) noexcept {
    try {
        return lxcpl::AppletMessage(window, msg, first, second);
    } catch (...) {
        // A failed double-click answers 1 and other messages 0, which for CPL_INIT tells the
        // control panel that the applet cannot start.
        return msg == CPL_DBLCLK ? 1 : 0;
    }
}

// Opens the applet the way a double-click on its first icon would, without the control panel, and
// reports an exception with the same 1.
LX_EXPORT int KbdSettings(HWND window) noexcept {
    try {
        return lxcpl::AppletMessage(window, CPL_DBLCLK, 0, 0);
    } catch (...) {
        return 1;
    }
}

LX_EXPORT int DoStaticLoc(int on) noexcept {
    try {
        // The namespace qualifier matters: the bare name would call this export again without end.
        return lxcpl::DoStaticLoc(on);
    } catch (...) {
        return 0;
    }
}

LX_EXPORT int GetStaticLocStatus() noexcept {
    try {
        return lxcpl::GetStaticLocStatus();
    } catch (...) {
        // A caller cannot tell this 0 from a stored 0.
        return 0;
    }
}

LX_EXPORT int SetDefaultSIP() noexcept {
    try {
        return lxcpl::SetDefaultSip();
    } catch (...) {
        return 0;
    }
}

LX_EXPORT int CplWriteKey(HKEY root, const WCHAR* path, const WCHAR* file) noexcept {
    try {
        return lxcpl::CplWriteKey(root, path, file);
    } catch (...) {
        // The same 0 that the dump functions give for their own failures.
        return 0;
    }
}

LX_EXPORT int CplReadKey(HKEY root, const WCHAR* path, const WCHAR* file) noexcept {
    try {
        return lxcpl::CplReadKey(root, path, file);
    } catch (...) {
        return 0;
    }
}
