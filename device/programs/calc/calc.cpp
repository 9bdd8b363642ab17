// calc.exe: a display line over a grid of twenty cells of keys, drawn with the device's GDI. A tap presses a
// key; typed characters (from a keyboard or the input panel) work the same keys, Enter being = and Escape C.
// The display is a child window (id 1) whose text is the number shown.
#include <memory>
#include <string>

#include "calc_engine.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "calc_res.h"
#include "../program_window.h"

namespace {

constexpr const WCHAR* kClassName = u"LxCalc";
constexpr const WCHAR* kDisplayClass = u"LxCalcDisplay";
constexpr int kDisplayId = 1;
constexpr int kCols = 4, kRows = 5;

struct Button {
    const char16_t* label;
    char16_t key;
    int col, row, w, h;  // in cells of the grid
};

// "+" and "=" are two cells high, "0" two wide, as on a desk calculator.
constexpr Button kButtons[] = {
    {u"C", u'C', 0, 0, 1, 1}, {u"/", u'/', 1, 0, 1, 1}, {u"*", u'*', 2, 0, 1, 1}, {u"-", u'-', 3, 0, 1, 1},
    {u"7", u'7', 0, 1, 1, 1}, {u"8", u'8', 1, 1, 1, 1}, {u"9", u'9', 2, 1, 1, 1}, {u"+", u'+', 3, 1, 1, 2},
    {u"4", u'4', 0, 2, 1, 1}, {u"5", u'5', 1, 2, 1, 1}, {u"6", u'6', 2, 2, 1, 1}, {u"1", u'1', 0, 3, 1, 1},
    {u"2", u'2', 1, 3, 1, 1}, {u"3", u'3', 2, 3, 1, 1}, {u"=", u'=', 3, 3, 1, 2}, {u"0", u'0', 0, 4, 2, 1},
    {u".", u'.', 2, 4, 1, 1},
};

struct State {
    calc::Calculator calc;
    // Points into kButtons, which lets PaintKeys recognise the held key by its address; null while
    // no key is held.
    const Button* pressed = nullptr;
    HWND display = nullptr;
    // State has no destructor to free these: Layout replaces both fonts whenever it runs, and
    // WM_DESTROY deletes the last pair.
    HFONT font = nullptr, big = nullptr;
};

void Inflate(RECT& r, int dx, int dy) {
    r.left -= dx;
    r.right += dx;
    r.top -= dy;
    r.bottom += dy;
}

// One calculator window per process; its state is the process's, so a process ended without destroying
// its window (a reset) frees it too.
lx::PerProcess<std::unique_ptr<State>> state;

// Null before WM_CREATE has stored the pointer and after WM_DESTROY has cleared it, so callers
// test it before use.
State* StateOf(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLongW(hwnd, GWL_USERDATA));
}

// The display takes the top sixth of the client, the keys share the rest.
int DisplayHeight(const RECT& client) {
    return (client.bottom - client.top) / 6;
}

// Each edge is multiplied out before dividing, so a key's right or bottom edge is computed exactly
// like its neighbour's left or top and rounding leaves no gap or overlap. In a 240 by 320 client
// the display takes 53, leaving h = 267; "=" (column 3, row 3, two cells high) gets left 180, top
// 53 + 801 / 5 = 213, right 240 and bottom 320.
RECT ButtonRect(const RECT& client, const Button& b) {
    const int top = client.top + DisplayHeight(client), w = client.right - client.left,
              h = client.bottom - top;
    return RECT{client.left + b.col * w / kCols, top + b.row * h / kRows, client.left + (b.col + b.w) * w / kCols,
                top + (b.row + b.h) * h / kRows};
}

// Tests the full cells, not the slightly smaller boxes PaintKeys draws, so a tap in the gap
// between two keys still counts. Right and bottom edges are excluded, which gives a shared edge to
// one key only. A point in the display's strip yields null.
const Button* HitTest(const RECT& client, POINT pt) {
    for (const Button& b : kButtons) {
        RECT r = ButtonRect(client, b);
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return &b;
    }
    return nullptr;
}

