/*
 * Sets the product up once its files are on the device, and holds the path checks and registry
 * deletions this work rests on. Install runs the steps in a fixed order: it reads the mode,
 * applies the init file's sections, places the language files, registers the input method and its
 * slot classes, schedules the localization, replaces the theme and asks about a restart. A step
 * that fails does not stop the ones after it. Whole folders are deleted only through
 * RemoveProductFolder, which hands RemoveTree the same normalised path it has checked.
 */
#include "install.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cpl_keys.h"
#include "cpl_state.h"
#include "init_file.h"
#include "loc_switch.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/msgbox.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "lx/system.h"
#include "page_keyboard.h"
#include "page_skins.h"

namespace lxcpl {

namespace {

// The slot index is the last hexadecimal digit of the class identifier, so sixteen is the most
// SlotClassKey can number without making the identifier too long.
constexpr int kSlotClasses = 16;
constexpr UINT kRestartQuestion = 131;
constexpr UINT kRestartCaption = 129;
constexpr const char16_t* kTodayKey = u"Software\\Microsoft\\Today";
constexpr const char16_t* kColorKey = u"Software\\Microsoft\\Color";
// SaveTheme copies these values and ApplyProviderTheme overwrites or deletes the same ones. A
// value added to one side belongs on the other too, or the device's own setting is not kept.
constexpr const char16_t* kTodayValues[] = {u"Skin", u"WallFile", u"Wall", u"UseStartImage", u"DPI"};
constexpr const char16_t* kColorValues[] = {u"27", u"28", u"36", u"37", u"38", u"39", u"40"};

// Folds ASCII letters only, so comparing paths does not depend on the device's locale; other
// letters, accented ones included, must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The index is written in hexadecimal: 0 gives a class ending in 5020, 10 one ending in 502a.
// RegisterSlots and DeleteSlotClasses both build their keys here, so what one writes the other
// finds.
std::u16string SlotClassKey(int i) {
    char text[64];
    std::snprintf(text, sizeof text, "CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502%x}", unsigned(i));
    return std::u16string(text, text + std::strlen(text));
}

// A plain name found by a file search: not empty, no folder part, not . or ..
bool PlainName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(u"\\/:") == std::u16string::npos;
}

struct Found {
    std::u16string name;
    DWORD attributes = 0;
};

// Collects the whole listing before returning, so callers may delete what was found without
// disturbing an open search. A folder that is missing gives the same empty list as one with
// nothing in it. Dropping "." and ".." matters to RemoveTree, which would otherwise descend into
// the folder itself or its parent.
std::vector<Found> Search(const std::u16string& pattern) {
    std::vector<Found> out;
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        fd.cFileName[MAX_PATH - 1] = 0;
        if (PlainName(fd.cFileName)) out.push_back({fd.cFileName, fd.dwFileAttributes});
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return out;
}

// Performs no check of its own on where the folder lies; RemoveProductFolder does that before
// calling with depth 0. A tree below the depth limit stays, and so do the folders above it, since
// they are not empty.
void RemoveTree(const std::u16string& folder, int depth) {
    // The device's paths are short; a deeper tree than this is not the product's.
    if (depth > 64) return;
    for (const Found& f : Search(JoinPath(folder, u"*"))) {
        std::u16string path = JoinPath(folder, f.name);
        if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTree(path, depth + 1);
        } else {
            // DeleteFileW refuses a read-only file, so the attribute has to go first.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    // Comes last because only an empty folder can be removed.
    RemoveDirectoryW(folder.c_str());
}

// Copies the files of a language folder into \Windows (localizing installs only) and empties it.
void PlaceLanguageFiles(const std::u16string& folder, bool copy) {
    for (const Found& f : Search(JoinPath(folder, u"*"))) {
        if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::u16string from = JoinPath(folder, f.name);
        // FALSE lets the copy replace a file of the same name already in \Windows.
        if (copy) CopyFileW(from.c_str(), (u"\\Windows\\" + f.name).c_str(), FALSE);
        DeleteFileW(from.c_str());
    }
}

// Looks for files meant for this device and for files common to all. The device name loses its
// blanks before it becomes a folder suffix: "AB 12" leads to mui.AB12. When the name cannot be
// read, nothing is placed or deleted. Without localizing, the files are deleted but not copied.
void LanguageResources(const std::u16string& dir, bool localize) {
    WCHAR oem[16] = {};  // the platform's 32-byte read
    if (!SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0)) return;
    // The name may fill all sixteen units, and the loop below stops only at a zero.
    oem[15] = 0;
    std::u16string device;
    for (const WCHAR* c = oem; *c; ++c)
        if (*c != u' ') device += *c;
    PlaceLanguageFiles(JoinPath(dir, u"mui." + device), localize);
    PlaceLanguageFiles(JoinPath(dir, u"mui"), localize);
    // Runs after the placing, because it removes the mui.* folders of other devices along with
    // this one's.
    for (const Found& f : Search(JoinPath(dir, u"mui.*")))
        if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveProductFolder(dir, f.name);
}

// Calls an export of the input method's library by name. A library or export that is not there is
// passed over silently, and the export's own result is dropped.
void CallRegistration(const char* name) {
    HMODULE im = LoadLibraryW(u"lxkbd.dll");
    if (!im) return;
    if (auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddressA(im, name))) fn();
    FreeLibrary(im);
}

