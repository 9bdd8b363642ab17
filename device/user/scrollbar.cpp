// The scroll bar control: a bar of its own window (SBS_HORZ or SBS_VERT) that tells its parent of taps,
// thumb drags and arrow keys through WM_HSCROLL / WM_VSCROLL with the control as lParam. Its range and
// position are the window's SB_CTL bar, set through SetScrollInfo or the SBM_* messages.
#include "lx/controls.h"
#include "lx/gdi.h"
#include "user/system_classes.h"
#include "user/wm.h"

namespace lx::user {

namespace {

// Sends synchronously, so the parent has finished handling the code by the time this returns. A
// control without a parent tells nobody. The position travels in the high word and keeps only its
// low 16 bits: 70000 would arrive as 4464.
void Notify(HWND hwnd, WORD code, int pos = 0) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    UINT msg = (GetWindowLongW(hwnd, GWL_STYLE) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(parent, msg, MAKEWPARAM(code, WORD(pos)), reinterpret_cast<LPARAM>(hwnd));
}

// Turns a key into a scroll code for the parent. It never moves the position itself; that is left
// to whoever handles the message. Arrows across the bar's axis are dropped, while the page, Home
// and End keys work in both orientations.
LRESULT Key(HWND hwnd, WPARAM vk) {
    bool vertical = GetWindowLongW(hwnd, GWL_STYLE) & SBS_VERT;
    WORD code;
    switch (vk) {
        case VK_LEFT:
            if (vertical) return 0;
            code = SB_LINELEFT;
            break;
        case VK_UP:
            if (!vertical) return 0;
            code = SB_LINEUP;
            break;
        case VK_RIGHT:
            if (vertical) return 0;
            code = SB_LINERIGHT;
            break;
        case VK_DOWN:
            if (!vertical) return 0;
            code = SB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            return 0;
    }
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_CTL, &si);
    // Stays silent when there is nothing to scroll. With a range of 0 to 99, a page of 100 exceeds
    // 99 and stops here, while a page of 99 still scrolls. The first test also guarantees a
    // positive difference before the cast to unsigned.
    if (si.nMax <= si.nMin || (si.nPage && si.nPage > UINT(si.nMax - si.nMin))) return 0;
    Notify(hwnd, code);
    // The parent may have destroyed the control while handling the first message, so the handle is
    // checked before it is used again.
    if (IsWindow(hwnd)) Notify(hwnd, SB_ENDSCROLL);
    return 0;
}

LRESULT ScrollBarWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE: {
            // A new control has nothing to scroll until its program says how far.
            SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS | SIF_PAGE, 0, 0, 0, 0, 0};
            SetScrollInfo(hwnd, SB_CTL, &si, FALSE);
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the erase as done, leaving all drawing to WM_PAINT.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (dc) PaintScrollBarControl(State(), hwnd, dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ENABLE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
        // The class has CS_DBLCLKS, so the second of two quick taps arrives as this message;
        // without the case it would be lost.
        case WM_LBUTTONDBLCLK: {
            if (GetWindowLongW(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // Mouse messages carry client coordinates, but the tap is handed on in screen
            // coordinates.
            ClientToScreen(hwnd, &p);
            ScrollBarTap(State(), hwnd, SB_CTL, p);
            return 0;
        }
        case WM_KEYDOWN:
            return Key(hwnd, wp);
        case WM_GETDLGCODE:
            // Keeps a dialog from taking the arrow keys to move the focus, so they reach Key.
            return DLGC_WANTARROWS;
        case SBM_SETPOS:
            return SetScrollPos(hwnd, SB_CTL, int(wp), BOOL(lp));
        case SBM_GETPOS:
            return GetScrollPos(hwnd, SB_CTL);
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            // Read before the range changes, because a new range can force the position to move
            // and the caller is owed the earlier one.
            int old = GetScrollPos(hwnd, SB_CTL);
            SetScrollRange(hwnd, SB_CTL, int(wp), int(lp), msg == SBM_SETRANGEREDRAW);
            return old;
        }
        case SBM_GETRANGE:
            GetScrollRange(hwnd, SB_CTL, reinterpret_cast<LPINT>(wp), reinterpret_cast<LPINT>(lp));
            return 0;
        case SBM_SETSCROLLINFO:
            return SetScrollInfo(hwnd, SB_CTL, reinterpret_cast<LPCSCROLLINFO>(lp), BOOL(wp));
        case SBM_GETSCROLLINFO:
            return GetScrollInfo(hwnd, SB_CTL, reinterpret_cast<LPSCROLLINFO>(lp));
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

const SystemClass kScrollBarClass{{u"SCROLLBAR", ScrollBarWindowProc, CS_DBLCLKS, 4}};

}  // namespace

}  // namespace lx::user
