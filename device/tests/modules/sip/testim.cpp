// An input method for the panel's tests. It counts its DllMain calls and its Showing / Hiding notices under
// HKCU\Software\LexoraTest\SipIm, names its window after the last byte of the class it was selected as
// ("im-20" for ...5020), and serves four bytes of input-method data. It has no IM_Deselect, so the panel
// destroys its window itself.
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/sip.h"
#include "lx/user.h"

namespace {
constexpr const WCHAR* kClass = u"LxTestIm";

void Count(const WCHAR* name) {
    HKEY key;
    DWORD disp;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\LexoraTest\\SipIm", 0, nullptr, 0, 0, nullptr, &key,
                        &disp))
        return;
    DWORD value = 0, size = sizeof(value), type = 0;
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    ++value;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == 0x42B) return 0x4000;  // the modifier query: Caps on
    return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

LX_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Count(u"Attach");
    if (reason == DLL_PROCESS_DETACH) Count(u"Detach");
    return TRUE;
}

LX_EXPORT HWND IM_Select(const IMSELECTINFO* info) {
    UnregisterClassW(kClass, info->hInstance);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = info->hInstance;
    wc.lpszClassName = kClass;
    if (!RegisterClassW(&wc)) return nullptr;
    static const char16_t digits[] = u"0123456789abcdef";
    BYTE last = info->clsid.Data4[7];
    WCHAR title[] = {u'i', u'm', u'-', digits[last >> 4], digits[last & 15], 0};
    const RECT& r = info->rcSip;
    return CreateWindowExW(0, kClass, title, WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, info->hwndSip, nullptr, info->hInstance, nullptr);
}

LX_EXPORT void IM_Showing(HWND) {
    Count(u"Showing");
}
LX_EXPORT void IM_Hiding(HWND) {
    Count(u"Hiding");
}

LX_EXPORT int IM_GetImData(DWORD size, void* data) {
    if (size < 4) return 1;
    static const BYTE bytes[4] = {0x4C, 0x58, 0x49, 0x4D};
    for (int i = 0; i < 4; ++i) static_cast<BYTE*>(data)[i] = bytes[i];
    return 0;
}
