// Deinstall and FinalClean: the removal's two halves around the installer deleting the product's files.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpl_keys.h"
#include "cpl_state.h"
#include "init_file.h"
#include "install.h"
#include "loc_switch.h"
#include "lx/files.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/shell.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "page_skins.h"

namespace lxcpl {

namespace {

using LocalizePathFn = HRESULT (*)(int, const WCHAR*, const WCHAR*, const WCHAR*);

constexpr const char16_t* kTodayKey = u"Software\\Microsoft\\Today";
constexpr const char16_t* kColorKey = u"Software\\Microsoft\\Color";
constexpr const char16_t* kTodayValues[] = {u"Skin", u"WallFile", u"Wall", u"UseStartImage", u"DPI"};
constexpr const char16_t* kColorValues[] = {u"27", u"28", u"36", u"37", u"38", u"39", u"40"};
constexpr CLSID kPlatformKeyboard{0x42429667, 0xAE04, 0x11D0, {0xA4, 0xF8, 0x00, 0xAA, 0x00, 0xA7, 0x49, 0xB9}};

// The install directory of the last Deinstall in this process: the installer keeps the applet loaded
// between the two calls, and by FinalClean the product key that named it is gone.
lx::PerProcess<std::u16string> removedDir;

// The install directory as the product key names it, read without creating the key.
std::u16string ExistingInstallDir() {
    std::u16string dir = ReadExistingString(HKEY_CURRENT_USER, kProductKey, u"");
    return dir.empty() ? std::u16string(u"\\Program Files\\Talvero\\Lexora") : dir;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

void RevertLocalization(const std::u16string& dir) {
    if (!KeyExists(HKEY_CURRENT_USER, kProductKey)) return;
    if (!ReadDword(HKEY_CURRENT_USER, kProductKey, u"Enable")) return;
    std::u16string locale = ReadExistingString(HKEY_CURRENT_USER, kOptionsKey, u"Locale");
    if (locale.size() != 4) return;
    HMODULE engine = LoadLibraryW(u"lxloc.dll");
    if (!engine) return;
    if (auto fn = reinterpret_cast<LocalizePathFn>(GetProcAddressW(engine, u"LocalizePath"))) {
        std::u16string folder = JoinPath(dir, u"loc\\");
        std::u16string log = JoinPath(dir, u"deinst.log");
        fn(0, folder.c_str(), locale.c_str(), log.c_str());
    }
    FreeLibrary(engine);
}

// Copies a value as stored from one key to another; false when it is missing.
bool CopyValue(HKEY from, HKEY to, const char16_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(from, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    std::vector<BYTE> data(size ? size : 1);
    if (RegQueryValueExW(from, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
    return RegSetValueExW(to, name, 0, type, data.data(), size) == ERROR_SUCCESS;
}

// Gives the Today screen back the theme it had before the install, while it still shows the product's
// theme (one the user chose since stays); without a saved theme the Today screen goes back to its default.
void RestoreTheme() {
    std::u16string skin = ReadExistingString(HKEY_CURRENT_USER, kTodayKey, u"Skin");
    if (!SameNoCase(skin, kProviderTheme)) return;
    bool saved = KeyExists(HKEY_CURRENT_USER, kSavedThemeKey);
    {
        CplKey today(HKEY_CURRENT_USER, kTodayKey);
        std::optional<CplKey> from;
        if (saved) from.emplace(HKEY_CURRENT_USER, kSavedThemeKey);
        for (const char16_t* v : kTodayValues)
            if (!from || !CopyValue(from->get(), today.get(), v)) today.Delete(v);
    }
    const std::u16string savedColor = std::u16string(kSavedThemeKey) + u"\\Color";
    if (saved && KeyExists(HKEY_CURRENT_USER, savedColor.c_str())) {
        CplKey from(HKEY_CURRENT_USER, savedColor.c_str());
        CplKey color(HKEY_LOCAL_MACHINE, kColorKey);
        for (const char16_t* v : kColorValues) CopyValue(from.get(), color.get(), v);
    }
    SendMessageW(HWND_BROADCAST, WM_WININICHANGE, 0xF2, 0);
}

void RestoreButtons() {
    for (unsigned code = 0x40C1; code <= 0x40D0; ++code) {
        char name[64];
        std::snprintf(name, sizeof name, "SOFTWARE\\Microsoft\\Shell\\Keys\\%X", code);
        std::u16string path(name, name + std::strlen(name));
        if (!KeyExists(HKEY_LOCAL_MACHINE, path.c_str())) continue;
        CplKey key(HKEY_LOCAL_MACHINE, path.c_str());
        if (!key.Exists(u"LXResetCmd")) continue;
        std::u16string command = key.String(u"LXResetCmd");
        key.SetString(u"", command);
        key.SetString(u"ResetCmd", command);
        key.SetDword(u"Flags", key.Dword(u"LXFlags"));
        key.Delete(u"LXResetCmd");
        key.Delete(u"LXFlags");
    }
}

// The manager's shortcut in the StartUp folder, where the package puts it and where the manager's own
// start-up clean-up looks.
void DeleteShortcuts() {
    WCHAR startup[MAX_PATH] = {};
    if (!SHGetSpecialFolderPath(nullptr, startup, CSIDL_STARTUP, FALSE)) return;
    std::u16string link = JoinPath(startup, u"lxintl.lnk");
    DeleteFileW(link.c_str());
    DeleteFileW((link + u".Lexora_delete.exe").c_str());
}

// Deletes a key that holds no values and no subkeys, so that removal leaves no empty product folders in
// the registry; a key with anything left in it stays.
void DeleteKeyIfEmpty(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD subkeys = 1, values = 1;
    LONG r = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (r == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(root, path);
}

}  // namespace

int Deinstall() {
    const std::u16string dir = ExistingInstallDir();
    *removedDir = dir;
    RevertLocalization(dir);
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ApplyRemovalSections(dir);
    if (HMODULE im = LoadLibraryW(u"lxkbd.dll")) {
        if (auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddressA(im, "DllUnregisterServer"))) fn();
        FreeLibrary(im);
    }
    InstallSkin(u"", SkinMode::Remove);
    CLSID keyboard = kPlatformKeyboard;
    SipSetCurrentIM(&keyboard);
    RestoreTheme();
    DeleteKeyTree(HKEY_CURRENT_USER, kProductKey);
    if (KeyExists(HKEY_LOCAL_MACHINE, kProductKey)) DeleteValue(HKEY_LOCAL_MACHINE, kProductKey, u"Mode");
    DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, kProductKey);
    DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Talvero");
    DeleteKeyIfEmpty(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero");
    // The engine's boot-time driver entry: the engine goes with the product's files.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxloc");
    if (GetFileAttributesW(u"\\Windows\\shellres.dll") != INVALID_FILE_ATTRIBUTES) {
        CplKey mui(HKEY_CURRENT_USER, u"MUI");
        mui.SetDword(u"CurLang", mui.Dword(u"CurLangOld"));
        mui.Delete(u"CurLangOld");
    }
    DeleteSlotClasses();
    // The task switcher's entries are emptied where the device keeps them; a device without them gets none.
    if (KeyExists(HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell\\TaskSwitch")) {
        CplKey tasks(HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell\\TaskSwitch");
        for (char16_t n = u'0'; n <= u'8'; ++n) tasks.SetString(std::u16string(1, n).c_str(), u"");
    }
    DeleteShortcuts();
    RestoreButtons();
    SetCursor(previous);
    return 1;
}

int FinalClean(const char16_t* installDir) {
    std::u16string dir = installDir && *installDir ? std::u16string(installDir)
                         : !removedDir->empty()    ? *removedDir
                                                   : ExistingInstallDir();
    MoveHelpFiles(false, dir);
    RemoveProductFolder(dir);
    return 1;
}

}  // namespace lxcpl
