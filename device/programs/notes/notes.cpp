// notes.exe: a window titled "Notes" filling the work area (the part the input panel leaves free), with a
// multi-line edit control filling its client area. The text is read from \My Documents\notes.txt at start
// and written back when the window closes; its texts come from its resources, in the device's language.
#include <algorithm>
#include <string>
#include <vector>

#include "lx/edit.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/msgbox.h"
#include "lx/resources.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "notes_file.h"
#include "notes_res.h"
#include "../program_window.h"

namespace {

constexpr WCHAR kClassName[] = u"Notes";
constexpr WCHAR kFolder[] = u"\\My Documents";
constexpr WCHAR kFile[] = u"\\My Documents\\notes.txt";
constexpr int kEditId = 1;
// A notes file larger than this is read only up to here.
constexpr DWORD kMaxFileBytes = 4u << 20;

// A text of the program's resources; the loader takes it from the translation of the device's language.
std::u16string Text(HINSTANCE instance, UINT id) {
    WCHAR buffer[512] = {};
    int n = LoadStringW(instance, id, buffer, int(std::size(buffer)));
    return std::u16string(buffer, size_t(std::max(n, 0)));
}

// The window keeps its edit control's handle in its user data, so the program has no state of its own.
HWND EditOf(HWND hwnd) {
    return reinterpret_cast<HWND>(GetWindowLongW(hwnd, GWL_USERDATA));
}

std::u16string LoadNotes() {
    HANDLE f = CreateFileW(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    DWORD size = GetFileSize(f, nullptr);
    if (size == 0xFFFFFFFF) size = 0;
    std::vector<uint8_t> bytes(std::min(size, kMaxFileBytes));
    DWORD got = 0;
    if (!bytes.empty() && !ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr)) got = 0;
    CloseHandle(f);
    return notes::DecodeNotes(bytes.data(), got);
}

bool SaveNotes(const std::u16string& text) {
    CreateDirectoryW(kFolder, nullptr);  // already there on most devices
    std::vector<uint8_t> bytes = notes::EncodeNotes(text);
    HANDLE f = CreateFileW(kFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(f);
    return ok;
}

std::u16string EditText(HWND edit) {
    int n = int(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0));
    std::u16string text(size_t(n) + 1, u'\0');
    n = int(SendMessageW(edit, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data())));
    text.resize(size_t(std::max(n, 0)));
    return text;
}

LRESULT NotesProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HWND edit = EditOf(hwnd);
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            RECT rc{};
            GetClientRect(hwnd, &rc);
            edit = CreateWindowExW(0, WC_EDIT, u"",
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                                       ES_WANTRETURN | ES_NOHIDESEL,
                                   0, 0, rc.right, rc.bottom, hwnd,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)),
                                   cs ? cs->hInstance : nullptr, nullptr);
            if (!edit) return -1;
            SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(edit));
            SendMessageW(edit, EM_LIMITTEXT, 0, 0);
            std::u16string text = LoadNotes();
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            // Writing goes on where the notes end.
            SendMessageW(edit, EM_SETSEL, text.size(), LPARAM(text.size()));
            SendMessageW(edit, EM_SCROLLCARET, 0, 0);
            return 0;
        }
        case WM_SIZE:
            if (edit) MoveWindow(edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE && edit) SetFocus(edit);
            return 0;
        case WM_SETTINGCHANGE:
            // The input panel came up or went down: keep the text clear of it, as the platform's programs do.
            if (wp == SPI_SETSIPINFO) programs::FitToVisibleDesktop(hwnd);
            return 0;
        case WM_SETFOCUS:
            if (edit) SetFocus(edit);
            return 0;
        case WM_CLOSE:
            // Notes that could not be written are not thrown away unasked: the window stays unless the user
            // chooses to close it anyway.
            if (edit && !SaveNotes(EditText(edit))) {
                auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(hwnd, GWL_HINSTANCE));
                std::u16string title = Text(instance, IDS_NOTES_TITLE);
                std::u16string message = Text(instance, IDS_NOTES_SAVE_FAILED);
                if (MessageBoxW(hwnd, message.c_str(), title.c_str(),
                                MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
                    return 0;
            }
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            SetWindowLongW(hwnd, GWL_USERDATA, 0);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

LX_EXPORT int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    // One notes window: a second start brings the first one forward.
    if (programs::BringRunningForward(kClassName)) return 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = NotesProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassW(&wc)) return 1;
    std::u16string title = Text(instance, IDS_NOTES_TITLE);
    HWND hwnd = CreateWindowExW(0, kClassName, title.c_str(), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    ShowWindow(hwnd, show ? show : SW_SHOW);
    UpdateWindow(hwnd);
    return programs::RunMessageLoop();
}
