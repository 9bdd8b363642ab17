// lrim.dll, the platform's letter recognizer (class {42429690-ae04-11d0-a4f8-00aa00a749b9}), kept simple:
// three writing boxes (upper case "ABC", lower case "abc", digits "123") and a column of Bksp, Enter and
// Space buttons. The pen's ink shows while it writes and for a moment after. A stroke is recognised by its
// shape:
//   a tap                          space
//   a horizontal stroke rightwards space
//   a horizontal stroke leftwards  backspace
//   a stroke down, then left       enter
//   a vertical stroke downwards    "I", "l" or "1" by the box it was written in
// Anything else is not recognised and sends nothing. Characters go to the focus window with
// PostKeybdMessage, Backspace and Enter through keybd_event.
#include <vector>

#include "im_common.h"

namespace {

constexpr const WCHAR* kClass = u"LxSipLetterRecognizer";
constexpr UINT_PTR kClearTimer = 1;
constexpr UINT kClearMs = 700;  // how long recognised ink stays on the box
constexpr int kBoxes = 3;
constexpr int kButtons = 3;

enum class Shape { None, Tap, Right, Left, DownLeft, Down };

struct Recognizer {
    std::vector<POINT> ink;
    int box = -1;  // the box the current or last stroke began in
    bool writing = false;
    int pressed = -1;  // the button held down
    HFONT font = nullptr;
};

// Per window, made at WM_CREATE and dropped at WM_DESTROY (or with the module).
sipim::WindowStates<Recognizer> states;

Recognizer* Of(HWND hwnd) {
    return states.Get(hwnd);
}

// The writing area takes four fifths of the width, the button column the rest.
int ColumnLeft(const RECT& c) {
    return c.left + (c.right - c.left) * 4 / 5;
}

RECT BoxRect(const RECT& c, int i) {
    int left = c.left, right = ColumnLeft(c);
    return RECT{left + (right - left) * i / kBoxes, c.top, left + (right - left) * (i + 1) / kBoxes,
                c.bottom};
}

RECT ButtonRect(const RECT& c, int i) {
    int h = c.bottom - c.top;
    return RECT{ColumnLeft(c), c.top + h * i / kButtons, c.right, c.top + h * (i + 1) / kButtons};
}

bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Classifies a stroke; `unit` is the panel's scale (1 at 96 dpi).
Shape Classify(const std::vector<POINT>& pts, int unit) {
    if (pts.empty()) return Shape::None;
    LONG minX = pts[0].x, maxX = minX, minY = pts[0].y, maxY = minY;
    size_t lowest = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        minX = std::min(minX, pts[i].x);
        maxX = std::max(maxX, pts[i].x);
        minY = std::min(minY, pts[i].y);
        maxY = std::max(maxY, pts[i].y);
        if (pts[i].y > pts[lowest].y) lowest = i;
    }
    LONG w = maxX - minX, h = maxY - minY;
    const LONG tap = 3 * unit, stroke = 10 * unit;
    if (w <= tap && h <= tap) return Shape::Tap;
    LONG dx = pts.back().x - pts.front().x, dy = pts.back().y - pts.front().y;
    if (w >= stroke && h * 3 <= w) return dx > 0 ? Shape::Right : Shape::Left;
    if (h >= stroke && w * 3 <= h && dy > 0) return Shape::Down;
    // Down, then left: the lowest point splits the stroke into a downward and a leftward leg.
    LONG downY = pts[lowest].y - pts.front().y, downX = pts[lowest].x - pts.front().x;
    LONG leftX = pts.back().x - pts[lowest].x, leftY = pts.back().y - pts[lowest].y;
    if (downY >= stroke && std::abs(downX) * 2 <= downY && -leftX >= stroke && std::abs(leftY) * 2 <= -leftX)
        return Shape::DownLeft;
    return Shape::None;
}

void Output(Shape shape, int box) {
    static const char16_t kDown[kBoxes] = {u'I', u'l', u'1'};
    switch (shape) {
        case Shape::Tap:
        case Shape::Right:
            sipim::SendChar(u' ', false);
            break;
        case Shape::Left:
            sipim::PressKey(VK_BACK);
            break;
        case Shape::DownLeft:
            sipim::PressKey(VK_RETURN);
            break;
        case Shape::Down:
            if (box >= 0 && box < kBoxes) sipim::SendChar(kDown[box], box == 0);
            break;
        case Shape::None:
            break;
    }
}

int Unit(HWND hwnd) {
    RECT c;
    GetClientRect(hwnd, &c);
    return std::max<LONG>(1, (c.bottom - c.top) / 80);
}

