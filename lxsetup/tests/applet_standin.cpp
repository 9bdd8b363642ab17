// A stand-in for lxcpl.cpl with the three exports the setup hook calls. Each appends a line to
// \applet.log; what Install and Deinstall return comes from HKCU\Software\SetupTest (`Install`,
// `Deinstall`, 0 when missing), and with `Ask` set Install asks the restart question instead and returns
// 1 for Yes. Deinstall also logs whether the keyboard host's finish request is already waiting in the
// host's queue.
#include <string>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/msgbox.h"
#include "lx/registry.h"
#include "lx/user.h"

namespace {

void Log(const std::u16string& line) {
    std::string bytes;
    for (char16_t c : line) bytes += c < 0x80 ? char(c) : '?';
    bytes += '\n';
    HANDLE h = CreateFileW(u"\\applet.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD put = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(h);
}

int Result(const WCHAR* name) {
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof value;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\SetupTest", 0, 0, &key) == ERROR_SUCCESS) {
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    return int(value);
}

}  // namespace

LX_EXPORT int Install(HWND owner) noexcept {
    try {
        if (Result(u"Ask")) {
            bool yes = MessageBoxW(owner, u"Restart now?", u"Test", MB_YESNO | MB_ICONINFORMATION) == IDYES;
            Log(yes ? u"Install yes" : u"Install no");
            return yes ? 1 : 0;
        }
        Log(owner ? u"Install owner" : u"Install");
    } catch (...) {
    }
    return Result(u"Install");
}

LX_EXPORT int Deinstall(DWORD_PTR arg) noexcept {
    try {
        MSG msg{};
        bool asked = PeekMessageW(&msg, nullptr, 0x429, 0x429, PM_NOREMOVE) && msg.wParam == 7;
        Log(u"Deinstall " + std::u16string(arg ? u"arg" : u"0") + (asked ? u" host-asked" : u""));
    } catch (...) {
    }
    return Result(u"Deinstall");
}

LX_EXPORT int FinalClean(LPCWSTR dir) noexcept {
    try {
        Log(u"FinalClean " + std::u16string(dir ? dir : u"(none)"));
    } catch (...) {
    }
    return 1;
}
