/*
 * Runs a resident tray-icon program that switches the device's input panel between numbered
 * keyboard layouts, or performs a single task and exits. RunManager chooses between the two by the
 * command line. RunResident does the start-up work, creates a window and queues its first
 * messages, and from then on ManagerProc drives the icon, menu, splash and About page from its
 * message loop. A chosen layout goes through Command to SwitchToSlot, which updates the registry,
 * the input method and the icon. The window's functions share one ManagerState, whose window and
 * slot must be set before the loop starts.
 */
#include "manager.h"

#include <cstring>
#include <vector>

#include "about_key.h"
#include "lx/aygshell.h"
#include "lx/commctrl.h"
#include "lx/dialogs.h"
#include "lx/files.h"
#include "lx/gdi.h"
#include "lx/htmlview.h"
#include "lx/icons.h"
#include "lx/kernel.h"
#include "lx/menus.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "lx/shell.h"
#include "lx/strings.h"
#include "lx/system.h"
#include "lx/user.h"
#include "lxintl_res.h"
#include "preload.h"

namespace lx::intl {
namespace {

constexpr const char16_t* kProductKey = u"SOFTWARE\\Talvero\\Lexora";
constexpr const char16_t* kOptionsKey = u"SOFTWARE\\Talvero\\Lexora\\Options";
constexpr const char16_t* kActiveKey = u"Software\\Talvero\\Lexora\\Active";
// Ends in a backslash because AppendLayoutItems adds a layout's name straight to it.
constexpr const char16_t* kLayoutsKey = u"SOFTWARE\\Talvero\\Lexora\\Layouts\\";
constexpr const char16_t* kDriverKey = u"Drivers\\BuiltIn\\lxmui";
// The text form of SlotClass(1): the last byte there is 0x1F + 1 = 0x20, the final two digits
// here. FirstRefresh looks for it to learn whether slot 1 is registered.
constexpr const char16_t* kSlot1ClassKey = u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f5020}";
constexpr const char16_t* kApplet = u"lxcpl.cpl";
constexpr int kAppletMenu = 105;
constexpr UINT kCmdAbout = 40001, kCmdHelp = 40011, kCmdCharmap = 40007, kCmdSettings = 40004;

struct ManagerState {
    HINSTANCE self = nullptr;
    HWND window = nullptr;
    // The current slot, numbered from 1; 0 means none and gives the other tray icon. Menu item ids
    // are these same numbers.
    DWORD slot = 0;
    // Chooses 32-pixel over 16-pixel tray icons. RunResident sets it before the message loop, so
    // the first icon already has the right size.
    bool highRes = false;
    // True while the popup menu is up; ShowMenu tests it to refuse a second one.
    bool menuOpen = false;
    bool firstRefresh = true;
    HMODULE splashLibrary = nullptr;
    std::vector<HMODULE> preloaded;  // kept for the manager's life
};
PerProcess<ManagerState> gState;

// ---- registry ----

class Key {
  public:
    // With `create` the key is made if needed and opened for writing; without it the key is opened
    // for reading only, so SetDword needs a Key made with `create`. A failure leaves key_ null,
    // and the methods then report nothing found or do nothing, so callers need not test first.
    Key(HKEY root, const std::u16string& path, bool create) {
        if (create) {
            DWORD disposition = 0;
            if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, &disposition) !=
                ERROR_SUCCESS)
                key_ = nullptr;
        } else if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    // The destructor closes the handle, so a copy would close it a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    // Tests for presence only: a value of any type or content counts, even a number 0.
    bool Has(const char16_t* name) const {
        return key_ && RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    // A 32-bit value: 0 when it is missing or not 4 bytes.
    std::optional<DWORD> Dword(const char16_t* name) const {
        if (!key_) return std::nullopt;
        DWORD value = 0, size = sizeof value, type = 0;
        // A value of more than 4 bytes does not fit and makes the query fail, which gives nullopt
        // as a missing one does; a shorter one, say 2 bytes, succeeds and gives 0. The type is not
        // compared, so four bytes of binary data pass as a number.
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
            return std::nullopt;
        return size == sizeof value ? value : 0;
    }
    // A string read with room for `room` units including the terminator; nullopt when missing or longer.
    std::optional<std::u16string> String(const char16_t* name, DWORD room) const {
        if (!key_) return std::nullopt;
        std::vector<WCHAR> buffer(room, 0);
        DWORD size = room * sizeof(WCHAR), type = 0;
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        // The registry may hold a string without its terminator, so one is forced in. With room 8,
        // "0409" stored with its terminator has size 10 and index 5 is cleared, which changes
        // nothing; a value filling all 16 bytes has its last unit, index 7, replaced.
        buffer[std::min<DWORD>(size / sizeof(WCHAR), room - 1)] = 0;
        return std::u16string(buffer.data());
    }
    void SetDword(const char16_t* name, DWORD value) {
        if (key_) RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

  private:
    HKEY key_ = nullptr;
};

std::u16string InstallDir() {
    return Key(HKEY_CURRENT_USER, kProductKey, false).String(u"", MAX_PATH).value_or(u"");
}

// The name of a slot's value under the Active key, such as "3" for slot 3. Decimal digits are
// ASCII, so copying them char by char widens them correctly.
std::u16string SlotName(int slot) {
    std::string digits = std::to_string(slot);
    return std::u16string(digits.begin(), digits.end());
}

// ---- starting things ----

void Execute(HWND owner, const char16_t* file, const char16_t* params, const char16_t* verb = nullptr,
             const char16_t* dir = nullptr) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = params;
    info.lpDirectory = dir;
    info.nShow = SW_HIDE;
    ShellExecuteExW(&info);  // a program that cannot start leaves nothing to undo
}

// Calls the applet export `name` with 0; nothing happens when the applet or the export is missing. The
// name comes from the command line, so it may name an export that takes more arguments: those get zeros
// (null pointers) rather than whatever the registers held.
void RunAppletExport(const std::u16string& name) {
    HMODULE applet = LoadLibraryW(kApplet);
    if (!applet) return;
    using Export = int (*)(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR);
    // The function's code lives in the applet, so the library may be released only after the call
    // returns.
    if (auto fn = reinterpret_cast<Export>(GetProcAddressW(applet, name.c_str()))) fn(0, 0, 0, 0);
    FreeLibrary(applet);
}

void SoftReset() {
    OSVERSIONINFOW version{};
    // GetVersionEx identifies the structure by this size, so it must be set before the call.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    if (version.dwMajorVersion >= 5) {
        HMODULE shell = LoadLibraryW(u"aygshell");
        using Exit = BOOL (*)(UINT, DWORD);
        if (auto fn = shell ? reinterpret_cast<Exit>(GetProcAddressW(shell, u"ExitWindowsEx")) : nullptr)
            fn(EWX_REBOOT, 0);
        if (shell) FreeLibrary(shell);
    } else if (version.dwMajorVersion == 4 && version.dwMinorVersion >= 20) {
        HMODULE core = LoadLibraryW(u"Coredll");
        using Power = DWORD (*)(LPCWSTR, DWORD, DWORD);
        if (auto fn = core ? reinterpret_cast<Power>(GetProcAddressW(core, u"SetSystemPowerState")) : nullptr)
            fn(nullptr, POWER_STATE_RESET, 0);
        if (core) FreeLibrary(core);
    } else {
        KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
    }
}