HFONT MakeFont(int height, int weight) {
    LOGFONTW lf{};
    // A negative height asks GDI for the character height rather than the cell height, which would
    // include internal leading.
    lf.lfHeight = -height;
    lf.lfWeight = weight;
    lf.lfQuality = ANTIALIASED_QUALITY;
    const char16_t face[] = u"Tahoma";
    // The array's size includes its terminating NUL, so the copied face name is terminated too.
    for (size_t i = 0; i < std::size(face); ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

// The display's window text carries the number from here to DisplayProc. An ignored key returns
// early and repaints nothing. Setting the text does not by itself redraw a client area that the
// window paints for itself, hence the explicit invalidation.
void Press(HWND hwnd, State& s, char16_t key) {
    if (!s.calc.Press(key)) return;
    SetWindowTextW(s.display, s.calc.Display().c_str());
    InvalidateRect(s.display, nullptr, TRUE);
    (void)hwnd;
}

void PaintKeys(HWND hwnd, State& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, s.font);
    HPEN edge = CreatePen(PS_SOLID, 1, RGB(0x60, 0x60, 0x60));
    HGDIOBJ oldPen = SelectObject(dc, edge);
    HBRUSH operators = CreateSolidBrush(RGB(0xDD, 0xE6, 0xF4));
    for (const Button& b : kButtons) {
        RECT r = ButtonRect(client, b);
        // Pulling each side in by one pixel leaves two pixels of background between neighbouring
        // keys.
        Inflate(r, -1, -1);
        const bool down = &b == s.pressed;
        const bool digit = (b.key >= u'0' && b.key <= u'9') || b.key == u'.';
        // C is neither a digit nor the point, so it shares the operators' brush and stands out by
        // its red label.
        SelectObject(dc, down ? GetStockObject(BLACK_BRUSH) : digit ? GetStockObject(WHITE_BRUSH) : operators);
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        SetTextColor(dc, down ? RGB(0xFF, 0xFF, 0xFF) : b.key == u'C' ? RGB(0xB0, 0x10, 0x10) : RGB(0, 0, 0));
        DrawTextW(dc, b.label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // GDI objects must be out of the device context before they are deleted. The pen is swapped
    // out here; the operators brush is already out, because the last entry of kButtons is ".",
    // which selects a stock brush.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(edge);
    DeleteObject(operators);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK DisplayProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    // With the hollow brush Rectangle draws only the border and leaves the fill beneath it alone.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldBrush);
    // An entry has at most twelve digits and a point, and a long result such as
    // -1.23456789012e+308 takes 19 characters, so the text fits.
    WCHAR text[40] = {};
    GetWindowTextW(hwnd, text, int(std::size(text)));
    State* s = StateOf(GetParent(hwnd));
    HGDIOBJ oldFont = s ? SelectObject(dc, s->big) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    Inflate(r, -6, 0);
    DrawTextW(dc, text, -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (oldFont) SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
    return 0;
}

// Fonts scale with the window. For a client 320 high, h is 53 and a cell is 267 / 5 = 53, so
// labels are 21 high and the number 26. The lower bounds also keep a tiny window from asking for
// height 0, which GDI takes as its default size.
void Layout(HWND hwnd, State& s) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int h = DisplayHeight(client);
    MoveWindow(s.display, client.left + 2, client.top + 2, client.right - client.left - 4, h - 4, TRUE);
    DeleteObject(s.font);
    DeleteObject(s.big);
    const int cell = (client.bottom - client.top - h) / kRows;
    s.font = MakeFont(std::max(8, cell * 2 / 5), FW_BOLD);
    s.big = MakeFont(std::max(10, h / 2), FW_BOLD);
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT CALLBACK CalcProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State* s = StateOf(hwnd);
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            *state = std::make_unique<State>();
            s = state->get();
            // Stored before the child is created, since DisplayProc finds its font through the
            // parent's user data.
            SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(s));
            s->display = CreateWindowExW(0, kDisplayClass, u"0", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd,
                                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kDisplayId)),
                                         cs ? cs->hInstance : nullptr, nullptr);
            // Answering -1 makes CreateWindowExW return null, and WinMain then ends with 1.
            if (!s->display) return -1;
            Layout(hwnd, *s);
            return 0;
        }
        case WM_SIZE:
            if (s) Layout(hwnd, *s);
            return 0;
        case WM_PAINT:
            // Left to DefWindowProcW, which validates the window; returning 0 with the area still
            // invalid would bring WM_PAINT back again and again.
            if (!s) break;
            PaintKeys(hwnd, *s);
            return 0;
        case WM_LBUTTONDOWN: {
            if (!s) return 0;
            RECT client;
            GetClientRect(hwnd, &client);
            s->pressed = HitTest(client, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (s->pressed) {
                // The key acts on the press, not the release. Capture brings the button-up here
                // even when the stylus has slid off the window, so the highlight is removed.
                SetCapture(hwnd);
                Press(hwnd, *s, s->pressed->key);
                // No erase is needed, as PaintKeys fills the whole client itself.
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case WM_LBUTTONUP:
            if (s && s->pressed) {
                s->pressed = nullptr;
                ReleaseCapture();
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_CHAR:
            if (s) Press(hwnd, *s, wp == u'\r' ? u'=' : wp == 0x1B ? u'C' : char16_t(wp));
            return 0;
        case WM_SETTINGCHANGE:
            // The input panel came up or went down: the keys stay clear of it.
            if (wp == SPI_SETSIPINFO) programs::FitToVisibleDesktop(hwnd);
            return 0;
        case WM_DESTROY:
            if (s) {
                DeleteObject(s->font);
                DeleteObject(s->big);
                // Cleared before the state is freed, so later messages to this window or its child
                // find null instead of a dangling pointer.
                SetWindowLongW(hwnd, GWL_USERDATA, 0);
                state->reset();
            }
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

LX_EXPORT int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    // One calculator: a second start brings the first one forward.
    if (programs::BringRunningForward(kClassName)) return 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = CalcProc;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClassName;
    WNDCLASSW dc{};
    dc.lpfnWndProc = DisplayProc;
    dc.hInstance = instance;
    dc.lpszClassName = kDisplayClass;
    // Both classes must exist before the main window is made, because its WM_CREATE creates the
    // display.
    if (!RegisterClassW(&wc) || !RegisterClassW(&dc)) return 1;
    WCHAR title[64] = {};
    LoadStringW(instance, IDS_CALC_TITLE, title, int(std::size(title)));
    HWND hwnd = CreateWindowExW(0, kClassName, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    programs::FitToVisibleDesktop(hwnd);
    // A show value of 0 is SW_HIDE, so it is replaced to keep the window visible.
    ShowWindow(hwnd, show ? show : SW_SHOW);
    UpdateWindow(hwnd);
    SetFocus(hwnd);
    return programs::RunMessageLoop();
}