void DrawInk(HDC dc, const std::vector<POINT>& ink, int unit) {
    if (ink.empty()) return;
    HPEN pen = CreatePen(PS_SOLID, 2 * unit, RGB(0x00, 0x20, 0xA0));
    HGDIOBJ old = SelectObject(dc, pen);
    if (ink.size() == 1) {
        MoveToEx(dc, ink[0].x, ink[0].y, nullptr);
        LineTo(dc, ink[0].x + 1, ink[0].y + 1);
    } else {
        Polyline(dc, ink.data(), int(ink.size()));
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Paint(HWND hwnd, Recognizer& rec) {
    static const char16_t* const kBoxLabels[kBoxes] = {u"ABC", u"abc", u"123"};
    static const char16_t* const kButtonLabels[kButtons] = {u"Bksp", u"Enter", u"Space"};
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c;
    GetClientRect(hwnd, &c);
    int unit = Unit(hwnd);
    FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, rec.font);
    HPEN edge = CreatePen(PS_SOLID, 1, RGB(0x60, 0x60, 0x60));
    HPEN guide = CreatePen(PS_DASH, 1, RGB(0xA0, 0xA0, 0xA0));
    HGDIOBJ oldPen = SelectObject(dc, edge);
    for (int i = 0; i < kBoxes; ++i) {
        RECT b = BoxRect(c, i);
        SelectObject(dc, edge);
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Rectangle(dc, b.left + unit, b.top + unit, b.right - unit + 1, b.bottom - unit + 1);
        // A dashed base line at two thirds of the box, where letters sit.
        int base = b.top + (b.bottom - b.top) * 2 / 3;
        SelectObject(dc, guide);
        MoveToEx(dc, b.left + 4 * unit, base, nullptr);
        LineTo(dc, b.right - 4 * unit, base);
        SetTextColor(dc, RGB(0x90, 0x90, 0x90));
        RECT label{b.left + 3 * unit, b.bottom - 16 * unit, b.right - 3 * unit, b.bottom - 2 * unit};
        DrawTextW(dc, kBoxLabels[i], -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    for (int i = 0; i < kButtons; ++i) {
        RECT b = ButtonRect(c, i);
        bool dark = rec.pressed == i;
        SelectObject(dc, edge);
        SelectObject(dc, GetStockObject(dark ? BLACK_BRUSH : WHITE_BRUSH));
        Rectangle(dc, b.left, b.top, b.right, b.bottom + (i == kButtons - 1 ? 0 : 1));
        SetTextColor(dc, dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0));
        DrawTextW(dc, kButtonLabels[i], -1, &b, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    DrawInk(dc, rec.ink, unit);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(edge);
    DeleteObject(guide);
    EndPaint(hwnd, &ps);
}

void PenDown(HWND hwnd, Recognizer& rec, POINT pt) {
    RECT c;
    GetClientRect(hwnd, &c);
    for (int i = 0; i < kButtons; ++i)
        if (Inside(ButtonRect(c, i), pt)) {
            rec.pressed = i;
            if (i == 0) sipim::PressKey(VK_BACK);
            if (i == 1) sipim::PressKey(VK_RETURN);
            if (i == 2) sipim::SendChar(u' ', false);
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
            return;
        }
    for (int i = 0; i < kBoxes; ++i)
        if (Inside(BoxRect(c, i), pt)) {
            KillTimer(hwnd, kClearTimer);
            rec.ink.assign(1, pt);
            rec.box = i;
            rec.writing = true;
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
            return;
        }
}

void PenMove(HWND hwnd, Recognizer& rec, POINT pt) {
    if (!rec.writing || rec.ink.empty()) return;
    POINT last = rec.ink.back();
    if (last.x == pt.x && last.y == pt.y) return;
    rec.ink.push_back(pt);
    // The new piece of ink shows at once, without waiting for a repaint.
    HDC dc = GetDC(hwnd);
    std::vector<POINT> piece{last, pt};
    DrawInk(dc, piece, Unit(hwnd));
    ReleaseDC(hwnd, dc);
}

void PenUp(HWND hwnd, Recognizer& rec, POINT pt) {
    ReleaseCapture();
    if (rec.pressed >= 0) {
        rec.pressed = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    if (!rec.writing) return;
    PenMove(hwnd, rec, pt);
    rec.writing = false;
    Output(Classify(rec.ink, Unit(hwnd)), rec.box);
    SetTimer(hwnd, kClearTimer, kClearMs, nullptr);
}

LRESULT CALLBACK RecognizerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Recognizer* rec = Of(hwnd);
    POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
        case WM_CREATE: {
            auto* created = states.Create(hwnd);
            created->font = sipim::CreatePanelFont(10, reinterpret_cast<CREATESTRUCTW*>(lp)->cy);
            return 0;
        }
        case WM_DESTROY:
            KillTimer(hwnd, kClearTimer);
            if (rec) {
                DeleteObject(rec->font);
                states.Destroy(hwnd);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (rec) PenDown(hwnd, *rec, pt);
            return 0;
        case WM_MOUSEMOVE:
            if (rec) PenMove(hwnd, *rec, pt);
            return 0;
        case WM_LBUTTONUP:
            if (rec) PenUp(hwnd, *rec, pt);
            return 0;
        case WM_TIMER:
            if (rec && wp == kClearTimer) {
                KillTimer(hwnd, kClearTimer);
                if (!rec->writing) rec->ink.clear();
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_PAINT:
            if (!rec) break;
            Paint(hwnd, *rec);
            return 0;
        case sipim::kQueryShift:
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

LX_EXPORT HWND IM_Select(const IMSELECTINFO* info) {
    if (!info || !sipim::RegisterImClass(kClass, RecognizerProc, info->hInstance)) return nullptr;
    return sipim::CreateImWindow(kClass, info);
}

LX_EXPORT void IM_Deselect(HWND hwnd) {
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(hwnd, GWL_HINSTANCE));
    DestroyWindow(hwnd);
    UnregisterClassW(kClass, instance);
}
