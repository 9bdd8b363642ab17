// LXFullLoader.exe's logic: the focus query, the refinements of the target, the clipboard and the host start.
#include "loader.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "lx/edit.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "lx/crt.h"

namespace lx::fullloader {

namespace {

// The focus query's state. Plain statics on purpose: the query procedure runs on the foreground window's
// thread, in that window's process, while the loader's own thread waits in the send that started it.
UINT gQueryMessage = 0;
WNDPROC gStoredProc = nullptr;

LRESULT QueryProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == gQueryMessage && gQueryMessage != 0) return reinterpret_cast<LRESULT>(GetFocus());
    if (!gStoredProc) return DefWindowProcW(hwnd, msg, wp, lp);
    return CallWindowProcW(gStoredProc, hwnd, msg, wp, lp);
}

constexpr size_t kHtmlWorkerLength = 10;

// Whether the window's text (read into the 200-unit buffer) begins with "HTMLWorker", ignoring case.
bool IsHtmlWorker(HWND hwnd) {
    if (!hwnd) return false;
    WCHAR text[kWindowTextUnits] = {};
    if (GetWindowTextW(hwnd, text, int(kWindowTextUnits)) <= 0) return false;
    return _wcsnicmp(text, u"HTMLWorker", kHtmlWorkerLength) == 0;
}

bool ClassIs(HWND hwnd, const WCHAR* wanted, size_t units) {
    WCHAR name[kChildClassUnits] = {};
    if (units > kChildClassUnits) units = kChildClassUnits;
    if (GetClassNameW(hwnd, name, int(units)) <= 0) return false;
    return _wcsicmp(name, wanted) == 0;
}

}  // namespace

std::optional<std::u16string> HostPathFor(std::u16string_view installDir) {
    std::u16string path(installDir);
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += kHostRelativePath;
    if (path.size() >= kHostPathUnits) return std::nullopt;
    return path;
}

std::optional<std::u16string> ReadInstallDir() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, 0, &key) != ERROR_SUCCESS)
        return std::u16string(kDefaultInstallDir);
    // One unit beyond the 520 bytes read, so that a value stored without its terminator still ends.
    WCHAR value[kHostPathUnits + 1] = {};
    DWORD type = 0;
    DWORD size = DWORD(kHostPathUnits * sizeof(WCHAR));
    LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc == ERROR_MORE_DATA) return std::nullopt;
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::u16string(kDefaultInstallDir);
    size_t units = size / sizeof(WCHAR);
    size_t length = 0;
    while (length < units && value[length]) ++length;
    return std::u16string(value, length);
}

std::optional<std::u16string> CommandLineFor(HWND target) {
    // The host reads the number back into a 32-bit signed long; a handle beyond that would name another
    // window, so it is not written at all.
    uintptr_t value = reinterpret_cast<uintptr_t>(target);
    if (value > uintptr_t(INT_MAX)) return std::nullopt;
    WCHAR buffer[kCommandLineUnits] = {};
    int n = _snwprintf(buffer, kCommandLineUnits, u"%i", int(value));
    if (n <= 0 || size_t(n) >= kCommandLineUnits) return std::nullopt;
    return std::u16string(buffer, size_t(n));
}

HWND QueryFocus(UINT queryMessage) {
    if (queryMessage == 0) return nullptr;
    HWND foreground = GetForegroundWindow();
    if (!foreground || !IsWindow(foreground)) return nullptr;
    gQueryMessage = queryMessage;
    gStoredProc = reinterpret_cast<WNDPROC>(GetWindowLongW(foreground, GWL_WNDPROC));
    if (!gStoredProc) return nullptr;
    if (!SetWindowLongW(foreground, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&QueryProc))) {
        gStoredProc = nullptr;
        return nullptr;
    }
    HWND focus = reinterpret_cast<HWND>(SendMessageW(foreground, queryMessage, 0, 0));
    // The window may have gone during the send; putting the procedure back then fails harmlessly.
    SetWindowLongW(foreground, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(gStoredProc));
    gStoredProc = nullptr;
    return focus;
}

HWND FindChild(HWND parent, const WCHAR* className, const WCHAR* text, int n) {
    if (!parent || n < 1) return nullptr;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!ClassIs(child, className, kChildClassUnits)) continue;
        if (text) {
            WCHAR own[kChildClassUnits] = {};
            GetWindowTextW(child, own, int(kChildClassUnits));
            if (_wcsicmp(own, text) != 0) continue;
        }
        if (--n == 0) return child;
    }
    return nullptr;
}

HWND RefineTarget(HWND target) {
    if (!target) return nullptr;
    if (HWND child = GetWindow(target, GW_CHILD); IsHtmlWorker(child)) target = child;
    if (HWND parent = GetParent(target); IsHtmlWorker(parent)) target = parent;
    // The 10-unit buffer cuts longer class names, so "BOOKWINDOW" does not count as "BOOKWIN".
    if (ClassIs(target, u"BOOKWIN", kClassNameUnits)) {
        HWND bar = FindChild(target, u"FBAR", nullptr, 1);
        if (HWND edit = FindChild(bar, u"Edit", nullptr, 2)) {
            SendMessageW(edit, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
            SendMessageW(edit, EM_SETSEL, 0, -1);
            target = edit;
        }
    }
    return target;
}

// The full-screen keyboard's own top-level window when w is it or lies inside it (its edit box), else null.
// The loader's button pressed while the keyboard is up must not take the keyboard's own box as its target.
HWND KeyboardWindowOf(HWND w) {
    for (int depth = 0; w && depth < 64; ++depth, w = GetParent(w))
        if (ClassIs(w, kKeyboardHostClass, kChildClassUnits)) return w;
    return nullptr;
}

int RunLoader() noexcept {
    try {
        UINT queryMessage = RegisterWindowMessageW(kFocusQueryMessageName);
        std::optional<std::u16string> hostPath;
        if (auto dir = ReadInstallDir()) hostPath = HostPathFor(*dir);
        // Without a host to start the user's clipboard is left alone.
        if (!hostPath) return 0;

        // With the keyboard up already it only comes to the front; its text, the clipboard and the target
        // it works for stay as they are.
        if (HWND keyboard = KeyboardWindowOf(GetForegroundWindow())) {
            SetForegroundWindow(keyboard);
            return 0;
        }
        HWND target = RefineTarget(QueryFocus(queryMessage));
        if (HWND keyboard = KeyboardWindowOf(target)) {
            SetForegroundWindow(keyboard);
            return 0;
        }
        // A target that went away while it was refined cannot own the clipboard or take the text later.
        if (target && !IsWindow(target)) target = nullptr;
        std::optional<std::u16string> commandLine = CommandLineFor(target);
        if (!commandLine) {
            target = nullptr;
            commandLine = u"0";
        }

        if (OpenClipboard(target)) {
            EmptyClipboard();
            CloseClipboard();
        }
        if (target) SendMessageW(target, WM_COPY, 0, 0);

        PROCESS_INFORMATION info{};
        if (CreateProcessW(hostPath->c_str(), commandLine->c_str(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, nullptr, &info)) {
            if (info.hThread) CloseHandle(info.hThread);
            if (info.hProcess) CloseHandle(info.hProcess);
        }
    } catch (...) {
        // A one-shot program: whatever failed, the user simply gets no keyboard this time.
    }
    return 0;
}

}  // namespace lx::fullloader
