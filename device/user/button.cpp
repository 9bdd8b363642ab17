// The standard button control: push and default push buttons, check boxes, radio buttons (automatic ones
// keep their group to one choice), group boxes and owner-drawn buttons, with the platform's BM_* messages and
// BN_* notices, drawn flat in the handheld's black-and-white look.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "lx/controls.h"
#include "lx/dialogs.h"
#include "lx/gdi.h"
#include "user/system_classes.h"
#include "user/wm.h"

namespace lx::user {

namespace {

// A control's life runs through ButtonWindowProc: WM_CREATE makes a Button, the registry owns it
// and the window's slot 0 points to it, and later messages go to Message until WM_DESTROY drops
// it. Pen and keyboard messages alter that state through SetPushed and Click, and Click changes
// the mark through SetCheck before it tells the parent. Those changes only invalidate the window;
// the drawing is done in Paint when WM_PAINT comes. Style, text and enabled state are not kept in
// Button but read from the window when needed.
struct Button {
    HWND hwnd = nullptr;
    UINT check = BST_UNCHECKED;
    bool pushed = false;  // drawn pressed: the pen is down on it, or the space bar is held
    bool focused = false;
    bool tracking = false;  // the pen went down on it and has not been lifted
    // Borrowed, like the image below: the button selects and draws with them but never deletes
    // them.
    HFONT font = nullptr;
    HANDLE image = nullptr;  // BM_SETIMAGE
};

// Null before WM_CREATE has stored the pointer and again once WM_DESTROY has cleared it.
Button* ButtonOf(HWND hwnd) {
    return reinterpret_cast<Button*>(GetWindowLongW(hwnd, 0));
}

// Read afresh each time because BM_SETSTYLE can change the type of a living button.
DWORD Type(HWND hwnd) {
    return DWORD(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

// Owner-drawn buttons and group boxes fall in none of these three families, so callers test for
// them by name.
bool IsPush(DWORD type) {
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_USERBUTTON || type == BS_PUSHBOX;
}
bool IsCheck(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool IsRadio(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// The send is synchronous: the parent's handler runs before this returns and may destroy the
// button, which frees its Button. After a call, test the window handle before touching the Button
// again.
void Notify(HWND hwnd, WORD code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

// Whole pixels per 96 dpi unit, rounded down: 96 gives 1, 144 still gives 1, 192 gives 2. The
// floor of 1 keeps lines visible on a coarser display.
int Scale(HDC dc) {
    return std::max(1, GetDeviceCaps(dc, LOGPIXELSX) / 96);
}

// Four strips laid inside the rectangle, leaving the middle untouched; the group box depends on
// that.
void Frame(HDC dc, RECT r, int width, HBRUSH brush) {
    RECT t{r.left, r.top, r.right, r.top + width}, b{r.left, r.bottom - width, r.right, r.bottom};
    RECT l{r.left, r.top, r.left + width, r.bottom}, rr{r.right - width, r.top, r.right, r.bottom};
    FillRect(dc, &t, brush);
    FillRect(dc, &b, brush);
    FillRect(dc, &l, brush);
    FillRect(dc, &rr, brush);
}

// A filled disc of the given diameter, row by row (the device's GDI draws no ellipses).
void Disc(HDC dc, int left, int top, int size, HBRUSH brush) {
    // Each row is measured at its pixel centre. For size 4 the radius is 2: row 0 has dy -1.5 and
    // half 1.32, so it fills columns 1 to 2, and row 1 has dy -0.5 and half 1.94, so it fills
    // columns 0 to 3. A size of zero or less draws nothing.
    double rad = size / 2.0;
    for (int row = 0; row < size; ++row) {
        double dy = row + 0.5 - rad;
        double half = std::sqrt(std::max(0.0, rad * rad - dy * dy));
        int a = int(std::lround(rad - half)), b = int(std::lround(rad + half));
        if (b <= a) continue;
        RECT line{left + a, top + row, left + b, top + row + 1};
        FillRect(dc, &line, brush);
    }
}

void Paint(Button& b) {
    HWND hwnd = b.hwnd;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    DWORD style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
    DWORD type = style & BS_TYPEMASK;
    RECT c;
    GetClientRect(hwnd, &c);
    HWND parent = GetParent(hwnd);
    bool enabled = IsWindowEnabled(hwnd);
    int s = Scale(dc);

    // The parent draws the whole face, so this comes before any font, colour or background is set
    // up. This early way out needs its own EndPaint to match BeginPaint.
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT di{};
        di.CtlType = ODT_BUTTON;
        di.CtlID = UINT(GetDlgCtrlID(hwnd));
        di.itemAction = ODA_DRAWENTIRE;
        di.itemState =
            (b.pushed ? ODS_SELECTED : 0) | (b.focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        di.hwndItem = hwnd;
        di.hDC = dc;
        di.rcItem = c;
        if (parent) SendMessageW(parent, WM_DRAWITEM, WPARAM(di.CtlID), reinterpret_cast<LPARAM>(&di));
        EndPaint(hwnd, &ps);
        return;
    }

    HGDIOBJ oldFont = SelectObject(dc, b.font ? static_cast<HGDIOBJ>(b.font) : GetStockObject(SYSTEM_FONT));
    // Push buttons ask their parent with WM_CTLCOLORBTN, the others with WM_CTLCOLORSTATIC, as they sit on
    // the parent's background.
    HBRUSH back = nullptr;
    if (parent)
        back = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, IsPush(type) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC,
                         reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    // With no parent, or no brush from it, nobody has set a text colour for this button, so the
    // default is put into the DC here for the read below.
    if (!back) {
        back = GetSysColorBrush(IsPush(type) ? COLOR_WINDOW : COLOR_STATIC);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    }
    // Read back from the DC only after the parent has had its chance to set the colour there; a
    // disabled button is grey whatever the parent chose.
    COLORREF text = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    HBRUSH black = GetSysColorBrush(COLOR_WINDOWFRAME);
    // The one brush created here, and so the one deleted at the end. The others belong to the
    // system or the parent and must not be deleted.
    HBRUSH ink = CreateSolidBrush(enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
    // A group box leaves its inside alone: the controls it frames show through it.
    if (type != BS_GROUPBOX) FillRect(dc, &c, back);
    SetBkMode(dc, TRANSPARENT);

    // Text beyond 255 characters is cut off, as the buffer also holds the terminator.
    WCHAR label[256] = {};
    int n = GetWindowTextW(hwnd, label, 256);
    UINT align = DT_LEFT;
    // BS_CENTER is the left and right bits together, so the masked value has to be compared whole;
    // testing single bits would take a centred label for a left or right one.
    DWORD h = style & BS_CENTER;
    if (h == BS_CENTER)
        align = DT_CENTER;
    else if (h == BS_RIGHT)
        align = DT_RIGHT;
    else if (h == BS_LEFT)
        align = DT_LEFT;
    UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;

    // Push-like check boxes and radio buttons are drawn here too, and stay down while checked. An
    // indeterminate one looks raised.
    if (IsPush(type) || ((style & BS_PUSHLIKE) && (IsCheck(type) || IsRadio(type)))) {
        bool down = b.pushed || ((style & BS_PUSHLIKE) && b.check == BST_CHECKED);
        int border = type == BS_DEFPUSHBUTTON ? 2 * s : s;
        if (down) {
            // Pressed: the face turns black and the text white.
            FillRect(dc, &c, black);
            text = GetSysColor(COLOR_HIGHLIGHTTEXT);
        } else {
            Frame(dc, c, border, black);
        }
        RECT tr{c.left + border + 2 * s, c.top + border, c.right - border - 2 * s, c.bottom - border};
        // A push button with no alignment bits is centred, while the other kinds keep the left
        // default from above.
        if (!(style & BS_CENTER) || h == BS_CENTER) align = DT_CENTER;
        if ((style & BS_BITMAP) && b.image) {
            BITMAP bm{};
            GetObjectW(b.image, sizeof bm, &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ was = SelectObject(mem, b.image);
            // Centred on the client area, whose origin is 0,0. A bitmap larger than the button
            // gets a negative offset, so its middle shows: 30 wide on a 20 wide button starts at
            // -5.
            BitBlt(dc, (c.right - bm.bmWidth) / 2, (c.bottom - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem,
                   0, 0, SRCCOPY);
            // The bitmap must be out of the memory DC before that is deleted, as it lives on and
            // is selected anew at the next paint.
            SelectObject(mem, was);
            DeleteDC(mem);
        } else {
            SetTextColor(dc, text);
            DrawTextW(dc, label, n, &tr, align | lines | DT_VCENTER);
        }
        if (b.focused && !down) {
            RECT fr{c.left + border + s, c.top + border + s, c.right - border - s, c.bottom - border - s};
            DrawFocusRect(dc, &fr);
        }
    } else if (type == BS_GROUPBOX) {
        SIZE ext{};
        GetTextExtentPoint32W(dc, label, n, &ext);
        // The frame's top edge runs through the middle of the caption's height, and the fill below
        // then cuts a gap in it for the text. With scale 1 and a caption 40 wide, the gap spans 6
        // to 50 and the text starts at 8, leaving 2 pixels at each side.
        int mid = ext.cy / 2;
        RECT box{c.left, c.top + mid, c.right, c.bottom};
        Frame(dc, box, s, ink);
        if (n) {
            RECT tr{c.left + 6 * s, c.top, std::min<LONG>(c.right - 6 * s, c.left + 10 * s + ext.cx),
                    c.top + ext.cy};
            FillRect(dc, &tr, back);
            tr.left += 2 * s;
            SetTextColor(dc, text);
            DrawTextW(dc, label, n, &tr, DT_LEFT | DT_SINGLELINE | DT_TOP);
        }
    } else {
        // Check boxes and radio buttons: the mark at the left (or right with BS_LEFTTEXT), the text beside
        // it.
        int box = std::min<int>(13 * s, c.bottom - c.top);
        bool right = style & BS_LEFTTEXT;
        int top = c.top + (c.bottom - c.top - box) / 2;
        int left = right ? c.right - box : c.left;
        RECT mark{left, top, left + box, top + box};
        HBRUSH white = GetSysColorBrush(COLOR_WINDOW);
        if (IsRadio(type)) {
            // The ring is a full disc with a smaller one on top, so the order matters. For a 13
            // pixel mark at scale 1 the dot is 5 across, set in by 4.
            Disc(dc, mark.left, mark.top, box, ink);
            Disc(dc, mark.left + s, mark.top + s, box - 2 * s,
                 b.pushed ? GetSysColorBrush(COLOR_BTNFACE) : white);
            if (b.check == BST_CHECKED) {
                int dot = std::max(2, box / 2 - s);
                Disc(dc, mark.left + (box - dot) / 2, mark.top + (box - dot) / 2, dot, ink);
            }
        } else {
            FillRect(dc, &mark, ink);
            RECT inner{mark.left + s, mark.top + s, mark.right - s, mark.bottom - s};
            FillRect(dc, &inner, b.pushed ? GetSysColorBrush(COLOR_BTNFACE) : white);
            if (b.check == BST_INDETERMINATE) {
                RECT in2{inner.left + 2 * s, inner.top + 2 * s, inner.right - 2 * s, inner.bottom - 2 * s};
                FillRect(dc, &in2, GetSysColorBrush(COLOR_GRAYTEXT));
            } else if (b.check == BST_CHECKED) {
                // A tick: a short stroke down to the right, then a long one up.
                int w = inner.right - inner.left;
                int th = std::max(1, s + s / 2);
                // One thin column per step. At scale 1 the inner width is 11, so i runs from 0 to
                // 8: the tops go 4, 5, 6 in the first stroke, then 7 down to 2 in the second, each
                // column 2 pixels high.
                for (int i = 0; i < w - 2 * s; ++i) {
                    int x = inner.left + s + i;
                    int y;
                    if (i < w / 3)
                        y = inner.top + w / 2 + i - s;
                    else
                        y = inner.top + w / 2 + w / 3 - (i - w / 3) - s;
                    RECT dot{x, y, x + 1, y + th + s};
                    FillRect(dc, &dot, ink);
                }
            }
        }
        RECT tr = right ? RECT{c.left, c.top, mark.left - 4 * s, c.bottom}
                        : RECT{mark.right + 4 * s, c.top, c.right, c.bottom};
        SetTextColor(dc, text);
        // A copy, because DT_CALCRECT overwrites the rectangle it is given and the original is
        // still needed to place the focus frame.
        RECT measured = tr;
        DrawTextW(dc, label, n, &tr, align | lines);
        if (b.focused && n) {
            DrawTextW(dc, label, n, &measured, align | lines | DT_CALCRECT);
            // Rebuilds where the vertically centred line was drawn, one unit larger on each side.
            // Text 16 high in a 20 high button at scale 1 gives a frame from 1 to 19. The bottom
            // is filled in below, once the top is final.
            RECT fr{measured.left - s,
                    std::max(c.top, tr.top + (tr.bottom - tr.top - (measured.bottom - measured.top)) / 2 - s),
                    measured.right + s, 0};
            if (style & BS_MULTILINE) fr.top = tr.top;
            fr.bottom = std::min<LONG>(c.bottom, fr.top + (measured.bottom - measured.top) + 2 * s);
            DrawFocusRect(dc, &fr);
        }
    }
    DeleteObject(ink);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

void Repaint(HWND hwnd) {
    // No erase is asked for, since Paint fills the face itself. This only queues the paint; Click
    // forces it with UpdateWindow.
    InvalidateRect(hwnd, nullptr, FALSE);
}

void SetPushed(Button& b, bool pushed) {
    // Pen moves and key repeats call this over and over; leaving early means one repaint and one
    // notice per real change. The notice goes last, so nothing here uses the button after the
    // parent has run.
    if (b.pushed == pushed) return;
    b.pushed = pushed;
    Repaint(b.hwnd);
    if (GetWindowLongW(b.hwnd, GWL_STYLE) & BS_NOTIFY) Notify(b.hwnd, pushed ? BN_HILITE : BN_UNHILITE);
}

// Unchecks the other automatic radio buttons of the group that `hwnd` belongs to.
void UncheckGroup(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    // Walk the whole group once from this button (the walk skips hidden and disabled fellows, which keep
    // their state).
    HWND h = GetNextDlgGroupItem(parent, hwnd, FALSE);
    // The walk normally ends when it comes back round to the starting button; the count stops it
    // if it never does.
    for (int guard = 0; h && h != hwnd && guard < 1000; ++guard) {
        // The style bits alone could mean something else in another window class, so the window
        // must also say it is a radio button. BM_SETCHECK sends no notice, so the parent doesn't
        // hear of the fellows being cleared.
        if ((DWORD(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
            SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
            SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
        h = GetNextDlgGroupItem(parent, h, FALSE);
    }
}

void SetCheck(Button& b, UINT check) {
    DWORD type = Type(b.hwnd);
    if (!(IsCheck(type) || IsRadio(type))) return;
    // Out-of-range values count as checked: 5 becomes BST_CHECKED, and so does BST_INDETERMINATE
    // on a two-state type. This neither notifies the parent nor clears the group, so a program
    // that sends BM_SETCHECK to a radio button must uncheck the others itself.
    if (check > BST_INDETERMINATE) check = BST_CHECKED;
    if (check == BST_INDETERMINATE && !(type == BS_3STATE || type == BS_AUTO3STATE)) check = BST_CHECKED;
    if (b.check == check) return;
    b.check = check;
    Repaint(b.hwnd);
}

// What a completed tap or space bar press does: automatic buttons change their state, then the parent hears.
void Click(Button& b) {
    // Kept apart from the Button, so that the checks at the end still have a handle to test if the
    // window has gone meanwhile.
    HWND hwnd = b.hwnd;
    DWORD type = Type(hwnd);
    switch (type) {
        case BS_AUTOCHECKBOX:
            SetCheck(b, b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
            break;
        case BS_AUTO3STATE:
            SetCheck(b, b.check == BST_UNCHECKED ? BST_CHECKED
                        : b.check == BST_CHECKED ? BST_INDETERMINATE
                                                 : BST_UNCHECKED);
            break;
        case BS_AUTORADIOBUTTON:
            if (b.check != BST_CHECKED) {
                SetCheck(b, BST_CHECKED);
                UncheckGroup(hwnd);
            }
            break;
        // Types that aren't automatic keep their mark; the parent hears the click and may set it
        // with BM_SETCHECK.
        default:
            break;
    }
    // The button shows itself released (and its new check) before the parent acts on the click, which may
    // take a while or open a dialog over it.
    if (IsWindow(hwnd)) UpdateWindow(hwnd);
    if (IsWindow(hwnd)) Notify(hwnd, BN_CLICKED);
}

LRESULT Message(Button& b, UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = b.hwnd;
    DWORD type = Type(hwnd);
    switch (msg) {
        case WM_PAINT:
            Paint(b);
            return 0;
        case WM_ERASEBKGND:
            // Claims the erasing as done, so the background isn't wiped before Paint covers it.
            return 1;
        case WM_GETDLGCODE:
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON || type == BS_USERBUTTON || type == BS_PUSHBOX)
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            // UncheckGroup relies on this answer to recognise radio buttons.
            if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        case WM_SETFONT:
            b.font = reinterpret_cast<HFONT>(wp);
            if (LOWORD(lp)) Repaint(hwnd);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(b.font);
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
            Repaint(hwnd);
            return r;
        }
        case WM_ENABLE:
        case WM_STYLECHANGED:
            Repaint(hwnd);
            return 0;
        case WM_SETFOCUS:
            b.focused = true;
            Repaint(hwnd);
            if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY) Notify(hwnd, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            b.focused = false;
            // Pushed without tracking means the space bar is held. Its release would go to another
            // window, so the press is dropped here without a click. A pen press goes on, as it
            // depends on capture and not on focus.
            if (b.pushed && !b.tracking) SetPushed(b, false);
            Repaint(hwnd);
            if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY) Notify(hwnd, BN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDBLCLK:
            // Radio and owner-drawn buttons (and any with BS_NOTIFY) report the double tap; the others take
            // it as a second tap.
            if (IsRadio(type) || type == BS_OWNERDRAW || (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY)) {
                Notify(hwnd, BN_DOUBLECLICKED);
                return 0;
            }
            [[fallthrough]];
        case WM_LBUTTONDOWN:
            if (type == BS_GROUPBOX) return 0;
            if (!b.focused) SetFocus(hwnd);
            // Moving the focus runs other windows' handlers, which may destroy this button; the
            // Button must not be touched before this test.
            if (!IsWindow(hwnd)) return 0;
            // Capture keeps the moves and the lift coming here when the pen slides off the button.
            SetCapture(hwnd);
            b.tracking = true;
            SetPushed(b, true);
            return 0;
        case WM_MOUSEMOVE:
            if (b.tracking) {
                RECT c;
                GetClientRect(hwnd, &c);
                // Under capture the pen may be left of or above the button, so the coordinates
                // have to be read as signed.
                POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                SetPushed(b, Contains(c, p));
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!b.tracking) return 0;
            // Cleared before the capture is released, so that WM_CAPTURECHANGED finds no press to
            // cancel. Lifting the pen outside releases the button without a click.
            b.tracking = false;
            RECT c;
            GetClientRect(hwnd, &c);
            bool inside = Contains(c, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (GetCapture() == hwnd) ReleaseCapture();
            SetPushed(b, false);
            if (inside && IsWindow(hwnd)) Click(b);
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (b.tracking) {
                // Capture taken away in mid-press cancels it: the later lift finds no tracking and
                // clicks nothing.
                b.tracking = false;
                SetPushed(b, false);
            }
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_SPACE && type != BS_GROUPBOX) SetPushed(b, true);
            return 0;
        case WM_KEYUP:
            // A release counts only if the button is down, so a space bar pressed in another
            // window before the focus came here doesn't click.
            if (wp == VK_SPACE && b.pushed) {
                SetPushed(b, false);
                Click(b);
            }
            return 0;
        case WM_CHAR:
            return 0;
        case BM_GETCHECK:
            return b.check;
        case BM_SETCHECK:
            SetCheck(b, UINT(wp));
            return 0;
        case BM_GETSTATE:
            // The check value sits in the low bits beside the flags: checked and focused is 1 | 8
            // = 9.
            return b.check | (b.pushed ? BST_PUSHED : 0) | (b.focused ? BST_FOCUS : 0);
        case BM_SETSTATE:
            SetPushed(b, wp != 0);
            return 0;
        case BM_SETSTYLE: {
            DWORD style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
            // Only the type bits are taken from the message; alignment, visibility and the other
            // style bits stay.
            DWORD want = (style & ~DWORD(BS_TYPEMASK)) | (DWORD(wp) & BS_TYPEMASK);
            if (want != style) SetWindowLongW(hwnd, GWL_STYLE, LONG_PTR(want));
            if (LOWORD(lp)) Repaint(hwnd);
            return 0;
        }
        case BM_CLICK:
            if (!IsWindowEnabled(hwnd)) return 0;
            // Goes straight to the click: no pressed look, no change of focus.
            Click(b);
            return 0;
        case BM_GETIMAGE:
            return reinterpret_cast<LRESULT>(b.image);
        case BM_SETIMAGE: {
            HANDLE old = b.image;
            b.image = reinterpret_cast<HANDLE>(lp);
            Repaint(hwnd);
            return reinterpret_cast<LRESULT>(old);
        }
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

struct ButtonRegistry {
    // Owns each Button, with the process that created the window, so that what a process leaves
    // behind can be found when it ends.
    std::map<HWND, std::pair<uint32_t, std::unique_ptr<Button>>> byWindow;
};
// Its address is the key, not its value, so it must stay a single object.
const char kButtonKey = 0;

ButtonRegistry& Registry() {
    Device& dev = lx::Dev();
    auto& slot = dev.Kern().PartState(&kButtonKey);
    if (!slot) {
        auto state = std::make_shared<ButtonRegistry>();
        ButtonRegistry* raw = state.get();
        slot = state;
        // Registered once, together with the state. It drops the buttons of windows that never got
        // WM_DESTROY, and its raw pointer relies on the slot keeping the registry alive.
        dev.Kern().OnProcessEnd([raw](uint32_t pid) {
            for (auto it = raw->byWindow.begin(); it != raw->byWindow.end();)
                it = it->second.first == pid ? raw->byWindow.erase(it) : std::next(it);
        });
    }
    return *static_cast<ButtonRegistry*>(slot.get());
}

LRESULT ButtonWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        if (msg == WM_CREATE) {
            auto owned = std::make_unique<Button>();
            owned->hwnd = hwnd;
            SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(owned.get()));
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            Registry().byWindow[hwnd] = {pid, std::move(owned)};
            return 0;
        }
        if (msg == WM_DESTROY) {
            // Released while the Button is still attached, so that WM_CAPTURECHANGED can end a
            // press in progress. The slot is then cleared before the erase, so later messages go
            // to DefWindowProcW and not to freed memory.
            if (GetCapture() == hwnd) ReleaseCapture();
            SetWindowLongW(hwnd, 0, 0);
            Registry().byWindow.erase(hwnd);
            return 0;
        }
        Button* b = ButtonOf(hwnd);
        if (!b) return DefWindowProcW(hwnd, msg, wp, lp);
        return Message(*b, msg, wp, lp);
    } catch (const std::bad_alloc&) {
        // Exceptions stop here and do not pass into the caller of the window procedure; the
        // message then returns 0 with the last error set.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return 0;
}

// CS_DBLCLKS is what makes a quick second tap arrive as WM_LBUTTONDBLCLK.
const SystemClass kButtonClass{{u"BUTTON", ButtonWindowProc, CS_DBLCLKS, 4}};

}  // namespace

}  // namespace lx::user
