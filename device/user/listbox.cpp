// The standard list box: a column of text items with one selected (or several: LBS_MULTIPLESEL toggles,
// LBS_EXTENDEDSEL takes runs), sorted or in insertion order, item data, prefix and exact search, pen taps and
// drags, the arrow keys, scrolling, items drawn by the parent (LBS_OWNERDRAWFIXED), and the platform's LB_*
// messages and LBN_* notices. The same procedure runs the drop list of combo boxes ("ComboLBox"), which reports to
// its combo box instead of its parent.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "kernel/text.h"
#include "lx/controls.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "user/control_states.h"
#include "user/system_classes.h"
#include "user/wm.h"

namespace lx::user {

LRESULT ListBoxWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

// Beyond this many items a list answers LB_ERRSPACE, as a handheld's list runs out of room.
constexpr size_t kMaxItems = 32767;

struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
    bool selected = false;  // in a list of several selected items
};

struct ListBox {
    HWND hwnd = nullptr;
    HWND combo = nullptr;  // the combo box whose drop list this is, else null
    DWORD style = 0;
    std::vector<Item> items;
    int sel = -1;   // the selected item
    int caret = 0;  // the item with the focus rectangle
    int top = 0;    // the first item shown
    int anchor = 0;  // where a run of selected items starts (LBS_EXTENDEDSEL)
    int itemHeight = 1;
    bool customHeight = false;
    int scale = 1;
    HFONT font = nullptr;
    bool focused = false;
    bool captured = false;   // a tap in progress that the list tracks
    bool scrolling = false;  // the pen works the scroll bar of an open drop list
    bool redraw = true;
    SCROLLINFO shownBar{};
    int asked = -1;        // the window height the program gave, which whole items are fitted into
    int fitted = -1;       // the height the list cut itself to
    bool fitting = false;  // the list is cutting its own height

    bool HasStrings() const {
        return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
    }
    int Count() const { return int(items.size()); }
    bool Multi() const { return !combo && (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)); }
    bool OwnerDrawn() const { return !combo && (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)); }
    bool IsSelected(int i) const { return Multi() ? items[size_t(i)].selected : i == sel; }
};

ListBox* ListOf(HWND hwnd) {
    return reinterpret_cast<ListBox*>(GetWindowLongW(hwnd, 0));
}

const char kListKey = 0;

ControlStates<ListBox>& Registry() {
    return StatesOf<ListBox>(&kListKey);
}

RECT Client(const ListBox& l) {
    RECT rc{};
    GetClientRect(l.hwnd, &rc);
    return rc;
}

int Visible(const ListBox& l) {
    RECT rc = Client(l);
    return std::max(1, int(rc.bottom - rc.top) / std::max(1, l.itemHeight));
}

// A list shows whole items only: unless LBS_NOINTEGRALHEIGHT, its height is cut to the last whole item (one
// at least). A combo box sizes its own list.
void FitHeight(ListBox& l) {
    if (l.fitting || l.combo || (l.style & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE)) || l.itemHeight <= 0)
        return;
    RECT w{};
    GetWindowRect(l.hwnd, &w);
    int windowHeight = int(w.bottom - w.top);
    if (l.asked < 0) l.asked = windowHeight;
    // Fitted from the height the program asked for, so that a new font can make the list taller again.
    RECT rc = Client(l);
    int frame = windowHeight - int(rc.bottom - rc.top);
    int room = l.asked - frame;
    if (room < l.itemHeight) return;
    int fitted = frame + room / l.itemHeight * l.itemHeight;
    l.fitted = fitted;
    if (fitted == windowHeight) return;
    l.fitting = true;
    SetWindowPos(l.hwnd, nullptr, 0, 0, w.right - w.left, fitted, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    l.fitting = false;
}

int MaxTop(const ListBox& l) {
    return std::max(0, l.Count() - Visible(l));
}

void Measure(ListBox& l) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    SelectObject(dc, l.font ? l.font : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    l.scale = std::max(1, GetDeviceCaps(dc, LOGPIXELSY) / 96);
    if (!l.customHeight) l.itemHeight = std::max<int>(1, tm.tmHeight + 2 * l.scale);
    DeleteDC(dc);
}

