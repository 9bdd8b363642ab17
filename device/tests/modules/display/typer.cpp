// A program that shows what input reaches it: a full-screen window of class LxTyper, painted in one colour,
// whose title collects what arrives. Characters (WM_CHAR) are appended as they are, Backspace removes the last
// one; pen input appends "d(x,y)" for a pen down, "m" for each move while down and "u(x,y)" for the pen up;
// WM_HOTKEY appends "h(CODE)" in hexadecimal.
// Command line: an optional colour as six hexadecimal digits RRGGBB (default 00A000), then optionally
// "msgbox", which first asks a Yes/No/Cancel question and starts with the title "answer=N".
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/msgbox.h"
#include "lx/user.h"

namespace {

constexpr UINT kHotKey = 0x0312;
constexpr int kTitleMax = 2048;


void Append(HWND hwnd, const WCHAR* text) {
    WCHAR title[kTitleMax];
    int n = GetWindowTextW(hwnd, title, kTitleMax);
    for (const WCHAR* p = text; *p && n < kTitleMax - 1; ++p) title[n++] = *p;
    title[n] = 0;
    SetWindowTextW(hwnd, title);
}

void AppendNumber(WCHAR*& out, unsigned v, unsigned base) {
    WCHAR digits[16];
    int n = 0;
    do {
        unsigned d = v % base;
        digits[n++] = WCHAR(d < 10 ? u'0' + d : u'A' + d - 10);
        v /= base;
    } while (v && n < 16);
    while (n) *out++ = digits[--n];
}

void AppendPoint(HWND hwnd, WCHAR tag, LPARAM lp) {
    WCHAR buf[32];
    WCHAR* p = buf;
    *p++ = tag;
    *p++ = u'(';
    AppendNumber(p, unsigned(lp & 0xFFFF), 10);
    *p++ = u',';
    AppendNumber(p, unsigned((lp >> 16) & 0xFFFF), 10);
    *p++ = u')';
    *p = 0;
    Append(hwnd, buf);
}

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CHAR: {
            if (wp == VK_BACK) {
                WCHAR title[kTitleMax];
                int n = GetWindowTextW(hwnd, title, kTitleMax);
                if (n > 0) title[n - 1] = 0;
                SetWindowTextW(hwnd, title);
            } else {
                WCHAR s[2] = {WCHAR(wp), 0};
                Append(hwnd, s);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
            AppendPoint(hwnd, u'd', lp);
            return 0;
        case WM_MOUSEMOVE:
            if (wp & MK_LBUTTON) Append(hwnd, u"m");
            return 0;
        case WM_LBUTTONUP:
            AppendPoint(hwnd, u'u', lp);
            return 0;
        case kHotKey: {
            WCHAR buf[16];
            WCHAR* p = buf;
            *p++ = u'h';
            *p++ = u'(';
            AppendNumber(p, unsigned(wp), 16);
            *p++ = u')';
            *p = 0;
            Append(hwnd, buf);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            HBRUSH brush = CreateSolidBrush(COLORREF(GetWindowLongW(hwnd, GWL_USERDATA)));
            FillRect(dc, &r, brush);
            DeleteObject(brush);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR cmd, int) {
    const WCHAR* p = cmd ? cmd : u"";
    while (*p == u' ') ++p;
    COLORREF colour = RGB(0, 0xA0, 0);
    unsigned rgb = 0;
    int digits = 0;
    while (digits < 6 && HexDigit(p[digits]) >= 0) rgb = rgb * 16 + unsigned(HexDigit(p[digits++]));
    if (digits == 6) {
        colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        p += 6;
    }
    while (*p == u' ') ++p;
    bool ask = p[0] == u'm' && p[1] == u's' && p[2] == u'g';

    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = self;
    wc.lpszClassName = u"LxTyper";
    if (!RegisterClassW(&wc)) return 1;
    WCHAR title[32] = u"";
    if (ask) {
        int answer = MessageBoxW(nullptr, u"Go on?", u"Typer", MB_YESNOCANCEL);
        WCHAR* t = title;
        for (const WCHAR* s = u"answer="; *s; ++s) *t++ = *s;
        AppendNumber(t, unsigned(answer), 10);
        *t = 0;
    }
    HWND hwnd = CreateWindowExW(0, u"LxTyper", title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, self, nullptr);
    if (!hwnd) return 2;
    SetWindowLongW(hwnd, GWL_USERDATA, LONG_PTR(colour));
    InvalidateRect(hwnd, nullptr, TRUE);
    SetFocus(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}
