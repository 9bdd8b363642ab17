// A stand-in for LXFullLoader.exe, for the editor's tests only: it writes the path it was started from and
// the program in front to \loader.log.
#include <string>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"

LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) noexcept {
    WCHAR self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    WCHAR title[64] = {};
    GetWindowTextW(GetForegroundWindow(), title, 64);
    const std::u16string line = std::u16string(self) + u"|" + title + u"\n";
    HANDLE f = CreateFileW(u"\\loader.log", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 2;
    SetFilePointer(f, 0, nullptr, FILE_END);
    DWORD wrote = 0;
    WriteFile(f, line.data(), DWORD(line.size() * sizeof(char16_t)), &wrote, nullptr);
    CloseHandle(f);
    return 0;
}
