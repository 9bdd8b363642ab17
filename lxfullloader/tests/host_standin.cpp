// A stand-in for the keyboard host LXFullKbd.exe: it records how the loader started it and ends.
#include <string>

#include "host_standin.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"

// Gathers its own path, its command line and the clipboard's text in one string and only then
// writes them to the file in a single call. Exit code 1 means the file could not be created, 2
// that an exception was caught.
LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR cmd, int) noexcept {
    try {
        WCHAR path[260] = {};
        GetModuleFileNameW(self, path, 260);
        std::u16string record = path;
        record += u'\n';
        record += cmd ? cmd : u"";
        record += u'\n';
        if (OpenClipboard(nullptr)) {
            // The clipboard owns this text, so it is copied into the record before CloseClipboard.
            auto* text = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT));
            record += text ? text : u"<none>";
            CloseClipboard();
        } else {
            record += u"<busy>";
        }
        record += u'\n';
        HANDLE file = CreateFileW(LOADERHOST_RECORD, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        DWORD written = 0;
        WriteFile(file, record.data(), DWORD(record.size() * sizeof(WCHAR)), &written, nullptr);
        CloseHandle(file);
        return 0;
    } catch (...) {
        return 2;
    }
}