// Rebuilds the slot classes from the Active key: slot i takes its layout identifier from the value
// named i + 1 and its display text from that layout's key. Without an Active key the existing
// classes are left alone.
void RegisterSlots() {
    if (!KeyExists(HKEY_CURRENT_USER, kActiveKey)) return;
    int slots = std::min(CountActiveSlots(), kSlotClasses);
    // Clears all sixteen first; going from five slots to three would otherwise leave two classes
    // with no layout behind them.
    DeleteSlotClasses();
    for (int i = 0; i < slots; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", i + 1);
        std::u16string id = ReadString(HKEY_CURRENT_USER, kActiveKey, std::u16string(number, number + std::strlen(number)).c_str());
        std::u16string text;
        // The identifier becomes one step of a registry path, so one with a backslash, which would
        // lead to a deeper key, is not looked up. The class is still written, with a blank as its
        // text.
        if (!id.empty() && id.find(u'\\') == std::u16string::npos)
            text = ReadExistingString(HKEY_CURRENT_USER, (std::u16string(kProductKey) + u"\\Layouts\\" + id).c_str(),
                                      u"Text");
        std::u16string key = SlotClassKey(i);
        WriteString(HKEY_CLASSES_ROOT, key.c_str(), u"", u" " + text);
        WriteString(HKEY_CLASSES_ROOT, (key + u"\\InprocServer32").c_str(), u"", u"lxkbd.dll");
        WriteString(HKEY_CLASSES_ROOT, (key + u"\\IsSIPInputMethod").c_str(), u"", u"1");
    }
}

