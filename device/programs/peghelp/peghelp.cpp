// peghelp.exe: the help viewer. Its command line, taken whole as one argument, names a help page and a
// topic ("file:lxcpl.htm#Version info"); the page is shown in an HTML view scrolled to the topic's anchor,
// under the page's title, with Done in the taskbar. Links to anchors scroll the view; links to other pages
// open them in the same window.
#include <algorithm>
#include <string>
#include <vector>

#include "help_target.h"
#include "lx/aygshell.h"
#include "lx/files.h"
#include "lx/htmlview.h"
#include "lx/kernel.h"
#include "lx/strings.h"
#include "lx/user.h"

namespace {

constexpr WCHAR kClassName[] = u"PegHelp";
constexpr int kViewId = 100;
// A help page larger than this is shown only up to here.
constexpr DWORD kMaxPageBytes = 4u << 20;

// The viewer keeps its state in its windows, so the program has none of its own: its user data holds the
// view's handle, and the view's window text the path of the page it shows.
HWND ViewOf(HWND hwnd) {
    return reinterpret_cast<HWND>(GetWindowLongW(hwnd, GWL_USERDATA));
}

// The folder that the links of the page shown are relative to.
std::u16string FolderOf(HWND view) {
    WCHAR path[MAX_PATH] = {};
    GetWindowTextW(view, path, MAX_PATH);
    std::u16string folder = peghelp::FolderOf(path);
    return folder.empty() ? u"\\Windows" : folder;
}

std::u16string Widen(const char* bytes) {
    if (!bytes) return {};
    // Source bytes of the page: UTF-8 when they are, else the device's code page.
    for (UINT cp : {UINT(CP_UTF8), UINT(CP_ACP)}) {
        DWORD flags = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int n = MultiByteToWideChar(cp, flags, bytes, -1, nullptr, 0);
        if (n <= 0) continue;
        std::u16string out(size_t(n), u'\0');
        MultiByteToWideChar(cp, flags, bytes, -1, out.data(), n);
        out.resize(size_t(n - 1));
        return out;
    }
    return {};
}

bool ReadPage(const std::u16string& path, std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(f, nullptr);
    if (size == 0xFFFFFFFF) size = 0;
    bytes.assign(std::min(size, kMaxPageBytes), '\0');
    DWORD got = 0;
    bool ok = bytes.empty() || ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr);
    CloseHandle(f);
    bytes.resize(ok ? got : 0);
    // The view reads zero-terminated source: a zero byte in the file ends the page there.
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    return ok;
}

void ShowSource(HWND view, const std::string& bytes) {
    SendMessageW(view, DTM_CLEAR, 0, 0);
    SendMessageW(view, DTM_ADDTEXT, FALSE, reinterpret_cast<LPARAM>(bytes.c_str()));
    SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
}

// The page a target names, at its topic. A page that cannot be read shows why, in the viewer itself.
void Open(HWND hwnd, const peghelp::HelpTarget& target) {
    HWND view = ViewOf(hwnd);
    if (!view) return;
    if (!target.path.empty()) {
        std::string bytes;
        if (!ReadPage(target.path, bytes)) {
            SetWindowTextW(hwnd, u"Help");
            std::u16string name = target.path;
            std::string escaped;
            for (char16_t c : name) {
                if (c == u'<' || c == u'>' || c == u'&')
                    escaped += c == u'<' ? "&lt;" : c == u'>' ? "&gt;" : "&amp;";
                else if (c < 0x80)
                    escaped += char(c);
                else
                    escaped += '?';
            }
            ShowSource(view, "<html><body><h3>Help is not available</h3><p>The file " + escaped +
                                 " could not be opened.</p></body></html>");
            return;
        }
        SetWindowTextW(view, target.path.c_str());
        ShowSource(view, bytes);
    }
    if (!target.topic.empty())
        SendMessageW(view, DTM_ANCHORW, 0, reinterpret_cast<LPARAM>(target.topic.c_str()));
}

LRESULT HelpProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HWND view = ViewOf(hwnd);
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            RECT rc{};
            GetClientRect(hwnd, &rc);
            view = CreateWindowExW(0, DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | HS_NOSELECTION,
                                   0, 0, rc.right, rc.bottom, hwnd,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kViewId)),
                                   cs ? cs->hInstance : nullptr, nullptr);
            if (!view) return -1;
            SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(view));
            return 0;
        }
        case WM_SIZE:
            if (view) MoveWindow(view, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE && view) SetFocus(view);
            return 0;
        case WM_NOTIFY: {
            auto* nm = reinterpret_cast<const NM_HTMLVIEW*>(lp);
            if (!nm || !view || nm->hdr.hwndFrom != view) return 0;
            if (nm->hdr.code == NM_TITLE) {
                std::u16string title = Widen(nm->szTarget);
                SetWindowTextW(hwnd, title.empty() ? u"Help" : title.c_str());
                return 0;
            }
            if (nm->hdr.code == NM_HOTSPOT) {
                auto target = peghelp::ParseHelpTarget(Widen(nm->szTarget), FolderOf(view));
                // Another kind of link (a web address) has nothing to open it on this device.
                if (!target) return TRUE;
                // A place in this page: the view scrolls there itself.
                if (target->path.empty()) return FALSE;
                Open(hwnd, *target);
                return TRUE;
            }
            return 0;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) DestroyWindow(hwnd);
            return 0;
        case WM_CLOSE:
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

LX_EXPORT int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int show) {
    if (!InitHTMLControl(instance)) return 1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = HelpProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassW(&wc)) return 1;
    HWND hwnd = CreateWindowExW(0, kClassName, u"Help", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    SHINITDLGINFO shidi{};
    shidi.dwMask = SHIDIM_FLAGS;
    shidi.hDlg = hwnd;
    shidi.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&shidi);
    ShowWindow(hwnd, show ? show : SW_SHOW);
    auto target = peghelp::ParseHelpTarget(cmdLine ? cmdLine : u"", u"\\Windows");
    if (target) {
        Open(hwnd, *target);
    } else if (HWND view = ViewOf(hwnd)) {
        ShowSource(view,
                   "<html><body><h3>Help is not available</h3><p>No help page was named.</p></body></html>");
    }
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}