// ---- slots ----

// The input method's own window: a child of the input panel, so FindWindow (top-level windows only) cannot
// see it.
HWND InputMethodWindow() {
    HWND panel = FindWindowW(u"SipWndClass", nullptr);
    if (!panel) return nullptr;
    for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR name[32] = {};
        GetClassNameW(child, name, 32);
        if (std::u16string_view(name) == u"TalveroIMCls") return child;
    }
    return nullptr;
}

void TrayIcon(DWORD op, LPARAM tag);

// Makes a slot current everywhere: registry first, then the input method's window, the input panel
// and the tray icon. The registry comes first so that the new number is already stored when the
// input method handles the message.
void SwitchToSlot(DWORD slot) {
    ManagerState& s = *gState;
    Key active(HKEY_CURRENT_USER, kActiveKey, true);
    // A slot with no layout listed falls back to slot 1: asking for 5 when there is no value "5"
    // selects 1. Slot 0 skips the test.
    if (slot != 0 && !active.Has(SlotName(int(slot)).c_str())) slot = 1;
    active.SetDword(u"Active", slot);
    if (HWND im = InputMethodWindow()) PostMessageW(im, IM_LAYOUTCHANGED, WPARAM(slot), 0);
    CLSID clsid = SlotClass(int(slot));
    SipSetCurrentIM(&clsid);
    s.slot = slot;
    // TrayIcon picks the image by s.slot, so the slot must be stored before this message, which is
    // handled before SendMessage returns.
    if (s.window) SendMessageW(s.window, MGR_TRAYICON, NIM_MODIFY, kTrayIconTag);
}

