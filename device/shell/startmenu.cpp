// The Start menu: a popup menu built afresh on every opening from the folders of \Windows\Start Menu, so
// that a shortcut added, removed or renamed (by a program, an installer or a localization) shows at once
// under its new name. Entries are shortcut files named as they should read; folders become submenus.
#include "shell/startmenu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image/rom/shellres.h"
#include "lx/files.h"
#include "lx/gdi.h"
#include "lx/menus.h"
#include "lx/modules.h"
#include "lx/msgbox.h"
#include "lx/resources.h"
#include "lx/shell.h"
#include "lx/strings.h"
#include "lx/user.h"
#include "shell/shell.h"

namespace lx::shell {
namespace {

constexpr char16_t kStartMenu[] = u"\\Windows\\Start Menu";
constexpr char16_t kShellRes[] = u"\\Windows\\shellres.dll";
// Bounds on the work of one opening, whatever the folders hold: a folder shows its first kMaxEntries
// folders and shortcuts, folders nested deeper than kMaxDepth open no further submenus, and the whole menu
// lists at most kMaxShortcuts shortcuts.
constexpr size_t kMaxEntries = 256;
constexpr int kMaxDepth = 6;
constexpr size_t kMaxShortcuts = 2048;

constexpr UINT kToday = 1;
constexpr UINT kFirstShortcut = 0x100;

bool EndsWithNoCase(const std::u16string& s, std::u16string_view tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char16_t a = s[s.size() - tail.size() + i], b = tail[i];
        if (a >= u'A' && a <= u'Z') a = char16_t(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = char16_t(b - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

bool SameNoCase(const std::u16string& a, std::u16string_view b) {
    return a.size() == b.size() && EndsWithNoCase(a, b);
}

// Menu texts mark a letter with '&'; a name shows its own ampersands as they are.
std::u16string AsMenuText(const std::u16string& name) {
    std::u16string out;
    for (char16_t c : name) {
        if (c == u'&') out += u'&';
        out += c;
    }
    return out;
}

// The factory image's own shortcuts that bear a name of the shell: being in ROM, no localization can rename
// them, so they read in the shell's language as its other texts do. A copy in RAM, renamed or not, shows
// its own name.
struct FactoryName {
    const char16_t* name;
    UINT id;
};
constexpr FactoryName kFactoryNames[] = {{u"Control Panel", IDS_SHELL_CONTROL_PANEL}};

std::u16string Label(const StartEntry& e) {
    if (e.rom && !e.folder)
        for (const FactoryName& f : kFactoryNames)
            if (SameNoCase(e.name, f.name)) return ShellText(f.id, f.name);
    return e.name;
}

// How many items a popup can show from below the taskbar to the bottom of the screen, measured as the
// popup menus lay their items out (the system font's height and a margin).
size_t ItemsThatFit() {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return 8;
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int scale = std::max(1, GetDeviceCaps(dc, LOGPIXELSY) / 96);
    SelectObject(dc, old);
    DeleteDC(dc);
    int item = std::max<int>(1, tm.tmHeight + 8 * scale);
    int height = GetSystemMetrics(SM_CYSCREEN) - TaskbarHeight(lx::Dev());
    // The popup's border and a little room.
    return size_t(std::max(3, (height - 4 * scale) / item));
}

struct Builder {
    std::vector<std::u16string> shortcuts;  // by command id - kFirstShortcut
    size_t room = ItemsThatFit();

    void AddShortcut(HMENU menu, const StartEntry& e) {
        if (shortcuts.size() >= kMaxShortcuts) return;
        UINT id = kFirstShortcut + UINT(shortcuts.size());
        shortcuts.push_back(e.path);
        AppendMenuW(menu, MF_STRING, id, AsMenuText(Label(e)).c_str());
    }

    void AddEntry(HMENU menu, const StartEntry& e, int depth) {
        if (!e.folder) {
            AddShortcut(menu, e);
        } else if (depth < kMaxDepth) {
            if (HMENU sub = Folder(e.path, depth + 1))
                AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), AsMenuText(e.name).c_str());
        }
    }

    // Adds entries to a menu that has `free` places left; what does not fit goes into a further submenu at
    // its end, and so on, so that every entry can be reached on the screen.
    void AddAll(HMENU menu, const std::vector<StartEntry>& entries, size_t free, int depth) {
        free = std::max<size_t>(free, 2);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries.size() - i > free && free == 1) {
                HMENU more = CreatePopupMenu();
                if (!more) return;
                AddAll(more, std::vector<StartEntry>(entries.begin() + long(i), entries.end()), room, depth);
                AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"\u2026");
                return;
            }
            AddEntry(menu, entries[i], depth);
            --free;
        }
    }

