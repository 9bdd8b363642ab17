// A program whose command line says what to do: "exit N", "sleep N", "reset", "read ADDR LEN".
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/system.h"

namespace {
DWORD Number(const WCHAR* s) {
    DWORD n = 0;
    while (*s == u' ') ++s;
    while (*s >= u'0' && *s <= u'9') n = n * 10 + DWORD(*s++ - u'0');
    return n;
}
bool StartsWith(const WCHAR* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (*s != char16_t(*prefix)) return false;
    return true;
}
}  // namespace

LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR cmd, int) {
    if (StartsWith(cmd, "exit ")) return int(Number(cmd + 5));
    if (StartsWith(cmd, "sleep ")) {
        DWORD start = GetTickCount();
        Sleep(Number(cmd + 6));
        return int(GetTickCount() - start);
    }
    if (StartsWith(cmd, "selfread")) {
        // A program's own module handle serves as its process handle for a memory read.
        const char data[] = "abc";
        char out[4] = {};
        SIZE_T got = 0;
        if (!ReadProcessMemory(reinterpret_cast<HANDLE>(self), data, out, 4, &got) || got != 4) return 1;
        return out[0] == 'a' && out[2] == 'c' ? 42 : 2;
    }
    if (StartsWith(cmd, "loadlib")) {
        HMODULE lib = LoadLibraryW(u"testlib");
        if (!lib) return 0;
        FreeLibrary(lib);
        return 1;
    }
    if (StartsWith(cmd, "reset")) {
        KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
        return 99;  // never reached: the device resets
    }
    if (StartsWith(cmd, "boot")) {
        // Started from the start-up folder: records whether the driver's boot work was already done.
        HKEY key;
        DWORD disp, done = 0, size = 4, type = 0;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Test", 0, nullptr, 0, 0, nullptr, &key, &disp);
        RegQueryValueExW(key, u"WorkerDone", nullptr, &type, reinterpret_cast<BYTE*>(&done), &size);
        DWORD seen = done + 100;
        RegSetValueExW(key, u"StartupSaw", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seen), 4);
        RegCloseKey(key);
        return 0;
    }
    return -1;
}