// Adds one item per layout, with the slot number as its command id, so Command can hand the id
// directly to SwitchToSlot.
void AppendLayoutItems(HMENU menu) {
    ManagerState& s = *gState;
    Key active(HKEY_CURRENT_USER, kActiveKey, true);
    for (int n = 1; n <= kMaxLayoutItems; ++n) {
        auto layout = active.String(SlotName(n).c_str(), 128);
        // The numbering must have no gaps: with layouts 1, 2 and 4 listed, the menu stops after 2.
        if (!layout) break;
        auto text = Key(HKEY_CURRENT_USER, kLayoutsKey + *layout, false).String(u"Text", 128);
        // A layout without a readable name is left out, but keeps its number, so the ids of later
        // items still match their slots.
        if (!text) continue;
        UINT flags = MF_STRING;
        if (DWORD(n) == s.slot) flags |= MF_CHECKED;
        // Slots past the sixteen input method classes have nothing to switch to.
        if (n > kMaxSwitchSlot) flags |= MF_GRAYED;
        AppendMenuW(menu, flags, UINT_PTR(n), text->c_str());
    }
}

// ---- start-up tasks ----

// Removes files that removal left behind in use; true when the removal shortcut was there (and is gone).
bool CleanUp() {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(u"\\Windows\\*.Lexora_delete.exe", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // In a do-while loop `continue` jumps to the condition, so a skipped directory or ROM
            // file still moves the search on to the next match.
            if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_INROM)) continue;
            DeleteFileW((std::u16string(u"\\Windows\\") + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    WCHAR startup[MAX_PATH] = {};
    if (!SHGetSpecialFolderPath(nullptr, startup, CSIDL_STARTUP, TRUE)) return false;
    // The deletion itself is the test for the shortcut. RunResident exits when this is true, so
    // the manager doesn't stay resident on the run that finishes a removal.
    return DeleteFileW((std::u16string(startup) + u"\\LXRemove.lnk").c_str()) != FALSE;
}

void AddOwnMui(HINSTANCE self) {
    // The mere presence of this value turns the step off, whatever it holds.
    if (Key(HKEY_CURRENT_USER, kProductKey, false).Has(u"NoOwnMui")) return;
    HMODULE driver = LoadLibraryW(u"lxmuidrv");
    if (!driver) return;
    using AddMui = int (*)(HMODULE, DWORD);
    if (auto fn = reinterpret_cast<AddMui>(GetProcAddressW(driver, u"AddMui"))) fn(self, 0);
    FreeLibrary(driver);
}

// Loads the libraries listed in preload.txt and keeps them loaded, attaching a localized resource
// library to those that have none. It does nothing unless the driver's Enable value is nonzero.
void Preload() {
    ManagerState& s = *gState;
    Key driver(HKEY_LOCAL_MACHINE, kDriverKey, true);
    auto enable = driver.Dword(u"Enable");
    if (!enable || *enable == 0) return;
    std::u16string locale = driver.String(u"Locale", 8).value_or(u"");
    std::u16string path = JoinInstallPath(InstallDir(), u"loc\\preload.txt");
    HANDLE file = CreateFileForMappingW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD size = GetFileSize(file, nullptr);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    // 0xFFFFFFFF is GetFileSize's failure result. The size matters because the mapped text has no
    // terminator: it is passed on as the length of the view.
    if (view && size != 0xFFFFFFFF) {
        for (const PreloadEntry& entry : ReadPreload(std::string_view(static_cast<const char*>(view), size))) {
            HMODULE library = LoadLibraryW(entry.library.c_str());
            if (!library) continue;
            s.preloaded.push_back(library);
            HMODULE current = GetModuleResourceLibrary(library);
            // A library that already has a resource library keeps it; null and -1 both count as
            // having none. An entry without a resource format is only loaded.
            if ((current && current != reinterpret_cast<HMODULE>(intptr_t(-1))) || !entry.resourceFormat) continue;
            auto resources = FormatResourcePath(*entry.resourceFormat, locale);
            if (!resources) continue;  // the path would not fit
            SetModuleResourceLibrary(library, LoadLibraryExW(resources->c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        }
    }
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
}

// Runs once per process, on the first MGR_REFRESH. When slot 1's class is not registered it calls
// the localization library with the fixed install paths; in either case it then has the applet run
// SetDefaultSIP.
void FirstRefresh() {
    HKEY slot1 = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kSlot1ClassKey, 0, KEY_READ, &slot1) == ERROR_SUCCESS) {
        RegCloseKey(slot1);
    } else if (HMODULE loc = LoadLibraryW(u"lxloc")) {
        using LocalizePath = HRESULT (*)(int, const WCHAR*, const WCHAR*, const WCHAR*);
        if (auto fn = reinterpret_cast<LocalizePath>(GetProcAddressW(loc, u"LocalizePath")))
            fn(1, u"\\Program Files\\Talvero\\Lexora\\Loc", u"0409",
               u"\\Program Files\\Talvero\\Lexora\\Loc\\init.txt");
        FreeLibrary(loc);
    }
    RunAppletExport(u"SetDefaultSIP");
    gState->firstRefresh = false;
}

// ---- splash ----

BOOL SplashProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    // The procedure is handed only the dialog, so the window that SHFullScreen works on comes from
    // the shared state.
    HWND manager = gState->window;
    switch (msg) {
        case WM_INITDIALOG: {
            HDC screen = GetDC(nullptr);
            RECT all{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            ReleaseDC(nullptr, screen);
            SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLGFULLSCREEN};
            SHInitDialog(&init);
            SHFullScreen(manager, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
            RECT r{};
            GetWindowRect(dialog, &r);
            // MoveWindow takes a width and a height after the position. A dialog covering 0,0 to
            // 240,320 gets top -25, width 240 and height 445, so it reaches past both the top and
            // the bottom of the screen.
            MoveWindow(dialog, r.left, r.top - 25, r.right, r.bottom + 125, FALSE);
            // ShowSplash passes the display time in milliseconds through the dialog's creation
            // parameter.
            SetTimer(dialog, kSplashTimer, UINT(lp), nullptr);
            return TRUE;
        }
        case WM_TIMER:
        case WM_COMMAND:
            // Only commands with a zero high word, such as a button press, close the splash;
            // control notifications with another code are ignored.
            if (msg == WM_COMMAND && HIWORD(wp) != 0) return FALSE;
            KillTimer(dialog, kSplashTimer);
            SHFullScreen(manager, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);
            // The dialog is modeless, so it ends with DestroyWindow, not EndDialog. The taskbar is
            // brought back just before, since WM_INITDIALOG hid it.
            DestroyWindow(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

void ShowSplash() {
    ManagerState& s = *gState;
    HMODULE library = LoadLibraryW(JoinInstallPath(InstallDir(), u"splash\\splash.dll").c_str());
    if (!library) return;
    Key product(HKEY_CURRENT_USER, kProductKey, false);
    // Without a Splash value the time is 5000 ms. A value that is there but can't be read as a
    // number gives 0, not the default.
    DWORD duration = product.Has(u"Splash") ? product.Dword(u"Splash").value_or(0) : 5000;
    SetForegroundWindow(s.window);
    // Waits for the shell at most 10 times 1000 ms, then goes on regardless.
    for (int i = 0; i < 10 && !IsAPIReady(SH_SHELL); ++i) Sleep(1000);
    Sleep(4000);
    SHFullScreen(s.window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
    // The template comes from the splash library, but the procedure is this program's own. Being
    // modeless, the dialog gets its timer and commands from the loop in RunResident.
    HWND splash = CreateDialogParamW(library, MAKEINTRESOURCE(100), nullptr, SplashProc, LPARAM(duration));
    if (splash) {
        ShowWindow(splash, SW_SHOW);
        UpdateWindow(splash);
    }
    Sleep(2000);
    FreeLibrary(library);
}

// Shows the splash at once if the desktop window exists; otherwise a one-second timer makes
// ManagerProc look again until it does. Timer ids belong to a window, so the splash dialog can use
// the same id for its own timer.
void StartSplash(HWND window) {
    std::u16string path = JoinInstallPath(InstallDir(), u"splash\\splash.dll");
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (FindWindowW(u"DesktopExplorerWindow", nullptr))
        ShowSplash();
    else
        SetTimer(window, kSplashTimer, 1000, nullptr);
}

// ---- About ----

// The about page is a page of text; a file beyond this shows its beginning only.
constexpr size_t kMaxAboutPage = 1 << 20;

std::string ReadAboutPage() {
    std::u16string path = JoinInstallPath(InstallDir(), u"about.xht");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // The limit is tested before each read, so the text can pass it by less than one buffer. A
    // read of zero bytes is the end of the file.
    while (text.size() < kMaxAboutPage && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) {
        size_t at = text.size();
        text.append(buffer, got);
        // Only the newly read bytes are processed, along with their position in the page: after a
        // full first block, the second goes in with offset 4096.
        ScrambleAbout(reinterpret_cast<uint8_t*>(text.data() + at), got, at);
    }
    CloseHandle(file);
    return text;
}

BOOL AboutProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_EMPTYMENU};
            SHInitDialog(&init);
            // Registers the HTML view's window class, so it has to come before CreateWindowExW
            // asks for that class.
            InitHTMLControl(gState->self);
            RECT client{};
            GetClientRect(dialog, &client);
            HWND view = CreateWindowExW(0, DISPLAYCLASS, nullptr,
                                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | HS_NOSELECTION | HS_CLEARTYPE,
                                        0, 0, client.right, client.bottom, dialog, nullptr, gState->self, nullptr);
            if (!view) return TRUE;
            ShowWindow(view, SW_SHOW);
            // A page of any bytes is shown as far as it goes: a zero byte inside ends it.
            std::string page = ReadAboutPage();
            if (!page.empty()) SendMessageW(view, DTM_ADDTEXT, 0, reinterpret_cast<LPARAM>(page.c_str()));
            // Sent even when the page is empty or missing, so the view knows that no more text
            // will come.
            SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* notice = reinterpret_cast<const NM_HTMLVIEW*>(lp);
            if (!notice) return FALSE;
            std::u16string target = Widen1250(notice->szTarget ? notice->szTarget : "");
            if (notice->hdr.code == NM_HOTSPOT) {
                Execute(dialog, target.c_str(), nullptr);
                // A dialog procedure's return value only says that the message was handled; the
                // notification's own result has to be stored here. A tapped link has then already
                // been handed to the shell.
                SetWindowLongW(dialog, DWL_MSGRESULT, 1);
                return TRUE;
            }
            if (notice->hdr.code == NM_TITLE) {
                SetWindowTextW(dialog, target.c_str());
                return TRUE;
            }
            return FALSE;
        }
        case WM_SIZE:
            // The HTML view is the dialog's child, and lParam carries the new client size. A size
            // message that comes before the view exists finds no child and changes nothing.
            if (HWND view = GetWindow(dialog, GW_CHILD)) MoveWindow(view, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return FALSE;
        case WM_COMMAND:
            EndDialog(dialog, int(wp));
            return TRUE;
        default:
            return FALSE;
    }
}

// ---- the window ----

void TrayIcon(DWORD op, LPARAM tag) {
    ManagerState& s = *gState;
    if (Key(HKEY_CURRENT_USER, kOptionsKey, false).Has(u"LxintlIcoOff")) return;
    int size = s.highRes ? 32 : 16;
    int icon = tag == kTrayIconTag && s.slot == 0 ? IDI_MANAGER_NONE : IDI_MANAGER;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = s.window;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = MGR_TRAYNOTIFY;
    data.hIcon = static_cast<HICON>(LoadImageW(s.self, MAKEINTRESOURCE(icon), IMAGE_ICON, size, size, 0));
    Shell_NotifyIconW(op, &data);
    // The image is loaded anew on each call, so without this every slot switch would leave one
    // more icon behind.
    if (data.hIcon) DestroyIcon(data.hIcon);
}

void ShowMenu(HWND window) {
    ManagerState& s = *gState;
    HMODULE applet = LoadLibraryW(kApplet);
    // TrackPopupMenuEx dispatches messages while the menu is open, so another tap on the icon can
    // get here again. That call gives back its own reference to the applet and leaves the open
    // menu alone.
    if (s.menuOpen) {
        if (applet) FreeLibrary(applet);
        return;
    }
    if (!applet) return;  // no applet, no menu
    s.menuOpen = true;
    SetForegroundWindow(window);
    HMENU menu = LoadMenuW(applet, MAKEINTRESOURCE(kAppletMenu));
    HMENU popup = menu ? GetSubMenu(menu, 0) : nullptr;
    if (popup) {
        AppendLayoutItems(popup);
        // The menu's lower right corner is anchored here: on a 240 by 320 screen, at 230, 292. The
        // choice arrives at the window as WM_COMMAND.
        TrackPopupMenuEx(popup, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, GetSystemMetrics(SM_CXSCREEN) - 10,
                         GetSystemMetrics(SM_CYSCREEN) - 28, window, nullptr);
    }
    if (menu) DestroyMenu(menu);
    // Together with SetForegroundWindow above, this empty message is the usual way to make a tray
    // menu close when the user taps elsewhere.
    PostMessageW(window, WM_NULL, 0, 0);
    s.menuOpen = false;
    FreeLibrary(applet);
}

void Command(HWND window, UINT id) {
    switch (id) {
        case kCmdAbout:
            DialogBoxParamW(gState->self, MAKEINTRESOURCE(IDD_ABOUT), nullptr, AboutProc, 0);
            // Selects the current slot again once the About page is closed.
            PostMessageW(window, MGR_REFRESH, 0, 0);
            return;
        case kCmdHelp:
            Execute(window, u"peghelp.exe", u"file:TalNls.htm#main_contents");
            return;
        case kCmdCharmap:
            // Starts this program a second time; RunManager there takes the parameter as the name
            // of an applet export.
            Execute(window, u"Lxintl", u"Charmap");
            return;
        case kCmdSettings:
            Execute(window, u"ctlpnl.exe", u"lxcpl.cpl,0", u"open", u"\\windows");
            return;
        default:
            // Slot numbers lie far below the fixed command ids, so the two can't collide. Other
            // ids, including slot 0 from a refresh, do nothing.
            if (id >= 1 && id <= UINT(kMaxSwitchSlot)) SwitchToSlot(id);
            return;
    }
}

LRESULT ManagerProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    ManagerState& s = *gState;
    switch (msg) {
        case WM_COMMAND:
            // This one wParam stands for slot 1. Others are passed whole, so one with a nonzero
            // high word matches no command.
            Command(window, wp == 0x10000001 && lp == 0 ? 1 : UINT(wp));
            return 0;
        case MGR_REFRESH:
            // A refresh is handled as if the current slot had been picked from the menu, so it
            // goes through SwitchToSlot again.
            Command(window, UINT(s.slot));
            if (s.firstRefresh) FirstRefresh();
            return 0;
        case MGR_TRAYICON:
            TrayIcon(DWORD(wp), lp);
            return 0;
        case MGR_TRAYNOTIFY:
            if (lp == WM_LBUTTONDOWN) ShowMenu(window);
            return 0;
        case MGR_SPLASH:
            StartSplash(window);
            return 0;
        case WM_TIMER:
            if (wp == kSplashTimer && FindWindowW(u"DesktopExplorerWindow", nullptr)) {
                // Stopped before the splash is shown, so that the splash runs only once.
                KillTimer(window, kSplashTimer);
                ShowSplash();
            }
            return 0;
        case WM_DESTROY:
            // The icon is registered under this window, so it is removed while the window handle
            // is still valid.
            TrayIcon(NIM_DELETE, kTrayIconTag);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, msg, wp, lp);
    }
}