    // A folder's submenu: its folders, then its shortcuts, or a grayed line when it holds none.
    HMENU Folder(const std::u16string& path, int depth) {
        HMENU menu = CreatePopupMenu();
        if (!menu) return nullptr;
        AddAll(menu, StartFolderEntries(path), room, depth);
        if (GetMenuItemCount(menu) == 0)
            AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, ShellText(IDS_SHELL_EMPTY, u"(Empty)").c_str());
        return menu;
    }
};

// The top of the menu: Today, the shortcuts of the Start Menu folder itself, then its folders, Programs and
// Settings first under the names the shell gives them.
HMENU BuildStartMenu(Builder& b) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    AppendMenuW(menu, MF_STRING, kToday, AsMenuText(ShellText(IDS_SHELL_TODAY, u"Today")).c_str());
    std::vector<StartEntry> entries = StartFolderEntries(kStartMenu);
    std::vector<StartEntry> folders, shortcuts;
    for (const StartEntry& e : entries) (e.folder ? folders : shortcuts).push_back(e);
    if (!shortcuts.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        // Today and the folders keep their places; separators take about half an item each.
        size_t fixed = 2 + folders.size();
        b.AddAll(menu, shortcuts, b.room > fixed ? b.room - fixed : 1, 0);
    }
    auto rank = [](const StartEntry& e) {
        return SameNoCase(e.name, u"Programs") ? 0 : SameNoCase(e.name, u"Settings") ? 1 : 2;
    };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const StartEntry& a, const StartEntry& c) { return rank(a) < rank(c); });
    if (!folders.empty()) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (const StartEntry& e : folders) {
        HMENU sub = b.Folder(e.path, 1);
        if (!sub) continue;
        std::u16string label = rank(e) == 0   ? ShellText(IDS_SHELL_PROGRAMS, u"Programs")
                               : rank(e) == 1 ? ShellText(IDS_SHELL_SETTINGS, u"Settings")
                                              : e.name;
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), AsMenuText(label).c_str());
    }
    return menu;
}

void OpenShortcut(HWND owner, const std::u16string& path) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = u"open";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return;
    // A shortcut whose program is gone says so rather than doing nothing; the box bears its name.
    std::u16string name = path.substr(path.find_last_of(u'\\') + 1);
    if (EndsWithNoCase(name, u".lnk")) name.resize(name.size() - 4);
    const std::u16string text =
        ShellText(IDS_SHELL_CANNOT_OPEN, u"Cannot open the program of this shortcut.");
    MessageBoxW(nullptr, text.c_str(), name.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

std::vector<StartEntry> StartFolderEntries(const std::u16string& folder) {
    std::vector<StartEntry> folders, shortcuts;
    std::u16string pattern = folder + (folder.empty() || folder.back() != u'\\' ? u"\\*" : u"*");
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return {};
    do {
        if (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        std::u16string name(fd.cFileName);
        if (name.empty()) continue;
        std::u16string path = folder + (folder.back() == u'\\' ? u"" : u"\\") + name;
        bool rom = fd.dwFileAttributes & FILE_ATTRIBUTE_INROM;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(StartEntry{name, path, true, rom});
        } else if (EndsWithNoCase(name, u".lnk") && name.size() > 4) {
            shortcuts.push_back(StartEntry{name.substr(0, name.size() - 4), path, false, rom});
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    auto byName = [](const StartEntry& a, const StartEntry& b) {
        int c = lstrcmpiW(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(shortcuts.begin(), shortcuts.end(), byName);
    if (folders.size() > kMaxEntries) folders.resize(kMaxEntries);
    if (shortcuts.size() > kMaxEntries) shortcuts.resize(kMaxEntries);
    folders.insert(folders.end(), shortcuts.begin(), shortcuts.end());
    return folders;
}

void RunStartMenu(HWND owner, const RECT& below) {
    Builder b;
    HMENU menu = BuildStartMenu(b);
    if (!menu) return;
    TPMPARAMS params{};
    params.cbSize = sizeof params;
    params.rcExclude = below;
    UINT chosen = UINT(TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                                        below.left, below.bottom, owner, &params));
    DestroyMenu(menu);
    if (chosen == kToday) {
        HWND desktop = FindWindowW(kDesktopClass, nullptr);
        if (desktop) SetForegroundWindow(desktop);
    } else if (chosen >= kFirstShortcut && chosen - kFirstShortcut < b.shortcuts.size()) {
        OpenShortcut(owner, b.shortcuts[chosen - kFirstShortcut]);
    }
}

std::u16string ShellText(UINT id, const char16_t* fallback) {
    // The library stays loaded while the shell runs, so this is a look-up, not a load.
    HMODULE res = LoadLibraryW(kShellRes);
    std::u16string out;
    if (res) {
        WCHAR buffer[256] = {};
        int n = LoadStringW(res, id, buffer, 256);
        if (n > 0) out.assign(buffer, size_t(n));
        FreeLibrary(res);
    }
    return out.empty() ? std::u16string(fallback) : out;
}

}  // namespace lx::shell
