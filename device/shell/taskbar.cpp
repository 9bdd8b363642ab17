// The taskbar: the strip at the top of the screen with the start icon, the title of the window in front,
// the clock and, for a window that asked for one, the Done ("ok") button. The wait cursor, a small
// hourglass in the middle of the screen while programs show it, is a window of the taskbar's thread.
#include <algorithm>
#include <cstring>
#include <string>

#include "lx/aygshell.h"
#include "lx/gdi.h"
#include "lx/system.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "user/user.h"

namespace lx::shell {
namespace {

constexpr COLORREF kBar = RGB(16, 52, 140);
constexpr COLORREF kBarText = RGB(255, 255, 255);

int Dpi(HDC dc) {
    return GetDeviceCaps(dc, LOGPIXELSY);
}

HFONT Font(int height, bool bold) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = bold ? FW_BOLD : 400;
    const char16_t face[] = u"Tahoma";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return CreateFontIndirectW(&lf);
}

void Fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// The parts of the strip, in its client coordinates.
struct Parts {
    RECT start{}, title{}, clock{}, ok{};
};

Parts PartsOf(HWND hwnd, int dpi, bool startIcon, bool okButton) {
    auto S = [dpi](int v) { return v * dpi / 96; };
    RECT c;
    GetClientRect(hwnd, &c);
    Parts p;
    p.start = startIcon ? RECT{0, 0, S(26), c.bottom} : RECT{0, 0, S(4), c.bottom};
    p.ok = okButton ? RECT{c.right - S(26), 0, c.right, c.bottom} : RECT{c.right, 0, c.right, c.bottom};
    p.clock = RECT{p.ok.left - S(40), 0, p.ok.left - S(4), c.bottom};
    p.title = RECT{p.start.right + S(2), 0, p.clock.left - S(4), c.bottom};
    return p;
}

// The state that decides what the strip shows: the window in front and what it asked for.
struct Front {
    HWND hwnd = nullptr;
    bool startIcon = true;
    bool okButton = false;
};

Front FrontNow(Device& device) {
    ShellState& s = StateOf(device);
    Front f;
    f.hwnd = GetForegroundWindow();
    f.startIcon = !RequestFor(s, f.hwnd).hideStartIcon;
    auto it = s.dialogFlags.find(f.hwnd);
    f.okButton = (it != s.dialogFlags.end() && (it->second & SHIDIF_DONEBUTTON)) ||
                 (f.hwnd && (GetWindowLongW(f.hwnd, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN));
    return f;
}

// The start icon: a white diamond with a blue core.
void DrawStartIcon(HDC dc, RECT r, int dpi) {
    int size = 16 * dpi / 96;
    int half = size / 2;
    int cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), core = CreateSolidBrush(RGB(90, 160, 240));
    for (int dy = -half; dy <= half; ++dy) {
        int w = half - (dy < 0 ? -dy : dy);
        RECT row{cx - w, cy + dy, cx + w + 1, cy + dy + 1};
        FillRect(dc, &row, white);
        int inner = w - half / 2;
        if (inner > 0) {
            RECT in{cx - inner, cy + dy, cx + inner + 1, cy + dy + 1};
            FillRect(dc, &in, core);
        }
    }
    DeleteObject(white);
    DeleteObject(core);
}

void Paint(HWND hwnd) {
    Device& device = lx::Dev();
    ShellState& s = StateOf(device);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    int dpi = Dpi(dc);
    Front f = FrontNow(device);
    Parts p = PartsOf(hwnd, dpi, f.startIcon, f.okButton);
    RECT c;
    GetClientRect(hwnd, &c);
    Fill(dc, c, kBar);
    if (f.startIcon) DrawStartIcon(dc, p.start, dpi);

    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kBarText);
    HFONT bold = Font(12 * dpi / 96, true), plain = Font(12 * dpi / 96, false);
    HGDIOBJ old = SelectObject(dc, bold);
    std::u16string title;
    if (f.hwnd == s.desktop || !f.hwnd) {
        title = u"Start";
    } else {
        WCHAR text[128] = {};
        GetWindowTextW(f.hwnd, text, 128);
        title = text;
    }
    DrawTextW(dc, title.c_str(), int(title.size()), &p.title,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

    SelectObject(dc, plain);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    std::string clock = std::to_string(t.wHour) + (t.wMinute < 10 ? ":0" : ":") + std::to_string(t.wMinute);
    std::u16string clockText(clock.begin(), clock.end());
    DrawTextW(dc, clockText.c_str(), int(clockText.size()), &p.clock,
              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    if (f.okButton) {
        int pad = 3 * dpi / 96;
        RECT b{p.ok.left + pad, p.ok.top + pad, p.ok.right - pad, p.ok.bottom - pad};
        Fill(dc, b, RGB(255, 255, 255));
        Fill(dc, RECT{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, RGB(40, 90, 190));
        SelectObject(dc, bold);
        DrawTextW(dc, u"ok", 2, &b, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    DeleteObject(bold);
    DeleteObject(plain);
    EndPaint(hwnd, &ps);
}

bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A tap on the start icon brings the desktop to the front; a tap on ok is the window's own Done.
void Tap(HWND hwnd, POINT pt) {
    Device& device = lx::Dev();
    HDC dc = GetDC(hwnd);
    int dpi = Dpi(dc);
    ReleaseDC(hwnd, dc);
    Front f = FrontNow(device);
    Parts p = PartsOf(hwnd, dpi, f.startIcon, f.okButton);
    if (f.startIcon && Inside(p.start, pt) && IsWindow(StateOf(device).desktop)) {
        SetForegroundWindow(StateOf(device).desktop);
    } else if (f.okButton && Inside(p.ok, pt) && f.hwnd) {
        PostMessageW(f.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    }
}

}  // namespace

LRESULT TaskbarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONUP:
            Tap(hwnd, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return 0;
        case WM_SETTINGCHANGE:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// The hourglass: two triangles meeting in the middle, sand in the lower one, on a white ground.
LRESULT WaitCursorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT c;
            GetClientRect(hwnd, &c);
            Fill(dc, c, RGB(255, 255, 255));
            int w = c.right, h = c.bottom;
            int cap = std::max(2, h / 10);
            Fill(dc, RECT{0, 0, w, cap}, RGB(0, 0, 0));
            Fill(dc, RECT{0, h - cap, w, h}, RGB(0, 0, 0));
            HBRUSH glass = CreateSolidBrush(RGB(0, 0, 0)), sand = CreateSolidBrush(RGB(230, 170, 30));
            int inner = h - 2 * cap;
            for (int row = 0; row < inner; ++row) {
                int y = cap + row;
                int fromMiddle = row < inner / 2 ? inner / 2 - row : row - inner / 2;
                int half = std::max(1, fromMiddle * (w / 2 - 2) / std::max(1, inner / 2));
                RECT edge{w / 2 - half - 1, y, w / 2 + half + 1, y + 1};
                FillRect(dc, &edge, glass);
                RECT in{w / 2 - half + 1, y, w / 2 + half - 1, y + 1};
                bool lowerSand = row > inner / 2 + inner / 6;
                bool upperSand = row < inner / 2 && row > inner / 4;
                FillRect(
                    dc, &in,
                    (lowerSand || upperSand) ? sand : reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            }
            DeleteObject(glass);
            DeleteObject(sand);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

DWORD TaskbarMain(Device& device) {
    ShellState& s = StateOf(device);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Above every program, never the window in front itself.
    s.taskbar = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTaskbarClass, u"", WS_POPUP | WS_VISIBLE,
                                0, 0, width, TaskbarHeight(device), nullptr, nullptr, nullptr, nullptr);
    int size = Scaled(device, 24);
    s.waitCursor =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kWaitCursorClass, u"", WS_POPUP, (width - size) / 2,
                        (height - size) / 2, size, size, nullptr, nullptr, nullptr, nullptr);
    s.taskbarReady = true;
    ++s.generation;
    ServiceMessageLoop(device);
    return 0;
}

}  // namespace lx::shell
