// A control-panel applet library for the control panel's tests. Every message it receives is appended to the
// device file \testcpl.log as one line:
//     <file> <message> <first parameter> <second parameter> <window>
// where <window> is the class of the control-panel window it was given and whether that window belongs to
// the calling process ("CtlPnl/own"), and record parameters print as "record" or "null". Detaching from a
// process writes "<file> DETACH". It answers as the DWORD values under HKLM\Software\LexoraTest\<file> say:
//     Count  applets (1)         Init  CPL_INIT's answer (1)      Open  CPL_DBLCLK's answer (0)
//     Size   dwSize written into the CPL_NEWINQUIRE record (468; 0 leaves the record as it came)
//     Data   lData of applet 0, the next applets counting up (1000); CPL_INQUIRE answers 100 more
//     Page   1: CPL_DBLCLK shows a window "Test page" with an edit box (id 100, text "page <start page>")
//            and returns when it is closed
// The library keeps no state of its own: a copy under another name is another applet library.
#include <algorithm>
#include <string>

#include "lx/cpl.h"
#include "lx/edit.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "testcpl.h"

namespace {

constexpr WCHAR kLog[] = u"\\testcpl.log";
constexpr WCHAR kPageClass[] = u"TestCplPage";

std::u16string FileName(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    std::u16string p(path);
    size_t slash = p.find_last_of(u'\\');
    return slash == std::u16string::npos ? p : p.substr(slash + 1);
}

// This copy's own handle, kept at attach: each copy of the library is a library of its own.
struct State {
    HMODULE module = nullptr;
};
lx::PerProcess<State> state;

DWORD Setting(const std::u16string& file, LPCWSTR name, DWORD fallback) {
    HKEY key = nullptr;
    std::u16string path = u"Software\\LexoraTest\\" + file;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    DWORD value = 0, size = sizeof value, type = 0;
    LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_DWORD ? value : fallback;
}

void Log(const std::u16string& line) {
    HANDLE f = CreateFileW(kLog, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    SetFilePointer(f, 0, nullptr, FILE_END);
    std::string bytes;
    for (char16_t c : line) bytes += c < 0x80 ? char(c) : '?';
    bytes += '\n';
    DWORD put = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(f);
}

std::u16string Number(long long v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

std::u16string WindowNote(HWND window) {
    if (!window || !IsWindow(window)) return u"none";
    WCHAR cls[64] = {};
    GetClassNameW(window, cls, 64);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return std::u16string(cls) + (pid == GetCurrentProcessId() ? u"/own" : u"/other");
}

const char16_t* MessageName(UINT msg) {
    switch (msg) {
        case CPL_INIT:
            return u"CPL_INIT";
        case CPL_GETCOUNT:
            return u"CPL_GETCOUNT";
        case CPL_INQUIRE:
            return u"CPL_INQUIRE";
        case CPL_SELECT:
            return u"CPL_SELECT";
        case CPL_DBLCLK:
            return u"CPL_DBLCLK";
        case CPL_STOP:
            return u"CPL_STOP";
        case CPL_EXIT:
            return u"CPL_EXIT";
        case CPL_NEWINQUIRE:
            return u"CPL_NEWINQUIRE";
        default:
            return nullptr;
    }
}

HICON LoadIconIfAvailable(HMODULE module, int id) {
    // Looked up by name, so that the library also loads on a device without icons.
    using LoadIconProc = HICON (*)(HINSTANCE, LPCWSTR);
    HMODULE core = LoadLibraryW(u"coredll.dll");
    auto load = core ? reinterpret_cast<LoadIconProc>(GetProcAddressW(core, u"LoadIconW")) : nullptr;
    if (core) FreeLibrary(core);
    return load ? load(module, MAKEINTRESOURCE(id)) : nullptr;
}

template <size_t N>
void Put(WCHAR (&field)[N], const std::u16string& text) {
    size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    field[n] = 0;
}

LRESULT PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The applet's page: a window in front with an edit box, run until it is closed, as a modal sheet is.
void ShowPage(HMODULE module, HWND owner, LPARAM startPage) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PageProc;
    wc.hInstance = module;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kPageClass;
    RegisterClassW(&wc);
    HWND page = CreateWindowExW(0, kPageClass, u"Test page", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, module, nullptr);
    if (!page) return;
    std::u16string text = u"page " + Number(startPage);
    CreateWindowExW(0, WC_EDIT, text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24, page,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(100)), module, nullptr);
    SetForegroundWindow(page);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    UnregisterClassW(kPageClass, module);
}

}  // namespace

LX_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) noexcept {
    if (reason == DLL_PROCESS_ATTACH) state->module = module;
    if (reason == DLL_PROCESS_DETACH) Log(FileName(module) + u" DETACH");
    return TRUE;
}

LX_EXPORT LONG CPlApplet(HWND window, UINT msg, LPARAM lParam1, LPARAM lParam2) noexcept {
    HMODULE module = state->module;
    std::u16string file = FileName(module);
    const char16_t* name = MessageName(msg);
    bool record = msg == CPL_NEWINQUIRE || msg == CPL_INQUIRE;
    Log(file + u" " + (name ? std::u16string(name) : u"message " + Number(msg)) + u" " + Number(lParam1) +
        u" " + (record ? (lParam2 ? u"record" : u"null") : Number(lParam2)) + u" " + WindowNote(window));
    const int count = int(Setting(file, u"Count", 1));
    const LONG_PTR data = LONG_PTR(Setting(file, u"Data", 1000)) + lParam1;
    switch (msg) {
        case CPL_INIT:
            return LONG(Setting(file, u"Init", 1));
        case CPL_GETCOUNT:
            return count;
        case CPL_NEWINQUIRE: {
            DWORD size = Setting(file, u"Size", NEWCPLINFO_PLATFORM_SIZE);
            auto* info = reinterpret_cast<NEWCPLINFOW*>(lParam2);
            if (!info || size == 0 || lParam1 < 0 || lParam1 >= count) return 1;
            info->dwSize = size;
            info->dwFlags = 0;
            info->dwHelpContext = 0;
            info->lData = data;
            info->hIcon = LoadIconIfAvailable(module, lParam1 % 2 ? IDI_APPLET1 : IDI_APPLET0);
            std::u16string base = file.substr(0, file.find(u'.'));
            Put(info->szName, base + u" applet " + Number(lParam1));
            Put(info->szInfo, u"A test applet");
            info->szHelpFile[0] = 0;
            return 0;
        }
        case CPL_INQUIRE: {
            auto* info = reinterpret_cast<CPLINFO*>(lParam2);
            if (!info) return 1;
            info->idIcon = IDI_APPLET1;
            info->idName = IDS_OLD_NAME;
            info->idInfo = IDS_OLD_INFO;
            info->lData = data + 100;
            return 0;
        }
        case CPL_DBLCLK:
            if (Setting(file, u"Page", 0) == 1) ShowPage(module, window, lParam1);
            return LONG(Setting(file, u"Open", 0));
        default:
            return 0;
    }
}
