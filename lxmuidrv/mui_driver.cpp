// The MUI driver stand-in. Its key is HKLM Drivers\BuiltIn\lxmui: `Locale` (four hexadecimal digits) names
// the language whose translations are used, bit 0 of `Enable` switches localization on in driver mode.
// With the hardware keyboard hook installed (\Windows\lxhw.dll, the applet's hook-library mode) the applet
// itself governs localization, and AddMui attaches whenever a translation is active. Without a `Locale` the
// device's current language (HKCU MUI CurLang) is used. A translation is active when its file ends in .mui;
// one switched off (.mu_) is never attached.
#include <cstdio>
#include <string>

#include "lx/files.h"
#include "lx/modules.h"
#include "lx/registry.h"

namespace {

constexpr const char16_t* kDriverKey = u"Drivers\\BuiltIn\\lxmui";

bool ReadDword(HKEY root, const char16_t* path, const char16_t* name, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = sizeof value, type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD;
}

std::u16string ReadString(HKEY root, const char16_t* path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR text[16] = {};
    DWORD size = sizeof text - sizeof(WCHAR), type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    return text;
}

// The language to attach: the driver's Locale when it holds four hexadecimal digits, else the device's.
DWORD Language() {
    std::u16string locale = ReadString(HKEY_LOCAL_MACHINE, kDriverKey, u"Locale");
    if (locale.size() == 4) {
        DWORD id = 0;
        bool hex = true;
        for (char16_t c : locale) {
            int v = c >= u'0' && c <= u'9'   ? c - u'0'
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                             : -1;
            if (v < 0) hex = false;
            id = id * 16 + DWORD(v < 0 ? 0 : v);
        }
        if (hex && id) return id;
    }
    DWORD current = 0;
    ReadDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", current);
    return current & 0xFFFF;
}

bool LocalizationOn() {
    if (GetFileAttributesW(u"\\Windows\\lxhw.dll") != INVALID_FILE_ATTRIBUTES) return true;
    DWORD enable = 0;
    return ReadDword(HKEY_LOCAL_MACHINE, kDriverKey, u"Enable", enable) && (enable & 1);
}

}  // namespace

// Attaches the caller's translation: 1 when one is attached after the call, 0 otherwise.
LX_EXPORT int AddMui(HMODULE module, DWORD) noexcept {
    try {
        if (!module || !LocalizationOn()) return 0;
        if (GetModuleResourceLibrary(module)) return 1;
        DWORD lcid = Language();
        if (!lcid) return 0;
        WCHAR path[MAX_PATH] = {};
        DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
        if (!n || n >= MAX_PATH) return 0;
        std::u16string file(path);
        size_t slash = file.find_last_of(u'\\');
        if (slash != std::u16string::npos) file.erase(0, slash + 1);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04x", unsigned(lcid));
        std::u16string translation =
            u"\\Windows\\" + file + u"." + std::u16string(digits, digits + 4) + u".mui";
        if (translation.size() >= MAX_PATH) return 0;
        HMODULE data = LoadLibraryExW(translation.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!data) return 0;
        if (!SetModuleResourceLibrary(module, data)) {
            FreeLibrary(data);
            return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

// The device manager's entry points, for a driver key that names them with the prefix LXM: the
// translations are attached per module by AddMui, so starting and stopping do nothing.
LX_EXPORT DWORD_PTR LXM_Init(DWORD_PTR context, LPCVOID) noexcept {
    return context ? context : 1;
}
LX_EXPORT BOOL LXM_Deinit(DWORD_PTR) noexcept {
    return TRUE;
}
