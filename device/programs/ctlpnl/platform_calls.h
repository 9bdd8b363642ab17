// The icon and image list calls the control panel uses, looked up in the device's own library at run time:
// the list shows icons on devices that have them and names alone on those that do not yet.
#pragma once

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

// An image list of the device's common controls, held by its handle.
using ImageListHandle = HANDLE;

// An image list for count icons of size x size pixels, or null when the device has no image lists.
inline ImageListHandle CreateIconList(int size, int count) {
    using CreateProc = ImageListHandle (*)(int, int, UINT, int, int);
    constexpr UINT kIlcMask = 0x0001, kIlcColor32 = 0x0020;
    auto create = reinterpret_cast<CreateProc>(PlatformCall(u"ImageList_Create"));
    return create ? create(size, size, kIlcColor32 | kIlcMask, count, 0) : nullptr;
}

// The icon's index in the list, or I_IMAGENONE (-2) when it could not be added.
inline int AddIcon(ImageListHandle list, HICON icon) {
    using ReplaceIconProc = int (*)(ImageListHandle, int, HICON);
    auto replace = reinterpret_cast<ReplaceIconProc>(PlatformCall(u"ImageList_ReplaceIcon"));
    int index = replace ? replace(list, -1, icon) : -1;
    return index >= 0 ? index : -2;
}

inline void DestroyIconList(ImageListHandle list) {
    using DestroyProc = BOOL (*)(ImageListHandle);
    if (auto destroy = reinterpret_cast<DestroyProc>(PlatformCall(u"ImageList_Destroy"))) destroy(list);
}

}  // namespace ctlpnl