// Copies a value as it is stored (any type) from one open key to another; false when it is missing.
bool CopyValue(HKEY from, HKEY to, const char16_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(from, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    // At least one byte, so that an empty value still has a buffer to point at; size stays 0 and
    // the copy is written empty.
    std::vector<BYTE> data(size ? size : 1);
    // A value that grew since the first query no longer fits, so this fails and nothing is
    // written.
    if (RegQueryValueExW(from, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
    return RegSetValueExW(to, name, 0, type, data.data(), size) == ERROR_SUCCESS;
}

// Keeps the Today theme and colours the device had before the product's theme replaces them, once: a
// reinstall over the product keeps the first saving.
void SaveTheme() {
    // The key's existence is the only mark that a saving was made, so nothing else may create it
    // beforehand.
    if (KeyExists(HKEY_CURRENT_USER, kSavedThemeKey)) return;
    CplKey saved(HKEY_CURRENT_USER, kSavedThemeKey);
    CplKey today(HKEY_CURRENT_USER, kTodayKey);
    // A value the device does not have is simply not copied, so its absence from the saving shows
    // that it was not set.
    for (const char16_t* v : kTodayValues) CopyValue(today.get(), saved.get(), v);
    if (KeyExists(HKEY_LOCAL_MACHINE, kColorKey)) {
        CplKey color(HKEY_LOCAL_MACHINE, kColorKey);
        CplKey savedColor(HKEY_CURRENT_USER, (std::u16string(kSavedThemeKey) + u"\\Color").c_str());
        for (const char16_t* v : kColorValues) CopyValue(color.get(), savedColor.get(), v);
    }
}

// Does nothing at all when the theme file is absent, so the device's own theme stays.
void ApplyProviderTheme() {
    if (GetFileAttributesW(kProviderTheme) == INVALID_FILE_ATTRIBUTES) return;
    // Has to precede the writes below; afterwards the device's own values are gone.
    SaveTheme();
    {
        CplKey today(HKEY_CURRENT_USER, kTodayKey);
        today.SetString(u"Skin", kProviderTheme);
        today.SetString(u"WallFile", u"");
        today.SetString(u"Wall", u"");
        today.Delete(u"UseStartImage");
        today.Delete(u"DPI");
    }
    if (KeyExists(HKEY_LOCAL_MACHINE, kColorKey)) {
        CplKey color(HKEY_LOCAL_MACHINE, kColorKey);
        for (const char16_t* v : kColorValues) color.Delete(v);
    }
    DeleteFileW(u"\\windows\\stwater_240_240.gif");
    // The quotes keep the path a single argument.
    std::u16string command = std::u16string(u"/safe /noui /nouninstall /delete 0 \"") + kProviderTheme + u"\"";
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(u"\\windows\\wceload.exe", command.c_str(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, nullptr, &pi)) {
        // Blocks until the loader has finished, so the broadcast below goes out only after the
        // theme's files and settings have been handled.
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        if (pi.hThread) CloseHandle(pi.hThread);
    }
    SendMessageW(HWND_BROADCAST, WM_WININICHANGE, 0xF2, 0);
}

// The restart question in the localization's language when its translation is there, else in the
// applet's own.
int OfferRestart(HWND owner, const std::u16string& locale) {
    // The mere presence of NoRestart suppresses the question, whatever the value holds; 0 means no
    // restart was asked for.
    if (KeyExists(HKEY_CURRENT_USER, kOptionsKey) && ValueExists(HKEY_CURRENT_USER, kOptionsKey, u"NoRestart"))
        return 0;
    WCHAR text[261] = {}, caption[101] = {};
    HMODULE translation = nullptr;
    // Only a language identifier goes into the file name.
    if (locale.size() == 4 && locale.find_first_not_of(u"0123456789abcdefABCDEF") == std::u16string::npos)
        translation = LoadLibraryExW((u"lxcpl.cpl." + locale + u".mui").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HMODULE from = translation ? translation : State().instance;
    LoadStringW(from, kRestartQuestion, text, 261);
    LoadStringW(from, kRestartCaption, caption, 101);
    // The strings are already copied into the local buffers, so the library can go before the box
    // opens.
    if (translation) FreeLibrary(translation);
    return MessageBoxW(owner, text, caption, MB_YESNO | MB_ICONINFORMATION) == IDYES ? 1 : 0;
}

}  // namespace

// Splits at either separator and keeps a stack of folder names, from which ".." takes the last.
// "/a//b/../c/" pushes a and b, drops b, pushes c and gives "\a\c". The parts are views into the
// argument, so they are joined before returning.
std::optional<std::u16string> NormalisePath(std::u16string_view path) {
    if (path.empty() || (path[0] != u'\\' && path[0] != u'/')) return std::nullopt;
    if (path.find_first_of(u":*?") != std::u16string_view::npos) return std::nullopt;
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    // The bound includes path.size(), so a last part without a separator after it is handled;
    // start then passes the end and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        if (part == u"..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string out;
    for (std::u16string_view part : parts) {
        out += u'\\';
        out += part;
    }
    return out.empty() ? std::u16string(u"\\") : out;
}

bool PathWithin(std::u16string_view path, std::u16string_view folder) {
    auto p = NormalisePath(path);
    auto f = NormalisePath(folder);
    if (!p || !f) return false;
    // The root is the one normalised path that ends in a separator, so the boundary test below
    // would not work for it.
    if (*f == u"\\") return true;
    if (p->size() < f->size() || !SameNoCase(std::u16string_view(*p).substr(0, f->size()), *f)) return false;
    // A matching prefix counts only at a folder boundary: "\a\bc" begins with "\a\b", but the next
    // character is c, not a separator.
    return p->size() == f->size() || (*p)[f->size()] == u'\\';
}

// Walks the folders from the root, comparing each with the one before it.
// "\Programs\Talvero\Lexora\init" qualifies at its third folder; "\Talvero" alone does not, so the
// parent folder is never taken for the product's.
bool InProductFolder(std::u16string_view path) {
    auto p = NormalisePath(path);
    if (!p) return false;
    std::u16string_view rest = *p;
    std::u16string_view previous;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the separator
        size_t end = rest.find(u'\\');
        std::u16string_view part = rest.substr(0, end);
        if (SameNoCase(previous, u"talvero") && SameNoCase(part, u"lexora")) return true;
        previous = part;
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end);
    }
    return false;
}

// The sub must be a single plain name, so it cannot lead out of the folder. True means that the
// path qualified and removal was attempted, not that every file went.
bool RemoveProductFolder(const std::u16string& folder, const std::u16string& sub) {
    if (!sub.empty() && !PlainName(sub)) return false;
    auto path = NormalisePath(sub.empty() ? folder : JoinPath(folder, sub));
    if (!path || !InProductFolder(*path)) return false;
    RemoveTree(*path, 0);
    return true;
}

// Stops at the first gap: with values 1, 2 and 4 the count is 2. The result can exceed sixteen,
// which RegisterSlots cuts off.
int CountActiveSlots() {
    if (!KeyExists(HKEY_CURRENT_USER, kActiveKey)) return 0;
    CplKey active(HKEY_CURRENT_USER, kActiveKey);
    int n = 0;
    for (;;) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", n + 1);
        std::u16string name(number, number + std::strlen(number));
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(active.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ || active.String(name.c_str()).empty())
            break;
        ++n;
    }
    return n;
}

