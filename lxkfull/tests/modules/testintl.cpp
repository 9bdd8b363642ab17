// A stand-in for the input-method manager lxintl.exe: it records its command line and ends.
#include <string>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "testhost.h"

// Appends one line per start to KFULLINTL_LOG by seeking to its end, so earlier records stay. Exit
// code 1 means the log could not be opened, 2 an exception.
LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR cmd, int) noexcept {
    try {
        std::string line = "run ";
        // Units from 0x80 up become one question mark each; a null command line adds nothing.
        for (const WCHAR* p = cmd; p && *p; ++p) line += *p < 0x80 ? char(*p) : '?';
        line += '\n';
        HANDLE file = CreateFileW(KFULLINTL_LOG, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        SetFilePointer(file, 0, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
        CloseHandle(file);
        return 0;
    } catch (...) {
        return 2;
    }
}