int RunResident(HINSTANCE self) {
    ManagerState& s = *gState;
    s.self = self;
    if (CleanUp()) return 0;
    AddOwnMui(self);
    InitCommonControls();
    // One instance is enough: a second start sends the first a message and ends before it
    // registers a class or preloads anything.
    if (HWND running = FindWindowW(kManagerClass, nullptr)) {
        PostMessageW(running, WM_USER, 0, 0);
        return 0;
    }
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ManagerProc;
    // Room for the state pointer that RunResident stores at offset 0 after creating the window.
    wc.cbWndExtra = 4;
    wc.hInstance = self;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kManagerClass;
    if (!RegisterClassW(&wc)) return 0;
    SHInitExtraControls();
    Preload();
    {
        Key active(HKEY_CURRENT_USER, kActiveKey, true);
        s.slot = active.Dword(u"Active").value_or(0);
        // A missing or zero slot becomes 1 and is written back, so the registry and s.slot agree
        // from the start.
        if (s.slot == 0) {
            s.slot = 1;
            active.SetDword(u"Active", 1);
        }
    }
    s.window = CreateWindowExW(0, kManagerClass, u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, self, nullptr);
    if (!s.window) return 0;
    SetWindowLongW(s.window, 0, reinterpret_cast<LONG_PTR>(&s));
    // These are posted, not sent, so they wait for the loop below, when s.window and s.highRes are
    // set. Their order counts: the icon must be added before the refresh modifies it.
    PostMessageW(s.window, MGR_TRAYICON, NIM_ADD, kTrayIconTag);
    PostMessageW(s.window, MGR_REFRESH, 0, 0);
    PostMessageW(s.window, MGR_SPLASH, 0, 0);
    HDC screen = GetDC(nullptr);
    s.highRes = GetDeviceCaps(screen, LOGPIXELSX) >= 192;
    ReleaseDC(nullptr, screen);
    MSG m;
    // GetMessage returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return int(m.wParam);
}

}  // namespace

