// The standard combo box: a drop-down list (a field showing the chosen item) or a drop-down (an edit field
// with a list), whose list pops up under the field on a tap and is chosen from by tap or by the arrow keys
// and Enter; the platform's CB_* messages and CBN_* notices. Its items live in its drop list, a "ComboLBox"
// list box that it drives with LB_* messages.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "kernel/text.h"
#include "lx/controls.h"
#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "user/control_states.h"
#include "user/system_classes.h"
#include "user/wm.h"

namespace lx::user {

// Runs a combo box as one window procedure over a Combo record that is created on WM_CREATE and
// freed on WM_DESTROY. Between the two, each message finds its record through the window's slot
// and is either answered from it, turned into a message to the list, or applied to the edit field.
// The list and the edit field report back with WM_COMMAND, and what the user did goes on to the
// parent as a notice. Notices are sent synchronously, so the parent can destroy the combo box in
// the middle of a call; code that continues after one has to allow for that.
LRESULT ComboBoxWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

// The id the platform gives the edit field of a drop-down combo box.
constexpr int kEditId = 1001;

// State of one combo box, owned by Registry() and pointed to by the window's slot 0. The selection
// is not kept here: the list holds it and Selected asks for it.
struct Combo {
    HWND hwnd = nullptr;
    HWND list = nullptr;
    HWND edit = nullptr;  // CBS_DROPDOWN and CBS_SIMPLE only
    // The edit field's own procedure, saved before ComboEditProc replaces it and put back by
    // Destroy.
    WNDPROC editProc = nullptr;
    // Keeps the scroll bar bits that Create takes off the window, since the list's style is built
    // from them.
    DWORD style = 0;
    bool dropped = false;
    // Also true while the edit field has the focus, set through its EN_SETFOCUS and EN_KILLFOCUS.
    bool focused = false;
    bool extendedUi = false;
    // Set while FitField shrinks the window, so that WM_SIZE does not take the field's height for
    // a new list height.
    bool resizing = false;
    bool settingText =
        false;  // the edit field's notices of a text the combo box puts there are not passed on
    int fieldHeight = 1;
    int droppedHeight = 0;  // the height asked for at creation: the field and its open list
    // Zero means no width was asked for: the list is then as wide as the field.
    int droppedWidth = 0;
    int scale = 1;
    HFONT font = nullptr;

    // The low two bits hold the kind: 1 is CBS_SIMPLE, 2 CBS_DROPDOWN and 3 CBS_DROPDOWNLIST.
    // Create replaces 0 by CBS_DROPDOWN, so the kinds can be compared directly.
    DWORD Type() const { return style & 3; }
    bool DropList() const { return Type() == CBS_DROPDOWNLIST; }
};

// Null until Create has filled the slot and again once Destroy has cleared it; callers must test
// for that.
Combo* ComboOf(HWND hwnd) {
    return reinterpret_cast<Combo*>(GetWindowLongW(hwnd, 0));
}

const char kComboKey = 0;

ControlStates<Combo>& Registry() {
    return StatesOf<Combo>(&kComboKey);
}

// Without a list the result is CB_ERR, which is -1 just like LB_ERR. That is why callers test for
// a negative value and why Message can return list results unchanged as CB_* results.
LRESULT ToList(const Combo& c, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    return c.list ? SendMessageW(c.list, msg, wp, lp) : LRESULT(CB_ERR);
}

// Sends WM_COMMAND with the control id in the low word and the code in the high word. The parent's
// handler runs before this returns and may destroy the combo box, which frees c. To use c
// afterwards, save the handle first and check it with IsWindow, as Drop and RollUp do.
void Notify(Combo& c, int code) {
    if (HWND parent = GetParent(c.hwnd))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c.hwnd), WORD(code)),
                     reinterpret_cast<LPARAM>(c.hwnd));
}

RECT Client(const Combo& c) {
    RECT rc{};
    GetClientRect(c.hwnd, &rc);
    return rc;
}

// The button lies inside the one-pixel frame at the right end. With a scroll bar width of 17,
// scale 1 and a client width of 100 it is 19 wide and runs from x 80 to 99. In a very narrow field
// its left edge stops at the client's left edge.
RECT ButtonRect(const Combo& c) {
    RECT rc = Client(c);
    int width = GetSystemMetrics(SM_CXVSCROLL) + 2 * c.scale;
    return RECT{std::max<LONG>(rc.left, rc.right - 1 - width), rc.top + 1, rc.right - 1, rc.bottom - 1};
}