// The bar leaves the list while all items fit, unless the list keeps it greyed (LBS_DISABLENOSCROLL); the
// style the list was made with says whether it has one.
void UpdateScrollBar(ListBox& l) {
    if (!(l.style & WS_VSCROLL)) return;
    SCROLLINFO si{sizeof(SCROLLINFO),
                  UINT(SIF_RANGE | SIF_PAGE | SIF_POS | ((l.style & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0)),
                  0,
                  std::max(0, l.Count() - 1),
                  UINT(Visible(l)),
                  l.top,
                  0};
    if (si.nMax == l.shownBar.nMax && si.nPage == l.shownBar.nPage && si.nPos == l.shownBar.nPos &&
        l.shownBar.cbSize)
        return;
    l.shownBar = si;
    SetScrollInfo(l.hwnd, SB_VERT, &si, l.redraw ? TRUE : FALSE);
}

void Repaint(ListBox& l) {
    if (l.redraw) InvalidateRect(l.hwnd, nullptr, TRUE);
}

void SetTop(ListBox& l, int top) {
    top = std::clamp(top, 0, MaxTop(l));
    if (top == l.top) return;
    l.top = top;
    UpdateScrollBar(l);
    Repaint(l);
}

void EnsureVisible(ListBox& l, int index) {
    if (index < 0 || index >= l.Count()) return;
    if (index < l.top)
        SetTop(l, index);
    else if (index >= l.top + Visible(l))
        SetTop(l, index - Visible(l) + 1);
}

// Selects an item (or none with -1) and brings it into view; true when the selection changed.
bool Select(ListBox& l, int index) {
    if (index < -1 || index >= l.Count()) return false;
    bool changed = index != l.sel;
    l.sel = index;
    if (index >= 0) l.caret = index;
    EnsureVisible(l, index);
    if (changed) Repaint(l);
    return changed;
}

// Sets the selection of items first..last (either order) in a list of several; true when any changed.
bool SelectRange(ListBox& l, int first, int last, bool on) {
    if (l.Count() == 0) return false;
    if (first > last) std::swap(first, last);
    first = std::clamp(first, 0, l.Count() - 1);
    last = std::clamp(last, 0, l.Count() - 1);
    bool changed = false;
    for (int i = first; i <= last; ++i) {
        changed = changed || l.items[size_t(i)].selected != on;
        l.items[size_t(i)].selected = on;
    }
    if (changed) Repaint(l);
    return changed;
}

// A list of several selects only `index` (none with -1), as a plain tap in an extended list does.
bool SelectOnly(ListBox& l, int index) {
    bool changed = false;
    for (int i = 0; i < l.Count(); ++i) {
        bool on = i == index;
        changed = changed || l.items[size_t(i)].selected != on;
        l.items[size_t(i)].selected = on;
    }
    if (changed) Repaint(l);
    return changed;
}

// Moves the focus rectangle (the caret) to an item and brings it into view.
void MoveCaret(ListBox& l, int index) {
    if (index < 0 || index >= l.Count()) return;
    if (l.caret != index) Repaint(l);
    l.caret = index;
    EnsureVisible(l, index);
}

// The parent of an owner-drawn list hears of each item that goes, with its data.
void TellDeleted(ListBox& l, int i) {
    HWND owner = GetParent(l.hwnd);
    if (!l.OwnerDrawn() || !owner) return;
    DELETEITEMSTRUCT d{ODT_LISTBOX, UINT(GetDlgCtrlID(l.hwnd)), UINT(i), l.hwnd, l.items[size_t(i)].data};
    SendMessageW(owner, WM_DELETEITEM, WPARAM(d.CtlID), reinterpret_cast<LPARAM>(&d));
}

// An owner-drawn list asks its parent how tall its items are, once, as it is made.
void MeasureOwnerDrawn(ListBox& l) {
    HWND owner = GetParent(l.hwnd);
    if (!l.OwnerDrawn() || !owner) return;
    RECT client = Client(l);
    MEASUREITEMSTRUCT m{ODT_LISTBOX, UINT(GetDlgCtrlID(l.hwnd)), 0, UINT(client.right - client.left),
                        UINT(l.itemHeight), 0};
    SendMessageW(owner, WM_MEASUREITEM, WPARAM(m.CtlID), reinterpret_cast<LPARAM>(&m));
    if (m.itemHeight > 0 && m.itemHeight <= 255) {
        l.itemHeight = int(m.itemHeight);
        l.customHeight = true;
    }
}

int SelectedCount(const ListBox& l) {
    int n = 0;
    for (const Item& i : l.items) n += i.selected;
    return n;
}

void Notify(ListBox& l, int code) {
    // The drop list of a combo box tells its combo box everything; a plain list box only with LBS_NOTIFY.
    HWND to = l.combo ? l.combo : GetParent(l.hwnd);
    if (!to || (!l.combo && !(l.style & LBS_NOTIFY) && code != LBN_ERRSPACE)) return;
    SendMessageW(to, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(l.hwnd), WORD(code)),
                 reinterpret_cast<LPARAM>(l.hwnd));
}

