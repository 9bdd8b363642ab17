// A setup library for the installer's tests. Each call appends one line to \Temp\wltest.log saying what
// it saw (whether the probe file exists, whether the package's removal record exists); what it answers
// and does comes from HKLM\Test\Setup:
//   InitResult, ExitResult, UninstallInitResult (DWORD)  the result codes it returns
//   Probe (string)         a payload file whose presence each call logs
//   App (string)           the package's AppName, for the record check
//   Nested (string)        Install_Exit installs this package with a second installer and logs its exit code
//   Reset (DWORD)          Install_Exit restarts the device
//   Hold (string)          Uninstall_Init opens this file and keeps it open, as a running program would

#include <string>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/system.h"
#include "setup_hook.h"

namespace {

std::u16string Setting(const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Test\\Setup", 0, 0, &key) != ERROR_SUCCESS) return {};
    WCHAR buf[MAX_PATH] = {};
    DWORD size = sizeof(buf) - sizeof(WCHAR), type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buf) : std::u16string();
}

DWORD Number(const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Test\\Setup", 0, 0, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0, size = 4, type = 0;
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

void Log(std::string line) {
    std::u16string probe = Setting(u"Probe"), app = Setting(u"App");
    if (!probe.empty())
        line += GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES ? " payload=1" : " payload=0";
    if (!app.empty()) {
        HKEY key;
        bool recorded = RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"Software\\Apps\\" + app).c_str(), 0, 0, &key) ==
                        ERROR_SUCCESS;
        if (recorded) RegCloseKey(key);
        line += recorded ? " record=1" : " record=0";
    }
    line += "\n";
    HANDLE f = CreateFileW(u"\\Temp\\wltest.log", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    SetFilePointer(f, 0, nullptr, FILE_END);
    DWORD put = 0;
    WriteFile(f, line.data(), DWORD(line.size()), &put, nullptr);
    CloseHandle(f);
}

// The file Uninstall_Init keeps open lives as long as the installer's process.
struct Held {
    HANDLE handle = INVALID_HANDLE_VALUE;
};
lx::PerProcess<Held> held;

}  // namespace

LX_EXPORT codeINSTALL_INIT Install_Init(HWND, BOOL first, BOOL previously, LPCWSTR dir) noexcept {
    Log("Install_Init first=" + std::to_string(first) + " previous=" + std::to_string(previously) +
        " dir=" + Narrow(dir ? dir : u""));
    return codeINSTALL_INIT(Number(u"InitResult"));
}

LX_EXPORT codeINSTALL_EXIT Install_Exit(HWND, LPCWSTR dir, WORD dirs, WORD files, WORD keys, WORD values,
                                        WORD shortcuts) noexcept {
    Log("Install_Exit dir=" + Narrow(dir ? dir : u"") +
        " failed=" + std::to_string(dirs + files + keys + values + shortcuts));
    std::u16string nested = Setting(u"Nested");
    if (!nested.empty()) {
        std::u16string cmd = u"/safe /noui /nouninstall /delete 0 \"" + nested + u"\"";
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(u"\\Windows\\wceload.exe", cmd.c_str(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, nullptr, &pi)) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            Log("Nested exit=" + std::to_string(code));
        } else {
            Log("Nested not started");
        }
    }
    if (Number(u"Reset")) KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
    return codeINSTALL_EXIT(Number(u"ExitResult"));
}

LX_EXPORT codeUNINSTALL_INIT Uninstall_Init(HWND, LPCWSTR dir) noexcept {
    Log("Uninstall_Init dir=" + Narrow(dir ? dir : u""));
    std::u16string hold = Setting(u"Hold");
    if (!hold.empty())
        held->handle = CreateFileW(hold.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    return codeUNINSTALL_INIT(Number(u"UninstallInitResult"));
}

LX_EXPORT codeUNINSTALL_EXIT Uninstall_Exit(HWND) noexcept {
    Log("Uninstall_Exit");
    return codeUNINSTALL_EXIT_DONE;
}
