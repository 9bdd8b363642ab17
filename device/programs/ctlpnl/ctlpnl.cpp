// ctlpnl.exe, the control panel. Started with "library[,applet[,start page]]" it opens that applet and ends
// when the applet is done; started with nothing it lists every applet of the *.cpl libraries in \Windows
// with its icon and name, and a tap on a row opens that applet. Either way it drives each library through
// CPlApplet: CPL_INIT, CPL_GETCOUNT, CPL_NEWINQUIRE, CPL_DBLCLK, CPL_EXIT, then FreeLibrary; its own window
// is the control-panel window the library is given.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "applets.h"
#include "lx/crt.h"
#include "lx/files.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "platform_calls.h"

namespace ctlpnl {
namespace {

constexpr WCHAR kClassName[] = u"CtlPnl";
constexpr WCHAR kTitle[] = u"Control Panel";
constexpr WCHAR kAppletFolder[] = u"\\Windows\\";
constexpr size_t kMaxRows = 256;
// The list's measures at 96 dpi; they grow with the screen's resolution.
constexpr int kIconSize = 32;
constexpr int kPad = 4;
constexpr int kFontPoints = 9;

// The list of applets, drawn by the window itself until a list control takes its place.
struct Panel {
    std::vector<AppletLibrary> libraries;
    struct Row {
        size_t library;
        AppletInfo applet;
    };
    std::vector<Row> rows;
    int selected = -1;
    int pressed = -1;  // the row under the pen while it is down
    int top = 0;       // the first row shown
    bool opening = false;
    int scale = 1;
    HFONT font = nullptr;