// The item under a client point, or -1 below the last item.
int ItemAt(const ListBox& l, POINT p) {
    if (p.y < 0) return -1;
    int index = l.top + p.y / std::max(1, l.itemHeight);
    return index < l.Count() ? index : -1;
}

int InsertAt(ListBox& l, int index, Item item) {
    if (l.items.size() >= kMaxItems) {
        Notify(l, LBN_ERRSPACE);
        return LB_ERRSPACE;
    }
    l.items.insert(l.items.begin() + index, std::move(item));
    if (l.sel >= index) ++l.sel;
    if (l.caret >= index && l.Count() > 1) ++l.caret;
    UpdateScrollBar(l);
    Repaint(l);
    return index;
}

// Where a new item goes in a sorted list: after the items that do not sort after it.
int SortedPosition(const ListBox& l, std::u16string_view text) {
    std::u16string key = FoldCase(text);
    auto it = std::upper_bound(l.items.begin(), l.items.end(), key,
                               [](const std::u16string& k, const Item& i) { return k < FoldCase(i.text); });
    return int(it - l.items.begin());
}

Item ItemFrom(const ListBox& l, LPARAM lp) {
    Item item;
    if (l.HasStrings())
        item.text = lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string();
    else
        item.data = ULONG_PTR(lp);  // an owner-drawn list without strings keeps the value as the item's data
    return item;
}

// LB_FINDSTRING / LB_FINDSTRINGEXACT: the search starts after `start` (-1: at the first item), goes round the
// end, and compares ignoring case; a prefix match unless `exact`.
int Find(const ListBox& l, int start, LPCWSTR what, bool exact) {
    int n = l.Count();
    if (n == 0 || !what) return LB_ERR;
    if (start < -1 || start >= n) start = -1;
    std::u16string key = FoldCase(what);
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        if (!l.HasStrings()) {
            if (l.items[size_t(i)].data == ULONG_PTR(reinterpret_cast<uintptr_t>(what))) return i;
            continue;
        }
        std::u16string t = FoldCase(l.items[size_t(i)].text);
        if (exact ? t == key : t.starts_with(key)) return i;
    }
    return LB_ERR;
}