// The slots' class ids differ only in the last byte: slot 1 gives 0x20 and slot 16 gives 0x2F.
CLSID SlotClass(int slot) {
    return CLSID{0x9E4EC450, 0x247F, 0x11D2, {0x95, 0x94, 0x20, 0x4C, 0x4F, 0x4F, 0x50, BYTE(0x1F + slot)}};
}

std::u16string JoinInstallPath(std::u16string_view dir, std::u16string_view rel) {
    std::u16string path(dir);
    // Adds a backslash only when neither side brings one: "\App" and "about.xht" give
    // "\App\about.xht". An empty `dir` returns `rel` as it is.
    if (!path.empty() && path.back() != u'\\' && !(rel.size() && rel[0] == u'\\')) path += u'\\';
    path += rel;
    return path;
}

// Turns each byte into exactly one UTF-16 unit, which works byte by byte because code page 1250 is
// single-byte. For example 0xB9 becomes U+0105.
std::u16string Widen1250(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        unsigned char b = static_cast<unsigned char>(c);
        // These six bytes become U+FFFE without asking the system, so their result doesn't depend
        // on its conversion table.
        if (b == 0x80 || b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98) {
            out.push_back(u'\xFFFE');
            continue;
        }
        WCHAR wide[2] = {};
        // ASCII needs no conversion, and a byte the system can't convert keeps its own value as
        // the code unit.
        if (b < 0x80 || MultiByteToWideChar(1250, 0, &c, 1, wide, 2) != 1)
            out.push_back(char16_t(b));
        else
            out.push_back(wide[0]);
    }
    return out;
}

int RunManager(HINSTANCE self, const WCHAR* commandLine) {
    std::u16string_view line = commandLine ? std::u16string_view(commandLine) : std::u16string_view();
    // Has to come before the length test, which would otherwise take "HAL" for the name of an
    // applet export.
    if (line == u"HAL") {
        SoftReset();
        return 0;
    }
    // Two or more characters name an export, as in "Charmap". An empty, null or one-character
    // command line starts the resident manager.
    if (line.size() >= 2) {
        RunAppletExport(std::u16string(line));
        return 0;
    }
    return RunResident(self);
}

}  // namespace lx::intl