void DeleteSlotClasses() {
    for (int i = 0; i < kSlotClasses; ++i) DeleteKeyTree(HKEY_CLASSES_ROOT, SlotClassKey(i));
}

bool DeleteKeyTree(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    DWORD count = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        count = 0;
    // The names are gathered and the key closed before anything is deleted, since deleting during
    // the enumeration would shift the indexes still to be visited.
    std::vector<std::u16string> names;
    for (DWORD i = count; i-- > 0;) {
        WCHAR name[256] = {};
        DWORD len = 256;
        if (RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(name, len);
    }
    RegCloseKey(key);
    for (const std::u16string& name : names) DeleteKeyTree(root, path + u"\\" + name);
    return RegDeleteKeyW(root, path.c_str()) == ERROR_SUCCESS;
}

int Install(HWND owner) {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // The machine's product key is only read: the package writes it when it has something to say.
    const bool machineKey = KeyExists(HKEY_LOCAL_MACHINE, kProductKey);
    // A missing key or value counts as mode 3, the only mode that localizes.
    DWORD mode = machineKey ? ReadDwordOr(HKEY_LOCAL_MACHINE, kProductKey, u"Mode", 3) : 3;
    if (machineKey && ValueExists(HKEY_LOCAL_MACHINE, kProductKey, u"Mode2")) State().edition = ReadEdition();
    const bool localize = mode == 3;
    const std::u16string dir = InstallDir();

    InitOutcome init;
    if (localize) init = ApplyInstallSections(dir);
    LanguageResources(dir, localize);
    CallRegistration("DllRegisterServer");
    ScanLayoutFiles();
    RegisterSlots();

    // The localization scheduled here is the one the General page shows and the removal reverts: the
    // language is Options\Locale, taken from the init file's user-interface language when none is set, and
    // a scheduled localization is recorded as on in Enable and TalveroTurnOn.
    std::u16string locale = ReadString(HKEY_CURRENT_USER, kOptionsKey, u"Locale");
    if (localize) {
        // A four-character Locale already set wins over the init file's language.
        if (locale.size() != 4 && init.muiLanguage) {
            locale = LanguageText(*init.muiLanguage);
            WriteString(HKEY_CURRENT_USER, kOptionsKey, u"Locale", locale);
        }
        // The length is tested again because the text may still be unset or of another length; the
        // two flags are written only when the switch reports success.
        if (locale.size() == 4 && StaticLocalizationSwitch(locale, true)) {
            WriteDword(HKEY_CURRENT_USER, kProductKey, u"Enable", 1);
            WriteDword(HKEY_CURRENT_USER, kOptionsKey, u"TalveroTurnOn", 1);
        }
    }
    ApplyProviderTheme();
    if (GetFileAttributesW(u"\\windows\\lxkbdth.lxt") != INVALID_FILE_ATTRIBUTES)
        InstallSkin(u"\\windows\\lxkbdth.lxt", SkinMode::Install);
    // The work is done once the question is up: the wait cursor would sit over its text.
    SetCursor(previous);
    return OfferRestart(owner, locale);
}

}  // namespace lxcpl