void Paint(ListBox& l) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(l.hwnd, &ps);
    if (!dc) return;
    HFONT oldFont = static_cast<HFONT>(SelectObject(dc, l.font ? l.font : GetStockObject(SYSTEM_FONT)));
    bool enabled = IsWindowEnabled(l.hwnd) != 0;
    HBRUSH brush = nullptr;
    HWND parent = l.combo ? GetParent(l.combo) : GetParent(l.hwnd);
    if (parent)
        brush = reinterpret_cast<HBRUSH>(SendMessageW(
            parent, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(l.hwnd)));
    if (!brush) {
        brush = GetSysColorBrush(COLOR_WINDOW);
        SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    }
    COLORREF text = GetTextColor(dc);
    RECT client = Client(l);
    FillRect(dc, &client, brush);
    SetBkMode(dc, TRANSPARENT);
    int margin = 2 * l.scale;
    HWND owner = GetParent(l.hwnd);
    for (int i = l.top; i < l.Count(); ++i) {
        int y = (i - l.top) * l.itemHeight;
        if (y >= client.bottom) break;
        RECT r{client.left, y, client.right, y + l.itemHeight};
        bool selected = l.IsSelected(i);
        if (l.OwnerDrawn()) {
            // The parent draws the item, focus rectangle included.
            DRAWITEMSTRUCT d{};
            d.CtlType = ODT_LISTBOX;
            d.CtlID = UINT(GetDlgCtrlID(l.hwnd));
            d.itemID = UINT(i);
            d.itemAction = ODA_DRAWENTIRE;
            d.itemState = (selected ? ODS_SELECTED : 0) | (i == l.caret && l.focused ? ODS_FOCUS : 0) |
                          (enabled ? 0 : ODS_DISABLED);
            d.hwndItem = l.hwnd;
            d.hDC = dc;
            d.rcItem = r;
            d.itemData = l.items[size_t(i)].data;
            if (owner) SendMessageW(owner, WM_DRAWITEM, WPARAM(d.CtlID), reinterpret_cast<LPARAM>(&d));
            if (!IsWindow(l.hwnd)) return;
            continue;
        }
        if (selected) {
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, text);
        }
        const std::u16string& s = l.items[size_t(i)].text;
        RECT tr{r.left + margin, r.top, r.right - margin, r.bottom};
        if (!s.empty())
            DrawTextW(dc, s.c_str(), int(s.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (i == l.caret && l.focused && !l.combo) DrawFocusRect(dc, &r);
    }
    SetTextColor(dc, text);
    SelectObject(dc, oldFont);
    EndPaint(l.hwnd, &ps);
}

// ---- pen and keys ----

void PenDown(ListBox& l, POINT p, bool withButton, WPARAM keys = 0) {
    RECT client = Client(l);
    if (l.combo) {
        // The drop list holds the pen while it is open: a tap on its scroll bar scrolls it, a tap anywhere
        // else outside it closes it unchosen.
        POINT screen = p;
        ClientToScreen(l.hwnd, &screen);
        RECT frame{};
        GetWindowRect(l.hwnd, &frame);
        if (!Contains(client, p) && Contains(frame, screen) &&
            (GetWindowLongW(l.hwnd, GWL_STYLE) & WS_VSCROLL)) {
            HWND self = l.hwnd;
            l.scrolling = true;
            DefWindowProcW(self, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(screen.x, screen.y));
            if (!IsWindow(self)) return;
            l.scrolling = false;
            // Dragging the thumb took the pen and gave it back; the open list holds it again.
            if (IsWindowVisible(self) && GetCapture() != self) SetCapture(self);
            return;
        }
        if (!Contains(client, p)) {
            SendMessageW(l.combo, WM_COMMAND, MAKEWPARAM(0, LBN_SELCANCEL), reinterpret_cast<LPARAM>(l.hwnd));
            return;
        }
        int index = ItemAt(l, p);
        if (index >= 0) Select(l, index);
        l.captured = true;
        return;
    }
    if (!l.focused) SetFocus(l.hwnd);
    if (!IsWindow(l.hwnd)) return;
    int index = ItemAt(l, p);
    if (index >= 0 && l.Multi()) {
        // Pen messages may carry no keys: the keyboard's state says as much.
        bool ctrl = (keys & MK_CONTROL) || GetKeyState(VK_CONTROL) < 0;
        bool shift = (keys & MK_SHIFT) || GetKeyState(VK_SHIFT) < 0;
        if ((l.style & LBS_MULTIPLESEL) || ctrl) {
            // A tap toggles the item; in an extended list only with Ctrl held.
            l.items[size_t(index)].selected = !l.items[size_t(index)].selected;
            l.anchor = index;
            Repaint(l);
        } else if (shift) {
            SelectOnly(l, -1);
            SelectRange(l, l.anchor, index, true);
        } else {
            SelectOnly(l, index);
            l.anchor = index;
        }
        MoveCaret(l, index);
    } else if (index >= 0) {
        Select(l, index);
    }
    if (withButton) {
        SetCapture(l.hwnd);
        l.captured = true;
    }
}