// Asks for the length first, then reads into a buffer with one extra place for the terminator,
// which the final resize cuts off again. An index the list refuses gives an empty string.
std::u16string ItemText(const Combo& c, int index) {
    LRESULT n = ToList(c, LB_GETTEXTLEN, WPARAM(index));
    if (n < 0) return {};
    std::u16string s(size_t(n) + 1, u'\0');
    LRESULT got = ToList(c, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(s.data()));
    s.resize(got < 0 ? 0 : std::min(size_t(got), size_t(n)));
    return s;
}

int Selected(const Combo& c) {
    return int(ToList(c, LB_GETCURSEL));
}

void Repaint(Combo& c) {
    InvalidateRect(c.hwnd, nullptr, TRUE);
}

// The field shows the selected item: the window text follows it, and a drop-down's edit field takes it.
void UpdateText(Combo& c) {
    int sel = Selected(c);
    std::u16string text = sel >= 0 ? ItemText(c, sel) : std::u16string();
    DefWindowProcW(c.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // With nothing selected the edit field keeps what the user typed; only the window text becomes
    // empty.
    if (c.edit && sel >= 0) {
        c.settingText = true;
        SetWindowTextW(c.edit, text.c_str());
        // Selects the whole new text, so that typing replaces it.
        SendMessageW(c.edit, EM_SETSEL, 0, -1);
        c.settingText = false;
    }
    Repaint(c);
}

// Derives scale and field height from the current font. Scale is a whole number: 96 and 144 dpi
// give 1, 192 gives 2. A font 16 high at scale 1 makes a field of 16 + 6 = 22. If no device
// context can be had, the earlier values stay.
void Measure(Combo& c) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    SelectObject(dc, c.font ? c.font : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    c.scale = std::max(1, GetDeviceCaps(dc, LOGPIXELSY) / 96);
    c.fieldHeight = std::max<int>(1, tm.tmHeight + 6 * c.scale);
    DeleteDC(dc);
}

// A combo box is as tall as its field; the height it was given sets how far its list may open.
void FitField(Combo& c) {
    RECT wr{};
    GetWindowRect(c.hwnd, &wr);
    // A simple combo box has its list always in view in principle, so its given height is left
    // alone; otherwise a window already at field height needs no resize.
    if (wr.bottom - wr.top == c.fieldHeight || c.Type() == CBS_SIMPLE) return;
    c.resizing = true;
    SetWindowPos(c.hwnd, nullptr, 0, 0, wr.right - wr.left, c.fieldHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    c.resizing = false;
}

// The edit field fills the space inside the frame up to the button's left edge. It depends on the
// client size, so it has to follow FitField. The clamps keep a tiny window from giving a negative
// size.
void PlaceEdit(Combo& c) {
    if (!c.edit) return;
    RECT rc = Client(c);
    RECT b = ButtonRect(c);
    MoveWindow(c.edit, 1, 1, std::max<int>(0, b.left - 1), std::max<int>(0, rc.bottom - 2), TRUE);
}

// Where the open list goes: under the field, or above it when the screen has no room below, always inside
// the screen.
RECT ListRect(const Combo& c) {
    RECT wr{};
    GetWindowRect(c.hwnd, &wr);
    int itemHeight = std::max<int>(1, int(ToList(c, LB_GETITEMHEIGHT)));
    int count = std::max<int>(1, int(ToList(c, LB_GETCOUNT)));
    // Height available to the rows, less the list's two border pixels. Asked height 120, field 22
    // and items of 16 give 96, so 6 of 10 items are shown and the list is 6 * 16 + 2 = 98 high.
    int room = std::max(itemHeight, c.droppedHeight - c.fieldHeight - 2);
    int rows = std::max(1, std::min(count, room / itemHeight));
    int height = rows * itemHeight + 2;
    int width = std::max<int>(c.droppedWidth, wr.right - wr.left);
    int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // With that list of 98, a screen 480 high and a field from 398 to 420, only 60 pixels are left
    // below but 398 above, so the list opens upwards with its top at 300.
    int below = screenH - wr.bottom, above = wr.top;
    int top;
    if (height <= below) {
        top = wr.bottom;
    } else if (height <= above) {
        top = wr.top - height;
    } else {
        // Room for fewer rows on either side: the list takes the larger side, shortened to fit it.
        int side = std::max(below, above);
        // A side of 50 pixels holds (50 - 2) / 16 = 3 rows. One row is kept even if it does not
        // fit, and the clamp below then moves the list back onto the screen.
        rows = std::max(1, (side - 2) / itemHeight);
        height = rows * itemHeight + 2;
        top = below >= above ? wr.bottom : wr.top - height;
    }
    // The inner max keeps the upper bound from falling below 0 when the list is larger than the
    // screen, as std::clamp needs ordered bounds.
    top = std::clamp(top, 0, std::max(0, screenH - height));
    int left = std::clamp<int>(wr.left, 0, std::max(0, screenW - width));
    return RECT{left, top, left + width, top + height};
}

void Drop(Combo& c) {
    if (c.dropped || !c.list || c.Type() == CBS_SIMPLE) return;
    HWND self = c.hwnd;
    // Sent before the list is measured, so that a parent that fills the list in its CBN_DROPDOWN
    // handler gets a list sized for the new items.
    Notify(c, CBN_DROPDOWN);
    // The handler may have destroyed the combo box or opened the list itself. The window check
    // must come first, since c is gone with the window.
    if (!IsWindow(self) || c.dropped) return;
    RECT r = ListRect(c);
    c.dropped = true;
    SetWindowPos(c.list, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    int sel = Selected(c);
    ToList(c, LB_SETTOPINDEX, WPARAM(std::max(0, sel)));
    if (sel >= 0) ToList(c, LB_SETCURSEL, WPARAM(sel));
    // With the capture, the list also gets taps that land outside it.
    SetCapture(c.list);
    Repaint(c);
}

// Closes the open list: CBN_SELENDOK when an item was chosen, CBN_SELENDCANCEL otherwise, then CBN_CLOSEUP.
void RollUp(Combo& c, bool ok) {
    if (!c.dropped) return;
    HWND self = c.hwnd;
    // Cleared before the first notice, so that a nested call, such as from a focus change in the
    // parent's handler, returns at once and the notices are not sent twice.
    c.dropped = false;
    Notify(c, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (!IsWindow(self)) return;
    ShowWindow(c.list, SW_HIDE);
    if (GetCapture() == c.list) ReleaseCapture();
    Repaint(c);
    Notify(c, CBN_CLOSEUP);
}

// Moves the selection by an arrow or paging key, as the list would; CBN_SELCHANGE when it moved.
bool MoveSelection(Combo& c, WPARAM vk) {
    int count = int(ToList(c, LB_GETCOUNT));
    if (count <= 0) return false;
    int sel = Selected(c);
    int itemHeight = std::max<int>(1, int(ToList(c, LB_GETITEMHEIGHT)));
    // A page is one row less than the asked height holds: (120 - 22) / 16 = 6 rows, so a step of
    // 5. It is at least 1, so that the paging keys still move in a short list.
    int page = std::max(1, (c.droppedHeight - c.fieldHeight) / itemHeight - 1);
    int target;
    switch (vk) {
        case VK_UP:
        case VK_LEFT:
            // With nothing selected, each of the arrow and paging keys starts at the first item.
            target = sel < 0 ? 0 : std::max(0, sel - 1);
            break;
        case VK_DOWN:
        case VK_RIGHT:
            target = sel < 0 ? 0 : std::min(count - 1, sel + 1);
            break;
        case VK_PRIOR:
            target = sel < 0 ? 0 : std::max(0, sel - page);
            break;
        case VK_NEXT:
            target = sel < 0 ? 0 : std::min(count - 1, sel + page);
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = count - 1;
            break;
        default:
            return false;
    }
    // At the end of the list the key still counts as taken, but nothing changed and no notice goes
    // out.
    if (target == sel) return true;
    ToList(c, LB_SETCURSEL, WPARAM(target));
    // The text is updated before the notice, so that a handler that reads the window text gets the
    // new item.
    UpdateText(c);
    Notify(c, CBN_SELCHANGE);
    return true;
}

// Keys for the combo box (from its own queue or passed on by its edit field); true when it took the key.
bool Key(Combo& c, UINT msg, WPARAM vk) {
    bool alt = msg == WM_SYSKEYDOWN;
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        if (c.dropped)
            RollUp(c, true);
        else
            Drop(c);
        return true;
    }
    // Other Alt combinations are left to the default handling.
    if (alt) return false;
    if (c.dropped && vk == VK_RETURN) {
        RollUp(c, true);
        return true;
    }
    if (c.dropped && vk == VK_ESCAPE) {
        RollUp(c, false);
        return true;
    }
    // In a drop-down the edit field keeps the keys that move its caret.
    if (c.edit && !c.dropped && (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END))
        return false;
    return MoveSelection(c, vk);
}

// Draws a triangle pointing down as one-pixel rows that lose a pixel on both sides each time. A
// button 19 wide gives half = 4 and rows of 9, 7, 5, 3 and 1 pixels.
void DrawArrow(HDC dc, RECT b, int scale, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    int cx = (b.left + b.right) / 2;
    int half = std::max(2, int(b.right - b.left) / 4);
    int top = (b.top + b.bottom) / 2 - half / 2;
    for (int row = 0; row <= half; ++row) {
        int w = half - row;
        RECT line{cx - w, top + row, cx + w + 1, top + row + 1};
        FillRect(dc, &line, brush);
    }
    (void)scale;
    DeleteObject(brush);
}

void Paint(Combo& c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(c.hwnd, &ps);
    if (!dc) return;
    HFONT oldFont = static_cast<HFONT>(SelectObject(dc, c.font ? c.font : GetStockObject(SYSTEM_FONT)));
    bool enabled = IsWindowEnabled(c.hwnd) != 0;
    HBRUSH brush = nullptr;
    // The parent may set text and background colours in the device context and return a brush.
    // Only when it returns none are the system colours put in, so its choice is not overwritten.
    // The brush is not deleted here, as it belongs to the parent or to the system.
    if (HWND parent = GetParent(c.hwnd))
        brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                                                      reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(c.hwnd)));
    if (!brush) {
        brush = GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
        SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        SetBkColor(dc, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    RECT rc = Client(c);
    FillRect(dc, &rc, brush);
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    RECT edges[] = {{rc.left, rc.top, rc.right, rc.top + 1},
                    {rc.left, rc.bottom - 1, rc.right, rc.bottom},
                    {rc.left, rc.top, rc.left + 1, rc.bottom},
                    {rc.right - 1, rc.top, rc.right, rc.bottom}};
    for (const RECT& e : edges) FillRect(dc, &e, frame);
    RECT b = ButtonRect(c);
    if (c.Type() != CBS_SIMPLE) {
        // The arrow button shows itself pressed while the list is open.
        FillRect(dc, &b, GetSysColorBrush(c.dropped ? COLOR_3DDKSHADOW : COLOR_BTNFACE));
        RECT sep{b.left - 1, b.top, b.left, b.bottom};
        FillRect(dc, &sep, frame);
        DrawArrow(dc, b, c.scale,
                  GetSysColor(c.dropped ? COLOR_BTNHIGHLIGHT : (enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT)));
    }
    // Only a drop-down list draws its text here; in the other kinds the edit field draws its own.
    if (c.DropList()) {
        int sel = Selected(c);
        RECT field{rc.left + 2, rc.top + 2, b.left - 2, rc.bottom - 2};
        // Saved because the highlight of a focused, closed field changes it; it is put back after
        // the text is drawn.
        COLORREF text = GetTextColor(dc);
        if (c.focused && !c.dropped && enabled) {
            FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        if (sel >= 0) {
            std::u16string s = ItemText(c, sel);
            RECT tr{field.left + c.scale, field.top, field.right - c.scale, field.bottom};
            SetBkMode(dc, TRANSPARENT);
            if (!s.empty())
                DrawTextW(dc, s.c_str(), int(s.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        SetTextColor(dc, text);
    }
    SelectObject(dc, oldFont);
    EndPaint(c.hwnd, &ps);
}

// The text as programs see it: what is in the edit field, or else the selected item. WM_GETTEXT
// and WM_GETTEXTLENGTH both use it, so that they agree.
std::u16string FieldText(const Combo& c) {
    if (c.edit) {
        int n = GetWindowTextLengthW(c.edit);
        std::u16string s(size_t(n) + 1, u'\0');
        int got = GetWindowTextW(c.edit, s.data(), n + 1);
        s.resize(size_t(std::max(0, got)));
        return s;
    }
    int sel = Selected(c);
    return sel >= 0 ? ItemText(c, sel) : std::u16string();
}

LRESULT Message(Combo& c, UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = c.hwnd;
    switch (msg) {
        case WM_PAINT:
            Paint(c);
            return 0;
        case WM_ERASEBKGND:
            // Paint fills the whole client area itself, so erasing first would only cause flicker.
            return 1;
        case WM_SIZE:
            if (!c.resizing && c.Type() != CBS_SIMPLE) {
                RECT wr{};
                GetWindowRect(hwnd, &wr);
                // A height set from outside is taken as the height of field and open list
                // together. Resizing to 120 with a field of 22 stores 120 and shrinks the window
                // back to 22.
                if (wr.bottom - wr.top != c.fieldHeight) {
                    c.droppedHeight = wr.bottom - wr.top;
                    FitField(c);
                }
            }
            PlaceEdit(c);
            Repaint(c);
            return 0;
        case WM_MOVE:
            // The open list is a popup of its own and does not move along with the field, so it is
            // closed.
            RollUp(c, false);
            return 0;
        case WM_ENABLE:
            if (c.edit) EnableWindow(c.edit, wp ? TRUE : FALSE);
            if (!wp) RollUp(c, false);
            Repaint(c);
            return 0;
        case WM_SETFONT:
            c.font = reinterpret_cast<HFONT>(wp);
            if (c.list) SendMessageW(c.list, WM_SETFONT, wp, FALSE);
            if (c.edit) SendMessageW(c.edit, WM_SETFONT, wp, FALSE);
            // The order matters: Measure sets the field height, FitField applies it to the window,
            // and PlaceEdit reads the resulting client size. A height set with CB_SETITEMHEIGHT is
            // replaced here.
            Measure(c);
            FitField(c);
            PlaceEdit(c);
            if (LOWORD(lp)) Repaint(c);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(c.font);
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
            // While its list is open, Enter and Escape close it rather than the dialog.
            auto* m = reinterpret_cast<const MSG*>(lp);
            if (c.dropped && m && m->message == WM_KEYDOWN &&
                (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
                code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_SETFOCUS:
            // The edit field takes the focus and reports EN_SETFOCUS, which sends CBN_SETFOCUS.
            // Sending it here too would notify the parent twice; WM_KILLFOCUS returns early for
            // the same reason.
            if (c.edit) {
                SetFocus(c.edit);
                return 0;
            }
            c.focused = true;
            Repaint(c);
            Notify(c, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (c.edit) return 0;
            c.focused = false;
            RollUp(c, false);
            Repaint(c);
            Notify(c, CBN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (c.dropped) {
                RollUp(c, true);
                return 0;
            }
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            if (!c.edit && !c.focused) SetFocus(hwnd);
            // The focus change sends CBN_SETFOCUS, whose handler may have destroyed the combo box.
            if (!IsWindow(hwnd)) return 0;
            // A drop-down list opens on a tap anywhere on it; a drop-down only on its arrow button.
            if (c.DropList() || Contains(ButtonRect(c), p)) {
                if (c.edit) SetFocus(c.edit);
                Drop(c);
            }
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // An Alt combination that was not taken must reach DefWindowProcW, which handles the
            // menu keys.
            if (!Key(c, msg, wp) && msg == WM_SYSKEYDOWN) return DefWindowProcW(hwnd, msg, wp, lp);
            return 0;
        case WM_CHAR:
            // A drop-down list selects the next item that begins with the typed character.
            if (c.DropList() && wp >= u' ') {
                WCHAR key[2] = {WCHAR(wp), 0};
                // The search starts after the selected item and wraps round, so typing b
                // repeatedly in Ant, Bee, Bat selects Bee, Bat and then Bee again. If the only
                // match is already selected, no notice is sent.
                int index = int(ToList(c, LB_FINDSTRING, WPARAM(Selected(c)), reinterpret_cast<LPARAM>(key)));
                if (index >= 0 && index != Selected(c)) {
                    ToList(c, LB_SETCURSEL, WPARAM(index));
                    UpdateText(c);
                    Notify(c, CBN_SELCHANGE);
                }
            }
            return 0;
        case WM_COMMAND: {
            HWND from = reinterpret_cast<HWND>(lp);
            WORD code = HIWORD(wp);
            if (from && from == c.list) {
                if (code == LBN_SELCHANGE) {
                    // The text is set before the list closes, so handlers of the closing notices
                    // already see the chosen item. The parent gets CBN_SELENDOK, CBN_CLOSEUP and
                    // then CBN_SELCHANGE.
                    UpdateText(c);
                    RollUp(c, true);
                    if (IsWindow(hwnd)) Notify(c, CBN_SELCHANGE);
                } else if (code == LBN_SELCANCEL) {
                    RollUp(c, false);
                }
                return 0;
            }
            if (from && from == c.edit) {
                // UpdateText writes the chosen item into the edit field, which must not look like
                // typing to the parent.
                if (c.settingText && (code == EN_CHANGE || code == EN_UPDATE)) return 0;
                switch (code) {
                    case EN_CHANGE:
                        Notify(c, CBN_EDITCHANGE);
                        break;
                    case EN_UPDATE:
                        Notify(c, CBN_EDITUPDATE);
                        break;
                    case EN_SETFOCUS:
                        c.focused = true;
                        Notify(c, CBN_SETFOCUS);
                        break;
                    case EN_KILLFOCUS:
                        c.focused = false;
                        RollUp(c, false);
                        if (IsWindow(hwnd)) Notify(c, CBN_KILLFOCUS);
                        break;
                    default:
                        break;
                }
            }
            return 0;
        }
        case WM_SETTEXT: {
            if (c.edit) {
                DefWindowProcW(hwnd, msg, wp, lp);
                return SetWindowTextW(c.edit, reinterpret_cast<LPCWSTR>(lp));
            }
            // A drop-down list can only show one of its items: the text selects the item it names.
            int index = lp ? int(ToList(c, LB_FINDSTRINGEXACT, WPARAM(-1), lp)) : -1;
            if (index < 0) return CB_ERR;
            ToList(c, LB_SETCURSEL, WPARAM(index));
            UpdateText(c);
            return TRUE;
        }
        case WM_GETTEXT: {
            if (wp == 0 || !lp) return 0;
            std::u16string s = FieldText(c);
            auto* out = reinterpret_cast<WCHAR*>(lp);
            // The buffer size wp counts the terminator: with 4 and the text Hello, Hel is copied
            // and 3 returned. Size 0 was turned away above, so the subtraction cannot wrap.
            size_t n = std::min(s.size(), size_t(wp) - 1);
            std::memcpy(out, s.data(), n * sizeof(WCHAR));
            out[n] = 0;
            return LRESULT(n);
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(FieldText(c).size());

        case CB_ADDSTRING:
            return ToList(c, LB_ADDSTRING, 0, lp);
        case CB_INSERTSTRING:
            return ToList(c, LB_INSERTSTRING, wp, lp);
        case CB_DELETESTRING: {
            int before = Selected(c);
            LRESULT r = ToList(c, LB_DELETESTRING, wp, 0);
            if (r >= 0 && before >= 0 && Selected(c) != before) UpdateText(c);
            if (r >= 0 && c.DropList() && Selected(c) < 0) {
                DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
                Repaint(c);
            }
            return r;
        }
        case CB_RESETCONTENT:
            ToList(c, LB_RESETCONTENT);
            DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
            if (c.edit) SetWindowTextW(c.edit, u"");
            Repaint(c);
            return CB_OKAY;
        case CB_INITSTORAGE:
            return ToList(c, LB_INITSTORAGE, wp, lp);
        case CB_GETCOUNT:
            return ToList(c, LB_GETCOUNT);
        case CB_GETCURSEL:
            return ToList(c, LB_GETCURSEL);
        case CB_SETCURSEL: {
            LRESULT r = ToList(c, LB_SETCURSEL, wp);
            // For index -1 the list box clears the selection but still returns LB_ERR, so -1 has
            // to be tested apart from the result. No CBN_SELCHANGE is sent, as the program made
            // the change itself.
            if (r >= 0 || int(wp) == -1) {
                if (int(wp) == -1) {
                    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
                    if (c.edit) SetWindowTextW(c.edit, u"");
                    Repaint(c);
                } else {
                    UpdateText(c);
                }
            }
            return r;
        }
        case CB_GETLBTEXT:
            return ToList(c, LB_GETTEXT, wp, lp);
        case CB_GETLBTEXTLEN:
            return ToList(c, LB_GETTEXTLEN, wp);
        case CB_FINDSTRING:
            return ToList(c, LB_FINDSTRING, wp, lp);
        case CB_FINDSTRINGEXACT:
            return ToList(c, LB_FINDSTRINGEXACT, wp, lp);
        case CB_SELECTSTRING: {
            LRESULT index = ToList(c, LB_FINDSTRING, wp, lp);
            if (index < 0) return CB_ERR;
            ToList(c, LB_SETCURSEL, WPARAM(index));
            UpdateText(c);
            return index;
        }
        case CB_GETITEMDATA:
            return ToList(c, LB_GETITEMDATA, wp);
        case CB_SETITEMDATA:
            return ToList(c, LB_SETITEMDATA, wp, lp);
        case CB_GETTOPINDEX:
            return ToList(c, LB_GETTOPINDEX);
        case CB_SETTOPINDEX:
            return ToList(c, LB_SETTOPINDEX, wp) < 0 ? CB_ERR : CB_OKAY;
        case CB_SHOWDROPDOWN:
            if (wp)
                Drop(c);
            else
                RollUp(c, false);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return c.dropped ? TRUE : FALSE;
        case CB_GETDROPPEDCONTROLRECT: {
            if (!lp) return CB_ERR;
            RECT wr{};
            GetWindowRect(hwnd, &wr);
            wr.bottom = wr.top + std::max(c.droppedHeight, c.fieldHeight);
            *reinterpret_cast<RECT*>(lp) = wr;
            return CB_OKAY;
        }
        case CB_GETITEMHEIGHT:
            // Index -1 stands for the field itself; other indexes are items of the list.
            if (int(wp) == -1) return c.fieldHeight;
            return ToList(c, LB_GETITEMHEIGHT, wp);
        case CB_SETITEMHEIGHT:
            if (int(wp) == -1) {
                // The field height must be from 1 to 255.
                if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return CB_ERR;
                c.fieldHeight = LOWORD(lp);
                FitField(c);
                PlaceEdit(c);
                Repaint(c);
                return CB_OKAY;
            }
            return ToList(c, LB_SETITEMHEIGHT, wp, lp);
        case CB_SETEXTENDEDUI:
            c.extendedUi = wp != 0;
            return CB_OKAY;
        case CB_GETEXTENDEDUI:
            return c.extendedUi ? TRUE : FALSE;
        case CB_GETDROPPEDWIDTH: {
            RECT wr{};
            GetWindowRect(hwnd, &wr);
            return std::max<LRESULT>(c.droppedWidth, wr.right - wr.left);
        }
        case CB_SETDROPPEDWIDTH:
            c.droppedWidth = std::clamp(int(wp), 0, 0x7FFF);
            return c.droppedWidth;
        case CB_LIMITTEXT:
            if (!c.edit) return CB_ERR;
            SendMessageW(c.edit, EM_LIMITTEXT, wp, 0);
            return TRUE;
        case CB_GETEDITSEL:
            if (!c.edit) return CB_ERR;
            return SendMessageW(c.edit, EM_GETSEL, wp, lp);
        case CB_SETEDITSEL:
            if (!c.edit) return CB_ERR;
            // The words are read as signed, so 0xFFFF becomes -1: as the end it selects to the end
            // of the text, as the start it removes the selection.
            SendMessageW(c.edit, EM_SETSEL, WPARAM(short(LOWORD(lp))), LPARAM(short(HIWORD(lp))));
            return TRUE;
        case CB_GETHORIZONTALEXTENT:
        case CB_SETHORIZONTALEXTENT:
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// The edit field of a drop-down passes the keys that work the list to its combo box.
LRESULT ComboEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HWND combo = GetParent(hwnd);
    Combo* c = combo ? ComboOf(combo) : nullptr;
    if (!c || !c->editProc) return DefWindowProcW(hwnd, msg, wp, lp);
    WNDPROC next = c->editProc;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
        bool listKey = wp == VK_UP || wp == VK_DOWN || wp == VK_PRIOR || wp == VK_NEXT || wp == VK_F4 ||
                       (c->dropped && (wp == VK_RETURN || wp == VK_ESCAPE));
        // A key the combo box does not take, such as an arrow with an empty list, goes on to the
        // edit field.
        if (listKey && Key(*c, msg, wp)) return 0;
    }
    if (msg == WM_CHAR && c->dropped && (wp == u'\r' || wp == 0x1B)) return 0;
    if (msg == WM_GETDLGCODE) {
        // The edit field's own answer is kept and only extended, so its other dialog key wishes
        // still hold.
        LRESULT code = CallWindowProcW(next, hwnd, msg, wp, lp);
        auto* m = reinterpret_cast<const MSG*>(lp);
        if (c->dropped && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    return CallWindowProcW(next, hwnd, msg, wp, lp);
}

LRESULT Create(HWND hwnd, const CREATESTRUCTW* cs) {
    auto owned = std::make_unique<Combo>();
    Combo& c = *owned;
    c.hwnd = hwnd;
    c.style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
    // A combo box's scroll bar styles are its list's: the field itself has none.
    if (c.style & (WS_VSCROLL | WS_HSCROLL))
        SetWindowLongW(hwnd, GWL_STYLE, LONG_PTR(c.style & ~DWORD(WS_VSCROLL | WS_HSCROLL)));
    if (c.Type() == 0) {
        c.style |= CBS_DROPDOWN;  // no type bits: the platform makes a drop-down
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Registered and put into the slot before any child window is made, because messages arriving
    // during their creation look the record up. Moving the unique_ptr does not move the Combo, so
    // c stays valid.
    Registry().byWindow[hwnd] = {pid, std::move(owned)};
    SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(&c));
    Measure(c);
    HINSTANCE instance = cs ? cs->hInstance : nullptr;
    // LBS_NOTIFY makes the list report choices, which Message relies on to close it. The sorting,
    // string and owner-draw bits are handed on because the list holds the items.
    DWORD listStyle = WS_POPUP | WS_BORDER | (c.style & WS_VSCROLL) | LBS_NOTIFY |
                      ((c.style & CBS_SORT) ? LBS_SORT : 0) |
                      ((c.style & CBS_HASSTRINGS) ? LBS_HASSTRINGS : 0) |
                      ((c.style & CBS_OWNERDRAWFIXED) ? LBS_OWNERDRAWFIXED : 0) |
                      ((c.style & CBS_OWNERDRAWVARIABLE) ? LBS_OWNERDRAWVARIABLE : 0);
    // Created hidden with a placeholder size; Drop places and shows it.
    c.list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"ComboLBox", u"", listStyle, 0, 0, 10, 10,
                             hwnd, nullptr, instance, hwnd);
    if (!c.list) return -1;
    // Must be taken from the creation data, as FitField below shrinks the window to the field.
    c.droppedHeight = cs ? cs->cy : 0;
    if (c.Type() != CBS_DROPDOWNLIST) {
        DWORD editStyle =
            WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ((c.style & CBS_UPPERCASE) ? ES_UPPERCASE : 0) |
            ((c.style & CBS_LOWERCASE) ? ES_LOWERCASE : 0) | ((c.style & WS_DISABLED) ? WS_DISABLED : 0);
        c.edit = CreateWindowExW(
            0, WC_EDIT, cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : u"", editStyle,
            1, 1, 10, 10, hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), instance, nullptr);
        if (!c.edit) return -1;
        // Saved before the swap: without it ComboEditProc would hand the edit field's messages to
        // DefWindowProcW.
        c.editProc = reinterpret_cast<WNDPROC>(GetWindowLongW(c.edit, GWL_WNDPROC));
        SetWindowLongW(c.edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboEditProc));
    } else {
        DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    }
    FitField(c);
    PlaceEdit(c);
    return 0;
}

// Undoes Create while the record still exists. Clearing dropped first keeps notices from the dying
// list from running RollUp. The edit field gets its own procedure back since, as a child, it is
// destroyed only after this message. The slot is cleared before the erase frees the Combo, so no
// later message finds a dead pointer.
void Destroy(HWND hwnd) {
    Combo* c = ComboOf(hwnd);
    if (!c) return;
    if (c->dropped && GetCapture() == c->list) ReleaseCapture();
    c->dropped = false;
    if (c->list && IsWindow(c->list)) DestroyWindow(c->list);
    if (c->edit && IsWindow(c->edit))
        SetWindowLongW(c->edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(c->editProc));
    SetWindowLongW(hwnd, 0, 0);
    Registry().byWindow.erase(hwnd);
}

// CS_DBLCLKS makes the second of two quick taps arrive as WM_LBUTTONDBLCLK, which Message treats
// like a first tap.
const SystemClass kComboBoxClass{{u"COMBOBOX", ComboBoxWindowProc, CS_DBLCLKS, 4}};

}  // namespace

LRESULT ComboBoxWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Exceptions stop here and become a last error, so that none passes through the window
    // system's call into this procedure.
    try {
        if (msg == WM_CREATE) return Create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lp));
        if (msg == WM_DESTROY) {
            Destroy(hwnd);
            return 0;
        }
        Combo* c = ComboOf(hwnd);
        // Messages that come before WM_CREATE or after WM_DESTROY have no record and get the
        // default handling.
        if (!c) return DefWindowProcW(hwnd, msg, wp, lp);
        return Message(*c, msg, wp, lp);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return 0;
}

}  // namespace lx::user
