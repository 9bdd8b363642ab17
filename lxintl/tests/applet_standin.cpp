// A stand-in for lxcpl.cpl with the exports the manager's command runner is tested with: `Charmap` puts a
// text on the clipboard, `hal` records that it ran in \hal.log. It has no menu, so the taskbar menu
// cannot open with it.
#include <cstring>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/user.h"

namespace {

void Record(const char* text) {
    HANDLE h = CreateFileW(u"\\hal.log", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, text, DWORD(std::strlen(text)), &put, nullptr);
    CloseHandle(h);
}

}  // namespace

LX_EXPORT int Charmap(DWORD_PTR) noexcept {
    static const char16_t kText[] = u"\u010D\u0159\u017E";  // what a person picked in the map
    if (!OpenClipboard(nullptr)) return 0;
    EmptyClipboard();
    HLOCAL data = LocalAlloc(LMEM_FIXED, sizeof kText);
    std::memcpy(data, kText, sizeof kText);
    SetClipboardData(CF_UNICODETEXT, data);
    CloseClipboard();
    return 1;
}

LX_EXPORT int hal(DWORD_PTR) noexcept {
    Record("hal");
    return 1;
}