void PenMove(ListBox& l, POINT p) {
    if (!l.captured) return;
    RECT client = Client(l);
    if (l.combo && !Contains(client, p)) return;
    // Dragging past either end scrolls the list a line at a time.
    int index;
    if (p.y < 0)
        index = l.top - 1;
    else if (p.y >= client.bottom)
        index = l.top + Visible(l);
    else
        index = ItemAt(l, p);
    if (index < 0 && p.y >= 0) index = l.Count() - 1;
    index = std::clamp(index, 0, l.Count() - 1);
    if (!l.Count()) return;
    if (l.Multi()) {
        // A drag in an extended list takes the run from where it started; a toggling list only moves on.
        if (l.style & LBS_EXTENDEDSEL) {
            SelectOnly(l, -1);
            SelectRange(l, l.anchor, index, true);
        }
        MoveCaret(l, index);
        return;
    }
    Select(l, index);
}

void PenUp(ListBox& l, POINT p) {
    if (l.combo) {
        // The tap that opened the list ends outside it and leaves it open; one that ends on an item chooses
        // it.
        bool chosen = Contains(Client(l), p) && ItemAt(l, p) >= 0;
        l.captured = false;
        if (chosen) {
            Select(l, ItemAt(l, p));
            SendMessageW(l.combo, WM_COMMAND, MAKEWPARAM(0, LBN_SELCHANGE), reinterpret_cast<LPARAM>(l.hwnd));
        }
        return;
    }
    if (!l.captured) return;
    l.captured = false;
    if (GetCapture() == l.hwnd) ReleaseCapture();
    // The platform's list box reports the end of every tap on it as a selection change.
    if (l.Count()) Notify(l, LBN_SELCHANGE);
}

// The item an arrow or paging key moves to from the current one, or -2 for a key the list leaves alone.
int KeyTarget(const ListBox& l, WPARAM vk) {
    int n = l.Count();
    int from = l.Multi() ? l.caret : l.sel >= 0 ? l.sel : -1;
    int page = std::max(1, Visible(l) - 1);
    switch (vk) {
        case VK_UP:
        case VK_LEFT:
            return from < 0 ? 0 : std::max(0, from - 1);
        case VK_DOWN:
        case VK_RIGHT:
            return from < 0 ? 0 : std::min(n - 1, from + 1);
        case VK_PRIOR:
            return from < 0 ? 0 : std::max(0, from - page);
        case VK_NEXT:
            return from < 0 ? std::min(n - 1, page) : std::min(n - 1, from + page);
        case VK_HOME:
            return 0;
        case VK_END:
            return n - 1;
        default:
            return -2;
    }
}

void KeyDown(ListBox& l, WPARAM vk) {
    if (l.Count() == 0) return;
    if (l.Multi() && vk == VK_SPACE) {
        // Space toggles the item with the focus rectangle.
        Item& item = l.items[size_t(l.caret)];
        item.selected = !item.selected;
        l.anchor = l.caret;
        Repaint(l);
        Notify(l, LBN_SELCHANGE);
        return;
    }
    int target = KeyTarget(l, vk);
    if (target < 0) return;
    if (l.Multi()) {
        // A toggling list moves only its focus rectangle; an extended one selects where it moves, or the run
        // from the anchor with Shift held.
        MoveCaret(l, target);
        if (!(l.style & LBS_EXTENDEDSEL)) return;
        bool changed;
        if (GetKeyState(VK_SHIFT) < 0) {
            changed = SelectOnly(l, -1);
            changed = SelectRange(l, l.anchor, target, true) || changed;
        } else {
            changed = SelectOnly(l, target);
            l.anchor = target;
        }
        if (changed) Notify(l, LBN_SELCHANGE);
        return;
    }
    if (Select(l, target)) Notify(l, LBN_SELCHANGE);
}

// A typed character selects the next item that begins with it.
void Char(ListBox& l, WCHAR ch) {
    if (ch < u' ' || !l.HasStrings()) return;
    WCHAR key[2] = {ch, 0};
    int index = Find(l, l.sel, key, false);
    if (index >= 0 && Select(l, index)) Notify(l, LBN_SELCHANGE);
}

