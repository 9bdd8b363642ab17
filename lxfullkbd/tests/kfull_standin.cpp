// A stand-in for the keyboard module lxkfull.dll: a plain Edit control as its edit box, the host window
// painted in one colour, FULLKBD_DONE turned into WM_LBUTTONUP as the real module does, and a record of
// every call and message in a device file. Built without MOD_Deinit it is a module that lacks an entry.
#include <string>

#include "kfull_standin.h"
#include "lx/edit.h"
#include "lx/files.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"

namespace {

// Held per process. The host gets the address of word from MOD_Init, so the field has to outlive
// that call.
struct StandIn {
    HWND edit = nullptr;
    int word = 0;
};
lx::PerProcess<StandIn> gState;

// Digits are taken from the low end and put in front: 0x1f yields "f", then "1f". The loop runs at
// least once, so zero is written as "0".
std::u16string Hex(uintptr_t value) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value);
    return out;
}

// Opens, appends and closes for every line, so an entry is in the file even if the host ends right
// afterwards.
void Log(const std::u16string& line) {
    HANDLE file = CreateFileW(KFULL_STANDIN_LOG, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // A reopened file starts at position 0, and without this seek each line would overwrite the
    // first.
    SetFilePointer(file, 0, nullptr, FILE_END);
    std::u16string text = line + u"\n";
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size() * sizeof(WCHAR)), &written, nullptr);
    CloseHandle(file);
}

// Painting, pointer and text messages come in numbers that depend on timing and on the tests' own
// queries, so they are kept out of the record.
bool Noise(UINT message) {
    return message == WM_PAINT || message == WM_ERASEBKGND || message == WM_MOUSEMOVE ||
           message == WM_LBUTTONDOWN || message == WM_GETTEXT || message == WM_GETTEXTLENGTH ||
           message == WM_SETCURSOR || message == WM_NCLBUTTONDOWN;
}

}  // namespace

LX_EXPORT BOOL MOD_Init(DWORD reserved, void** word, HWND* binding, DWORD) noexcept {
    try {
        HWND found = binding ? *binding : nullptr;
        // Logged before the slot is overwritten below, so the record shows what the host passed
        // in.
        Log(u"init " + Hex(reserved) + u" " + (word ? u"1" : u"0") + u" " + Hex(uintptr_t(found)));
        // The host's handle is not among the arguments, so the window is found by class and title.
        HWND host = FindWindowW(u"TALVERO_FULLKBD", u"LXFullKbd");
        RECT client{};
        GetClientRect(host, &client);
        HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 8, 8,
                                    client.right - 16, 24, host, nullptr, nullptr, nullptr);
        gState->edit = edit;
        if (word) *word = &gState->word;
        if (binding) *binding = edit;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

LX_EXPORT LRESULT MOD_WindowProc(HWND hwnd, UINT* message, WPARAM* wParam, LPARAM* lParam) noexcept {
    try {
        // Has to come before the rewriting below, or the record would show WM_LBUTTONUP instead of
        // 429.
        if (!Noise(*message))
            Log(u"msg " + Hex(*message) + u" " + Hex(*wParam) + u" " + Hex(uintptr_t(*lParam)));
        if (*message == 0x429) {
            *message = WM_LBUTTONUP;
        } else if (*message == WM_PAINT) {
            PAINTSTRUCT ps{};
            // BeginPaint validates the window; without it WM_PAINT would keep coming.
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client{};
            GetClientRect(hwnd, &client);
            HBRUSH brush = CreateSolidBrush(KFULL_STANDIN_COLOR);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            EndPaint(hwnd, &ps);
        }
    } catch (...) {
    }
    return 0;
}

#ifndef KFULL_STANDIN_WITHOUT_DEINIT
LX_EXPORT BOOL MOD_Deinit() noexcept {
    try {
        Log(u"deinit");
        if (gState->edit) DestroyWindow(gState->edit);
        // Cleared so that a second call does not destroy the same handle again.
        gState->edit = nullptr;
    } catch (...) {
    }
    return TRUE;
}
#endif
