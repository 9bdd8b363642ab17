// A stand-in for the manager program: appends its own path and command line to \hal.log and ends.
#include <string>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"

// Leaves one line per run, so a test can count the launches and tell from the path which copy of
// the program was started, and with what argument. Characters outside ASCII are logged as question
// marks.
LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR cmd, int) noexcept {
    try {
        WCHAR self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::u16string line = std::u16string(self) + u" " + (cmd ? cmd : u"");
        std::string bytes;
        for (char16_t c : line) bytes += c < 0x80 ? char(c) : '?';
        bytes += '\n';
        // OPEN_ALWAYS keeps the lines of earlier runs, so three launches leave three.
        HANDLE h = CreateFileW(u"\\hal.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 1;
        SetFilePointer(h, 0, nullptr, FILE_END);
        DWORD put = 0;
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr);
        CloseHandle(h);
        return 0;
    } catch (...) {
        return 2;
    }
}