LRESULT VScroll(ListBox& l, WORD code, int pos) {
    int visible = Visible(l);
    switch (code) {
        case SB_LINEUP:
            SetTop(l, l.top - 1);
            break;
        case SB_LINEDOWN:
            SetTop(l, l.top + 1);
            break;
        case SB_PAGEUP:
            SetTop(l, l.top - std::max(1, visible - 1));
            break;
        case SB_PAGEDOWN:
            SetTop(l, l.top + std::max(1, visible - 1));
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            SetTop(l, pos);
            break;
        case SB_TOP:
            SetTop(l, 0);
            break;
        case SB_BOTTOM:
            SetTop(l, MaxTop(l));
            break;
        default:
            break;
    }
    return 0;
}

LRESULT Message(ListBox& l, UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = l.hwnd;
    int n = l.Count();
    auto valid = [&](WPARAM i) { return int(i) >= 0 && int(i) < n; };
    switch (msg) {
        case WM_PAINT:
            Paint(l);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT fills the whole list
        case WM_SIZE:
            if (!l.fitting) {
                // A height other than the list's own cut is the program's.
                RECT w{};
                GetWindowRect(hwnd, &w);
                if (int(w.bottom - w.top) != l.fitted) l.asked = int(w.bottom - w.top);
            }
            FitHeight(l);
            SetTop(l, l.top);
            UpdateScrollBar(l);
            Repaint(l);
            return 0;
        case WM_STYLECHANGED:
            l.style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
            Repaint(l);
            return 0;
        case WM_ENABLE:
            Repaint(l);
            return 0;
        case WM_SETREDRAW:
            l.redraw = wp != 0;
            if (l.redraw) {
                l.shownBar = SCROLLINFO{};
                UpdateScrollBar(l);
                Repaint(l);
            }
            return 0;
        case WM_SETFONT:
            l.font = reinterpret_cast<HFONT>(wp);
            Measure(l);
            FitHeight(l);
            SetTop(l, l.top);
            UpdateScrollBar(l);
            if (LOWORD(lp)) Repaint(l);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(l.font);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            l.focused = true;
            Repaint(l);
            Notify(l, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            l.focused = false;
            Repaint(l);
            Notify(l, LBN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
            PenDown(l, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, (wp & MK_LBUTTON) != 0, wp);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (l.combo) {
                PenDown(l, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, true);
                return 0;
            }
            Notify(l, LBN_DBLCLK);
            return 0;
        case WM_MOUSEMOVE:
            if (wp & MK_LBUTTON) PenMove(l, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return 0;
        case WM_LBUTTONUP:
            PenUp(l, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return 0;
        case WM_CAPTURECHANGED:
            l.captured = false;
            // An open drop list that loses the pen to another window closes.
            if (l.combo && !l.scrolling && IsWindowVisible(hwnd) && reinterpret_cast<HWND>(lp) != hwnd)
                SendMessageW(l.combo, WM_COMMAND, MAKEWPARAM(0, LBN_SELCANCEL),
                             reinterpret_cast<LPARAM>(hwnd));
            return 0;
        case WM_KEYDOWN:
            KeyDown(l, wp);
            return 0;
        case WM_CHAR:
            Char(l, WCHAR(wp));
            return 0;
        case WM_VSCROLL:
            return VScroll(l, LOWORD(wp), short(HIWORD(wp)));

        case LB_ADDSTRING: {
            Item item = ItemFrom(l, lp);
            int at = (l.style & LBS_SORT) && l.HasStrings() ? SortedPosition(l, item.text) : n;
            return InsertAt(l, at, std::move(item));
        }
        case LB_INSERTSTRING: {
            int at = int(wp);
            if (at == -1) at = n;
            if (at < 0 || at > n) return LB_ERR;
            return InsertAt(l, at, ItemFrom(l, lp));
        }
        case LB_DELETESTRING: {
            if (!valid(wp)) return LB_ERR;
            int i = int(wp);
            TellDeleted(l, i);
            if (!IsWindow(hwnd) || i >= l.Count()) return LB_ERR;
            l.items.erase(l.items.begin() + i);
            if (l.sel == i)
                l.sel = -1;
            else if (l.sel > i)
                --l.sel;
            if (l.caret > i || l.caret >= l.Count()) l.caret = std::max(0, l.caret - 1);
            l.top = std::clamp(l.top, 0, MaxTop(l));
            UpdateScrollBar(l);
            Repaint(l);
            return l.Count();
        }
        case LB_RESETCONTENT:
            for (int i = 0; i < n && IsWindow(hwnd) && i < l.Count(); ++i) TellDeleted(l, i);
            if (!IsWindow(hwnd)) return 0;
            l.items.clear();
            l.sel = -1;
            l.caret = 0;
            l.top = 0;
            UpdateScrollBar(l);
            Repaint(l);
            return 0;
        case LB_INITSTORAGE:
            l.items.reserve(std::min<size_t>(kMaxItems, l.items.size() + size_t(wp)));
            return LRESULT(l.items.capacity());
        case LB_GETCOUNT:
            return n;
        case LB_SETCURSEL:
            if (l.Multi()) return LB_ERR;  // a list of several is set with LB_SETSEL
            if (int(wp) == -1) {
                Select(l, -1);
                return LB_ERR;  // as on the platform: clearing the selection answers LB_ERR
            }
            if (!valid(wp)) return LB_ERR;
            Select(l, int(wp));
            return l.sel;
        case LB_GETCURSEL:
            if (l.Multi()) return n ? l.caret : LB_ERR;  // the item with the focus rectangle
            return l.sel >= 0 ? l.sel : LB_ERR;
        case LB_GETSEL:
            if (!valid(wp)) return LB_ERR;
            return l.IsSelected(int(wp)) ? 1 : 0;
        // A single-selection list has none of the messages of several selected items.
        case LB_SETSEL:
            if (!l.Multi()) return LB_ERR;
            if (int(lp) == -1) {
                SelectRange(l, 0, n - 1, wp != 0);
                return LB_OKAY;
            }
            if (!valid(WPARAM(lp))) return LB_ERR;
            SelectRange(l, int(lp), int(lp), wp != 0);
            return LB_OKAY;
        case LB_GETSELCOUNT:
            return l.Multi() ? SelectedCount(l) : LB_ERR;
        case LB_GETSELITEMS: {
            if (!l.Multi() || !lp) return LB_ERR;
            auto* out = reinterpret_cast<int*>(lp);
            int written = 0;
            for (int i = 0; i < n && written < int(wp); ++i)
                if (l.items[size_t(i)].selected) out[written++] = i;
            return written;
        }
        case LB_SELITEMRANGE:
            if (!l.Multi() || n == 0) return LB_ERR;
            SelectRange(l, LOWORD(lp), HIWORD(lp), wp != 0);
            return LB_OKAY;
        case LB_SELITEMRANGEEX:
            // First after last deselects the run between them.
            if (!l.Multi() || n == 0) return LB_ERR;
            SelectRange(l, int(wp), int(lp), int(wp) <= int(lp));
            return LB_OKAY;
        case LB_GETCARETINDEX:
            return l.caret;
        case LB_SETCARETINDEX:
            if (!valid(wp)) return LB_ERR;
            l.caret = int(wp);
            EnsureVisible(l, l.caret);
            Repaint(l);
            return LB_OKAY;
        case LB_GETTEXTLEN:
            if (!valid(wp)) return LB_ERR;
            return LRESULT(l.HasStrings() ? l.items[wp].text.size() : sizeof(ULONG_PTR));
        case LB_GETTEXT: {
            if (!valid(wp) || !lp) return LB_ERR;
            const Item& item = l.items[wp];
            if (!l.HasStrings()) {
                std::memcpy(reinterpret_cast<void*>(lp), &item.data, sizeof item.data);
                return sizeof item.data;
            }
            // The caller's buffer holds LB_GETTEXTLEN + 1 characters, as the platform's contract says.
            auto* out = reinterpret_cast<WCHAR*>(lp);
            std::memcpy(out, item.text.data(), item.text.size() * sizeof(WCHAR));
            out[item.text.size()] = 0;
            return LRESULT(item.text.size());
        }
        case LB_GETITEMDATA:
            if (!valid(wp)) return LB_ERR;
            return LRESULT(l.items[wp].data);
        case LB_SETITEMDATA:
            if (!valid(wp)) return LB_ERR;
            l.items[wp].data = ULONG_PTR(lp);
            return LB_OKAY;
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            return Find(l, int(wp), reinterpret_cast<LPCWSTR>(lp), msg == LB_FINDSTRINGEXACT);
        case LB_SELECTSTRING: {
            int index = Find(l, int(wp), reinterpret_cast<LPCWSTR>(lp), false);
            if (index >= 0) Select(l, index);
            return index;
        }
        case LB_GETTOPINDEX:
            return l.top;
        case LB_SETTOPINDEX:
            if (!valid(wp) && !(wp == 0 && n == 0)) return LB_ERR;
            SetTop(l, int(wp));
            return LB_OKAY;
        case LB_GETITEMHEIGHT:
            return l.itemHeight;
        case LB_SETITEMHEIGHT:
            if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return LB_ERR;
            l.itemHeight = LOWORD(lp);
            l.customHeight = true;
            SetTop(l, l.top);
            UpdateScrollBar(l);
            Repaint(l);
            return LB_OKAY;
        case LB_GETITEMRECT: {
            if (!lp || !(valid(wp) || (wp == 0 && n == 0))) return LB_ERR;
            RECT client = Client(l);
            int y = (int(wp) - l.top) * l.itemHeight;
            *reinterpret_cast<RECT*>(lp) = RECT{client.left, y, client.right, y + l.itemHeight};
            return 1;
        }
        case LB_ITEMFROMPOINT: {
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            RECT client = Client(l);
            if (n == 0) return MAKELRESULT(0, 1);
            int index = ItemAt(l, p);
            bool outside = !Contains(client, p) || index < 0;
            if (index < 0) index = p.y < 0 ? l.top : n - 1;
            return MAKELRESULT(WORD(index), outside ? 1 : 0);
        }
        case LB_GETANCHORINDEX:
            return l.anchor;
        case LB_SETANCHORINDEX:
            if (!valid(wp)) return LB_ERR;
            l.anchor = int(wp);
            return 0;
        case LB_GETHORIZONTALEXTENT:
            return 0;
        case LB_SETHORIZONTALEXTENT:
        case LB_SETCOLUMNWIDTH:
        case LB_SETTABSTOPS:
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT Create(HWND hwnd, const CREATESTRUCTW* cs) {
    auto owned = std::make_unique<ListBox>();
    ListBox& l = *owned;
    l.hwnd = hwnd;
    l.style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
    WCHAR cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    if (cs && FoldCase(cls) == FoldCase(u"ComboLBox")) l.combo = static_cast<HWND>(cs->lpCreateParams);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    Registry().byWindow[hwnd] = {pid, std::move(owned)};
    SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(&l));
    Measure(l);
    MeasureOwnerDrawn(l);
    FitHeight(l);
    UpdateScrollBar(l);
    return 0;
}

void Destroy(HWND hwnd) {
    ListBox* l = ListOf(hwnd);
    if (!l) return;
    for (int i = 0; i < l->Count(); ++i) TellDeleted(*l, i);
    SetWindowLongW(hwnd, 0, 0);
    Registry().byWindow.erase(hwnd);
}

const SystemClass kListBoxClass{{u"LISTBOX", ListBoxWindowProc, CS_DBLCLKS, 4}};
const SystemClass kComboListClass{{u"ComboLBox", ListBoxWindowProc, CS_DBLCLKS, 4}};

}  // namespace

LRESULT ListBoxWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        if (msg == WM_CREATE) return Create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lp));
        if (msg == WM_DESTROY) {
            Destroy(hwnd);
            return 0;
        }
        ListBox* l = ListOf(hwnd);
        if (!l) return DefWindowProcW(hwnd, msg, wp, lp);
        return Message(*l, msg, wp, lp);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return 0;
}

}  // namespace lx::user
