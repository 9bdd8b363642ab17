// The icon calls the control panel uses, looked up in the device's own library at run time: the list shows
// icons on devices that have them and names alone on those that do not yet.
#pragma once

#include "lx/gdi.h"
#include "lx/modules.h"
#include "lx/user.h"

namespace ctlpnl {

// A call of the device's own library by name, or null when the device lacks it. The platform's libraries
// are never unloaded, so the address outlives the FreeLibrary.
inline FARPROC PlatformCall(LPCWSTR name) {
    HMODULE core = LoadLibraryW(u"coredll.dll");
    if (!core) return nullptr;
    FARPROC f = GetProcAddressW(core, name);
    FreeLibrary(core);
    return f;
}

inline HICON LoadIconIfAvailable(HMODULE module, int id) {
    using LoadIconProc = HICON (*)(HINSTANCE, LPCWSTR);
    auto load = reinterpret_cast<LoadIconProc>(PlatformCall(u"LoadIconW"));
    return load ? load(module, MAKEINTRESOURCE(id)) : nullptr;
}

// Draws the icon at x, y in a size x size square; false when the device cannot draw icons.
inline bool DrawIconIfAvailable(HDC dc, int x, int y, HICON icon, int size) {
    using DrawIconExProc = BOOL (*)(HDC, int, int, HICON, int, int, UINT, HBRUSH, UINT);
    constexpr UINT kDiNormal = 0x0003;  // mask and image
    auto draw = reinterpret_cast<DrawIconExProc>(PlatformCall(u"DrawIconEx"));
    return icon && draw && draw(dc, x, y, icon, size, size, 0, nullptr, kDiNormal);
}

}  // namespace ctlpnl