    int RowHeight() const { return (kIconSize + 2 * kPad) * scale; }
};

Panel* PanelOf(HWND hwnd) {
    return reinterpret_cast<Panel*>(GetWindowLongW(hwnd, GWL_USERDATA));
}

int VisibleRows(HWND hwnd, const Panel& p) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return std::max(1, int(rc.bottom / p.RowHeight()));
}

void UpdateScrollBar(HWND hwnd, const Panel& p) {
    // The bar is there only when the list is longer than the window.
    DWORD style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
    bool need = int(p.rows.size()) > VisibleRows(hwnd, p);
    if (need != bool(style & WS_VSCROLL)) {
        SetWindowLongW(hwnd, GWL_STYLE, LONG_PTR(need ? style | WS_VSCROLL : style & ~DWORD(WS_VSCROLL)));
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    if (!need) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = int(p.rows.size()) - 1;
    si.nPage = UINT(VisibleRows(hwnd, p));
    si.nPos = p.top;
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

void ScrollTo(HWND hwnd, Panel& p, int top) {
    int most = std::max(0, int(p.rows.size()) - VisibleRows(hwnd, p));
    top = std::clamp(top, 0, most);
    if (top == p.top) return;
    p.top = top;
    UpdateScrollBar(hwnd, p);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Select(HWND hwnd, Panel& p, int row) {
    if (p.rows.empty()) return;
    row = std::clamp(row, 0, int(p.rows.size()) - 1);
    p.selected = row;
    int shown = VisibleRows(hwnd, p);
    if (row < p.top) ScrollTo(hwnd, p, row);
    if (row >= p.top + shown) ScrollTo(hwnd, p, row - shown + 1);
    InvalidateRect(hwnd, nullptr, TRUE);
}

int RowAt(const Panel& p, int y) {
    if (y < 0) return -1;
    int row = p.top + y / p.RowHeight();
    return row < int(p.rows.size()) ? row : -1;
}

// Opens a listed applet; the tap that does it is ignored while an applet is already open.
void OpenRow(HWND hwnd, Panel& p, int row) {
    if (p.opening || row < 0 || row >= int(p.rows.size())) return;
    p.opening = true;
    const Panel::Row& r = p.rows[size_t(row)];
    p.libraries[r.library].Open(r.applet, 0);
    p.opening = false;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Paint(HWND hwnd, Panel& p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    HGDIOBJ oldFont = SelectObject(dc, p.font ? p.font : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    const int h = p.RowHeight(), icon = kIconSize * p.scale, pad = kPad * p.scale;
    for (int i = p.top, y = 0; i < int(p.rows.size()) && y < client.bottom; ++i, y += h) {
        RECT row{0, y, client.right, y + h};
        bool lit = i == p.selected;
        FillRect(dc, &row, GetSysColorBrush(lit ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        DrawIconIfAvailable(dc, pad, y + pad, p.rows[size_t(i)].applet.icon, icon);
        SetTextColor(dc, GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text{pad * 3 + icon, y, client.right - pad, y + h};
        const std::u16string& name = p.rows[size_t(i)].applet.name;
        DrawTextW(dc, name.c_str(), int(name.size()), &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Panel* p = PanelOf(hwnd);
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            return 0;
        }
        case WM_PAINT:
            if (!p) break;
            Paint(hwnd, *p);
            return 0;
        case WM_SIZE:
            if (p) {
                UpdateScrollBar(hwnd, *p);
                ScrollTo(hwnd, *p, p->top);
            }
            return 0;
        case WM_LBUTTONDOWN:
            if (!p) break;
            p->pressed = RowAt(*p, GET_Y_LPARAM(lp));
            if (p->pressed >= 0) Select(hwnd, *p, p->pressed);
            return 0;
        case WM_LBUTTONUP: {
            if (!p) break;
            // A tap opens the row it began and ended on.
            int row = RowAt(*p, GET_Y_LPARAM(lp));
            int pressed = std::exchange(p->pressed, -1);
            if (row >= 0 && row == pressed) OpenRow(hwnd, *p, row);
            return 0;
        }
        case WM_KEYDOWN:
            if (!p) break;
            if (wp == VK_UP) Select(hwnd, *p, p->selected - 1);
            if (wp == VK_DOWN) Select(hwnd, *p, p->selected + 1);
            if (wp == VK_RETURN) OpenRow(hwnd, *p, p->selected);
            return 0;
        case WM_VSCROLL: {
            if (!p) break;
            int shown = VisibleRows(hwnd, *p);
            switch (LOWORD(wp)) {
                case SB_LINEUP:
                    ScrollTo(hwnd, *p, p->top - 1);
                    break;
                case SB_LINEDOWN:
                    ScrollTo(hwnd, *p, p->top + 1);
                    break;
                case SB_PAGEUP:
                    ScrollTo(hwnd, *p, p->top - shown);
                    break;
                case SB_PAGEDOWN:
                    ScrollTo(hwnd, *p, p->top + shown);
                    break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION:
                    ScrollTo(hwnd, *p, short(HIWORD(wp)));
                    break;
                default:
                    break;
            }
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            // The libraries get CPL_EXIT while the window they were given still exists, in the list's order.
            if (p) {
                p->rows.clear();
                for (AppletLibrary& library : p->libraries) library.End();
                p->libraries.clear();
            }
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool RegisterPanelClass(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc) != 0;
}

HWND CreatePanelWindow(HINSTANCE instance, Panel* panel, LPCWSTR title, DWORD style) {
    return CreateWindowExW(0, kClassName, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, instance, panel);
}

// The *.cpl files of \Windows, by name.
std::vector<std::u16string> AppletFiles() {
    std::vector<std::u16string> files;
    std::u16string pattern = std::u16string(kAppletFolder) + u"*.cpl";
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(std::u16string(kAppletFolder) + fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    std::sort(files.begin(), files.end(), [](const std::u16string& a, const std::u16string& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    return files;
}

void FillPanel(Panel& p, HWND hwnd) {
    for (const std::u16string& file : AppletFiles()) {
        if (p.rows.size() >= kMaxRows) break;
        ExitCode why = kExitOk;
        auto library = AppletLibrary::Start(file, hwnd, &why);
        if (!library) continue;
        int count = library->Count();
        if (count == 0) continue;  // the library is ended as it goes out of scope
        p.libraries.push_back(std::move(*library));
        for (int i = 0; i < count && p.rows.size() < kMaxRows; ++i)
            p.rows.push_back(Panel::Row{p.libraries.size() - 1, p.libraries.back().Describe(i)});
    }
}

int RunList(HINSTANCE instance, int show) {
    // One list: a second start brings the first one forward.
    if (HWND existing = FindWindowW(kClassName, kTitle)) {
        SetForegroundWindow(existing);
        return kExitOk;
    }
    auto panel = std::make_unique<Panel>();
    HWND hwnd = CreatePanelWindow(instance, panel.get(), kTitle, 0);
    if (!hwnd) return kExitNoWindow;
    HDC dc = GetDC(hwnd);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(hwnd, dc);
    panel->scale = std::max(1, dpi / 96);
    LOGFONTW lf{};
    lf.lfHeight = -(kFontPoints * std::max(dpi, 96) / 72);
    lf.lfWeight = FW_NORMAL;
    std::copy_n(u"Tahoma", 7, lf.lfFaceName);
    panel->font = CreateFontIndirectW(&lf);
    FillPanel(*panel, hwnd);
    if (!panel->rows.empty()) panel->selected = 0;
    UpdateScrollBar(hwnd, *panel);
    ShowWindow(hwnd, show ? show : SW_SHOW);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (panel->font) DeleteObject(panel->font);
    return kExitOk;
}

int RunApplet(HINSTANCE instance, const CommandLine& cmd) {
    // A hidden window the applet is given as its control panel; the applet shows its own. It has no title,
    // so that a list started meanwhile does not take it for a list.
    HWND hwnd = CreatePanelWindow(instance, nullptr, u"", 0);
    if (!hwnd) return kExitNoWindow;
    int code = kExitOk;
    {
        ExitCode why = kExitOk;
        auto library = AppletLibrary::Start(cmd.library, hwnd, &why);
        if (!library) {
            code = why;
        } else if (cmd.applet >= library->Count()) {
            code = kExitNoSuchApplet;
        } else {
            AppletInfo applet = library->Describe(cmd.applet);
            if (library->Open(applet, cmd.startPage) != 0) code = kExitOpenFailed;
        }
    }  // CPL_EXIT and FreeLibrary
    DestroyWindow(hwnd);
    return code;
}

}  // namespace
}  // namespace ctlpnl

using namespace ctlpnl;

LX_EXPORT int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show) {
    auto cmd = ParseCommandLine(commandLine ? commandLine : u"");
    if (!cmd) return kExitBadCommandLine;
    if (!RegisterPanelClass(instance)) return kExitNoWindow;
    return cmd->library.empty() ? RunList(instance, show) : RunApplet(instance, *cmd);
}
