// A stand-in for the input-method manager lxintl.exe: it appends its command line to \lxintl.log and its
// start time (GetTickCount) to \lxintl.tick and, for "HAL", soft-resets the device as the manager does.
#include <string>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/system.h"

LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR cmd, int) noexcept {
    try {
        std::u16string line = cmd ? cmd : u"";
        std::string bytes;
        for (char16_t c : line) bytes += c < 0x80 ? char(c) : '?';
        bytes += '\n';
        HANDLE file = CreateFileW(u"\\lxintl.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            SetFilePointer(file, 0, nullptr, FILE_END);
            DWORD put = 0;
            WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr);
            CloseHandle(file);
        }
        HANDLE tick = CreateFileW(u"\\lxintl.tick", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (tick != INVALID_HANDLE_VALUE) {
            std::string text = std::to_string(GetTickCount());
            DWORD put = 0;
            WriteFile(tick, text.data(), DWORD(text.size()), &put, nullptr);
            CloseHandle(tick);
        }
        if (line == u"HAL") KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
        return 0;
    } catch (...) {
        return 2;
    }
}
