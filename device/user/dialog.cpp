// The dialog manager: dialogs made from templates (resources or memory), modal and modeless, the "Dialog"
// class and its default procedure, keyboard navigation (tab order, groups, the default button) and the Dlg*
// calls.
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "lx/controls.h"
#include "lx/dialogs.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/resources.h"
#include "user/dialog.h"
#include "user/dialog_template.h"
#include "user/system_classes.h"
#include "user/wm.h"

namespace lx::user {

namespace {

// A template in memory has no size of its own; it is read no further than this.
constexpr size_t kMemoryTemplateLimit = 256 * 1024;

// Everything the dialog manager remembers about one dialog window. Create fills it in once the
// window exists, and the WM_DESTROY default handling or the end of the owning process removes it.
struct DialogInfo {
    HWND hwnd = nullptr;
    // The process that created the dialog; the cleanup in Registry picks its records by this.
    uint32_t pid = 0;
    // Used by ProcOf when the window class has no room for the DWL_DLGPROC slot.
    DLGPROC proc = nullptr;
    HFONT font = nullptr;  // the template's font, owned by the dialog; null for the system font
    // Pixel size of the dialog's base units. MapDialogRect scales by them, and baseY is also the
    // line step of ScrollDialog. They start at 1, so that scaling by them cannot collapse
    // everything to zero.
    int baseX = 1, baseY = 1;
    WORD defId = 0;  // 0: none set (Enter then means IDOK)
    bool modal = false;
    // Set by EndDialog and polled by RunModal, which leaves its loop when it sees it. Create also
    // reads it, so that a dialog ended during WM_INITDIALOG is not shown.
    bool ended = false;
    int result = 0;
    // The nearest window up the parent chain that is not a child window, which is what a modal
    // dialog has to disable; it may differ from the parent passed in.
    HWND owner = nullptr;
    bool ownerDisabled = false;  // the modal loop disabled the owner and enables it again
    // The control that had the focus when the dialog was deactivated, or the last one focused
    // through FocusControl. It may be gone, hidden or disabled by the time it is wanted, so
    // RestoreFocus checks it first.
    HWND savedFocus = nullptr;
    std::vector<HWND> order;  // controls in template order: the tab order
    bool wantScroll = false;  // the shell asked for a scroll bar when the content is taller
    bool fitting = false;     // FitScrollBar is at work (its own changes resize the client area)
};

// The dialogs of one device. The map owns the records, so erasing an entry invalidates each
// DialogInfo pointer taken from it.
struct DialogRegistry {
    std::map<HWND, std::unique_ptr<DialogInfo>> byWindow;
};
// Its address is the key of the registry's slot in the kernel; the value is not used.
const char kDialogKey = 0;

// Clears the handle after deleting the font, so a second call on the same record does nothing. The
// record itself stays and is for the caller to erase.
void FreeInfo(DialogInfo& d) {
    if (d.font) DeleteObject(d.font);
    d.font = nullptr;
}

// Makes the registry on first use and keeps it in the device's kernel slot, so each device has its
// own. The process-end handler is registered in the same step and therefore once per registry, not
// once per dialog.
DialogRegistry& Registry() {
    Device& dev = lx::Dev();
    auto& slot = dev.Kern().PartState(&kDialogKey);
    if (!slot) {
        auto state = std::make_shared<DialogRegistry>();
        DialogRegistry* raw = state.get();
        slot = state;
        // A process that ends without destroying its dialogs leaves no records (nor fonts) behind.
        dev.Kern().OnProcessEnd([raw](uint32_t pid) {
            // The iterator moves on either through the result of erase or through the increment,
            // because an erased iterator can no longer be advanced.
            for (auto it = raw->byWindow.begin(); it != raw->byWindow.end();) {
                if (it->second->pid == pid) {
                    FreeInfo(*it->second);
                    it = raw->byWindow.erase(it);
                } else {
                    ++it;
                }
            }
        });
    }
    return *static_cast<DialogRegistry*>(slot.get());
}

// Returns null for a window with no dialog record. The pointer lasts until the dialog is
// destroyed, and any sent message may lead to that, so callers look the record up again after
// running foreign code.
DialogInfo* InfoOf(HWND hwnd) {
    auto& map = Registry().byWindow;
    auto it = map.find(hwnd);
    return it == map.end() ? nullptr : it->second.get();
}

// Scales a by b/c through a 64-bit product, so the multiplication cannot overflow, and clamps the
// quotient to the int range. Half of the divisor is added before the division: 5 * 3 / 4 gives (15
// + 2) / 4 = 4, where plain division would give 3. A zero divisor yields -1.
int MulDivRound(int a, int b, int c) {
    if (c == 0) return -1;
    long long p = (long long)a * b;
    long long half = (c > 0 ? c : -c) / 2;
    long long r = (p >= 0) == (c > 0) ? (p + (p >= 0 ? half : -half)) / c : (p - (p >= 0 ? half : -half)) / c;
    return int(std::clamp<long long>(r, INT_MIN, INT_MAX));
}

// The dialog base units of a font: the average width of the Latin letters and the font's height.
void BaseUnits(HFONT font, int& x, int& y) {
    HDC dc = CreateCompatibleDC(nullptr);
    // A null font stands for the system font, as it does in DialogInfo.
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, kLetters, 52, &size);
    // The 52 letters are measured as one string. Dividing by 26 gives twice the average width, and
    // adding 1 before halving rounds it: a width of 390 gives 15, then 16 / 2 = 8 for an average
    // of 7.5. The minimum of 1 keeps the unit usable when nothing could be measured.
    x = std::max<int>(1, (size.cx / 26 + 1) / 2);
    y = std::max<int>(1, tm.tmHeight);
    // The font must be out of the DC before the DC goes, since the caller still owns the font and
    // deletes it later.
    SelectObject(dc, old);
    DeleteDC(dc);
}

// The window's own slot wins over the record. While the window is being created the slot is still
// zero and there is no record either, so those early messages get the default handling alone.
DLGPROC ProcOf(HWND hwnd, DialogInfo* d) {
    // Programs may swap the procedure through DWL_DLGPROC, when the class has room for it.
    if (GetClassLongW(hwnd, GCL_CBWNDEXTRA) >= 8)
        return reinterpret_cast<DLGPROC>(GetWindowLongW(hwnd, DWL_DLGPROC));
    return d ? d->proc : nullptr;
}

// Asks the control itself how it treats keys and what kind it is. This runs the control's window
// procedure. The message is passed when a concrete key is being decided and is null for a general
// question.
UINT DlgCode(HWND ctl, const MSG* msg = nullptr) {
    return UINT(SendMessageW(ctl, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg)));
}

// True for a push button in either state, the default look or the plain one; radio buttons and
// check boxes answer with other codes.
bool IsPushButton(HWND ctl) {
    return DlgCode(ctl) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
}

DWORD StyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}
DWORD ExStyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_EXSTYLE));
}

// The direct children of a dialog in tab order: the template's order, then controls added later.
std::vector<HWND> ChildrenOf(HWND dlg) {
    std::vector<HWND> out;
    std::set<HWND> seen;
    // The recorded order can hold controls that were destroyed or moved to another parent since,
    // so each entry is checked before use. The set keeps a control from appearing twice.
    if (DialogInfo* d = InfoOf(dlg))
        for (HWND h : d->order)
            if (IsWindow(h) && GetParent(h) == dlg && seen.insert(h).second) out.push_back(h);
    // Whatever the template did not create follows in z-order.
    for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        if (seen.insert(h).second) out.push_back(h);
    return out;
}

// Every control the dialog's keyboard reaches, with the controls of nested control parents (property
// pages) in their place.
void Flatten(HWND dlg, std::vector<HWND>& out, int depth = 0) {
    for (HWND h : ChildrenOf(dlg)) {
        DWORD style = StyleOf(h);
        // A control parent is replaced by its children and is no stop itself. When it is hidden or
        // disabled its whole subtree drops out, since nothing in it can take the focus. The depth
        // limit ends the descent; a control parent below it is listed like an ordinary control.
        if ((ExStyleOf(h) & WS_EX_CONTROLPARENT) && depth < 8) {
            if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) Flatten(h, out, depth + 1);
            continue;
        }
        out.push_back(h);
    }
}

// A control the keyboard can reach: shown and enabled itself (the dialog may still be hidden).
bool Usable(HWND h) {
    // The window's own style bits are read instead of IsWindowVisible, which also asks the
    // ancestors and would rule out every control while Create still keeps the dialog hidden.
    DWORD style = StyleOf(h);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Declared ahead because CheckedInGroup and NextGroup reach each other through NextTab.
HWND NextGroup(HWND dlg, HWND ctl, bool previous);

// Tabbing into a group of radio buttons lands on its checked one.
HWND CheckedInGroup(HWND dlg, HWND radio) {
    // Anything that is not a radio button, and a radio button already checked, is returned as it
    // is, without walking the group.
    if (!(DlgCode(radio) & DLGC_RADIOBUTTON) || SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED)
        return radio;
    HWND h = NextGroup(dlg, radio, false);
    // The walk ends when it comes back to the starting button. The step limit covers a ring that
    // never returns there, for example because the start is not usable and NextGroup passes over
    // it.
    for (int guard = 0; h && h != radio && guard < 1000; ++guard) {
        if ((DlgCode(h) & DLGC_RADIOBUTTON) && SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) return h;
        h = NextGroup(dlg, h, false);
    }
    // No button of the group is checked, so Tab stays on the one it found.
    return radio;
}

// Finds the next tab stop in the flattened list, wrapping at the ends. With no other stop it gives
// back the control it was asked about, which is null when the caller passed null and nothing can
// be reached.
HWND NextTab(HWND dlg, HWND ctl, bool previous) {
    std::vector<HWND> all;
    Flatten(dlg, all);
    if (all.empty()) return nullptr;
    int n = int(all.size());
    // Stays -1 when the control is null or not in the list; the search then begins at the first
    // control, or at the last one when going backwards.
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (all[size_t(i)] == ctl) start = i;
    // The index where a control's group begins. Two controls belong to the same group exactly when
    // this index is equal for both.
    auto GroupStart = [&](int i) {
        while (i > 0 && !(StyleOf(all[size_t(i)]) & WS_GROUP)) --i;
        return i;
    };
    bool fromRadio = start >= 0 && (DlgCode(ctl) & DLGC_RADIOBUTTON);
    // Counting to n includes the starting control as the last candidate. The remainder is shifted
    // by n because it can be negative: with 5 controls, one step back from index 0 gives -1, then
    // 4.
    for (int step = 1; step <= n; ++step) {
        int i;
        if (start < 0)
            i = previous ? n - step : step - 1;
        else
            i = ((start + (previous ? -step : step)) % n + n) % n;
        HWND h = all[size_t(i)];
        // A group of radio buttons is one stop, whichever of them carry WS_TABSTOP.
        if (fromRadio && GroupStart(i) == GroupStart(start)) continue;
        // The stop that is found may be an unchecked radio button, in which case the checked one
        // of its group takes its place.
        if ((StyleOf(h) & WS_TABSTOP) && Usable(h)) return CheckedInGroup(dlg, h);
    }
    return ctl;
}

// Moves within one group, for the arrow keys. It wraps from the last member to the first and skips
// hidden or disabled ones, without looking at WS_TABSTOP.
HWND NextGroup(HWND dlg, HWND ctl, bool previous) {
    std::vector<HWND> all;
    Flatten(dlg, all);
    int n = int(all.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (all[size_t(i)] == ctl) at = i;
    // A control outside the list, such as the dialog itself or null, has no group; the first tab
    // stop is the answer then.
    if (at < 0) return n ? NextTab(dlg, nullptr, false) : nullptr;
    // A group runs from a control with WS_GROUP to the control before the next one.
    int first = at;
    while (first > 0 && !(StyleOf(all[size_t(first)]) & WS_GROUP)) --first;
    // The search for the end starts one past the control, as the control may itself carry the
    // WS_GROUP that opens its group. The index is exclusive.
    int last = at + 1;
    while (last < n && !(StyleOf(all[size_t(last)]) & WS_GROUP)) ++last;
    int size = last - first;
    for (int step = 1; step < size; ++step) {
        // The position is counted from the start of the group. For a group at indexes 2 to 4, a
        // step forward from 4 gives (2 + 1) % 3 = 0, so index 2; a step back from 2 gives -1, then
        // 2, so index 4.
        int i = first + ((at - first + (previous ? -step : step)) % size + size) % size;
        if (Usable(all[size_t(i)])) return all[size_t(i)];
    }
    return ctl;
}

// The push button that shows as the default one: the focused push button, else the dialog's default id.
void ShowDefault(HWND dlg, HWND focus) {
    // With no id set the button IDOK is the default, the same rule that Enter follows in
    // IsDialogMessageW.
    DialogInfo* d = InfoOf(dlg);
    WORD defId = d && d->defId ? d->defId : WORD(IDOK);
    HWND want = focus && IsPushButton(focus) ? focus : GetDlgItem(dlg, defId);
    std::vector<HWND> all;
    Flatten(dlg, all);
    for (HWND h : all) {
        // A button is told to change its style only when its present look disagrees, so moving the
        // focus between other controls repaints no buttons. If the wanted button does not exist,
        // any button still showing the default look loses it.
        UINT code = DlgCode(h);
        if (h == want && (code & DLGC_UNDEFPUSHBUTTON))
            SendMessageW(h, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        else if (h != want && (code & DLGC_DEFPUSHBUTTON))
            SendMessageW(h, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
}

// The way the keyboard and WM_NEXTDLGCTL move the focus: it also selects the text of an edit
// control, remembers the control and updates the default button. A null control leaves everything
// as it was.
void FocusControl(HWND dlg, HWND ctl) {
    if (!ctl) return;
    SetFocus(ctl);
    if (DlgCode(ctl) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
    // The record is fetched after SetFocus and not before, because the focus messages run program
    // code that can destroy the dialog.
    if (DialogInfo* d = InfoOf(dlg)) d->savedFocus = ctl;
    ShowDefault(dlg, ctl);
}

void RestoreFocus(HWND dlg, DialogInfo* d) {
    HWND want = d ? d->savedFocus : nullptr;
    // A remembered control that is gone, moved out of the dialog, hidden or disabled is passed
    // over in favour of the first tab stop. When there is none, the dialog itself takes the focus,
    // so that keys still arrive at it.
    if (!want || !IsWindow(want) || !IsChild(dlg, want) || !Usable(want)) want = NextTab(dlg, nullptr, false);
    if (want)
        SetFocus(want);
    else
        SetFocus(dlg);
}

// Scrolls the children of a dialog that the shell gave a scroll bar (its content is taller than it is).
void ScrollDialog(HWND dlg, WORD code, int thumb) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    // A window without scroll data has nothing to scroll.
    if (!GetScrollInfo(dlg, SB_VERT, &si)) return;
    int line = 16;
    // One line is the height of the dialog font, or 16 pixels for a window with no dialog record.
    if (DialogInfo* d = InfoOf(dlg)) line = std::max(1, d->baseY);
    int page = std::max(1, int(si.nPage));
    int pos = si.nPos;
    switch (code) {
        case SB_LINEUP:
            pos -= line;
            break;
        case SB_LINEDOWN:
            pos += line;
            break;
        case SB_PAGEUP:
            pos -= page;
            break;
        case SB_PAGEDOWN:
            pos += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            pos = thumb;
            break;
        case SB_TOP:
            pos = si.nMin;
            break;
        case SB_BOTTOM:
            pos = si.nMax;
            break;
        default:
            // Other codes, such as the end of a scroll, change no position.
            return;
    }
    // The last valid position shows the final page, not the final pixel. With a range of 0 to 299
    // and a page of 200 it is 299 - 200 + 1 = 100. The inner maximum keeps the upper bound from
    // falling below the lower one when the page is larger than the range.
    pos = std::clamp(pos, si.nMin, std::max(si.nMin, si.nMax - page + 1));
    // Controls move against the scroll position: going from 0 to 40 gives -40 and shifts them up.
    int dy = si.nPos - pos;
    if (dy == 0) return;
    SCROLLINFO set{sizeof set, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(dlg, SB_VERT, &set, TRUE);
    // The z-order is left alone while the controls move, so following GW_HWNDNEXT still visits
    // every sibling.
    for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(h, &r);
        POINT p{r.left, r.top};
        ScreenToClient(dlg, &p);
        SetWindowPos(h, nullptr, p.x, p.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(dlg, nullptr, TRUE);
}

// Shows the scroll bar when the controls reach below the client area, hides it (scrolled back) when not.
void FitScrollBar(HWND dlg, DialogInfo* d) {
    // The guard stops the recursion: changing the frame below sends WM_SIZE, whose default
    // handling calls this again.
    if (!d || !d->wantScroll || d->fitting) return;
    d->fitting = true;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    int pos = GetScrollInfo(dlg, SB_VERT, &si) ? si.nPos : 0;
    int bottom = 0;
    for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(h, &r);
        POINT p{r.right, r.bottom};
        ScreenToClient(dlg, &p);
        // The controls' present places already include the scrolling, so the position is added
        // back to get the height of the content. A control ending at 180 while scrolled by 100
        // reaches down to 280.
        bottom = std::max<int>(bottom, p.y + pos);
    }
    DWORD style = StyleOf(dlg);
    RECT c;
    GetClientRect(dlg, &c);
    bool need = bottom > c.bottom;
    if (need != bool(style & WS_VSCROLL)) {
        // Scrolls back while the bar still exists; afterwards the controls would stay shifted with
        // no means to return them.
        if (!need) ScrollDialog(dlg, SB_TOP, 0);
        SetWindowLongW(dlg, GWL_STYLE, LONG_PTR(need ? (style | WS_VSCROLL) : (style & ~DWORD(WS_VSCROLL))));
        // A style change alone does not alter the frame. SWP_FRAMECHANGED has the frame computed
        // again, and the client area is then measured anew for the page size.
        SetWindowPos(dlg, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        GetClientRect(dlg, &c);
    }
    if (need) {
        SCROLLINFO set{};
        set.cbSize = sizeof set;
        set.fMask = SIF_RANGE | SIF_PAGE;
        set.nMin = 0;
        // The range includes its last value, hence the 1 less: content 300 high gives 0 to 299,
        // and with a page of 200 the position can reach 100.
        set.nMax = bottom - 1;
        set.nPage = UINT(std::max<LONG>(1, c.bottom));
        SetScrollInfo(dlg, SB_VERT, &set, TRUE);
    }
    d->fitting = false;
}

// For these messages the dialog procedure's return value is the answer itself, for example a brush
// or the result of a comparison. For all others it only says whether the message was handled, and
// the answer lies in DWL_MSGRESULT.
bool ReturnsDirectly(UINT msg) {
    switch (msg) {
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case 0x0039:  // WM_COMPAREITEM
        case 0x002E:  // WM_VKEYTOITEM
        case 0x002F:  // WM_CHARTOITEM
            return true;
        default:
            return false;
    }
}

// The handling a dialog gets when its procedure declines a message. The record may be null, for a
// window that is still being created or was not made by Create, so each case allows for that.
LRESULT DefaultDialog(HWND hwnd, DialogInfo* d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wp);
            // The dialog asks itself for the background brush, which gives the dialog procedure a
            // chance to choose the colour. With no brush returned the system's colour is used.
            auto brush = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, wp, LPARAM(hwnd)));
            if (!brush) brush = GetSysColorBrush(COLOR_STATIC);
            RECT c;
            GetClientRect(hwnd, &c);
            FillRect(dc, &c, brush);
            return 1;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return 0;  // the control (or the dialog) takes the system's colours
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE) {
                RestoreFocus(hwnd, d);
            } else if (d) {
                // The focus is noted on deactivation, so that RestoreFocus can return to the same
                // control when the dialog becomes active again.
                HWND f = GetFocus();
                if (f && IsChild(hwnd, f)) d->savedFocus = f;
            }
            return 0;
        case WM_SETFOCUS:
            RestoreFocus(hwnd, d);
            return 0;
        case WM_CLOSE: {
            // Closing is turned into a press of Cancel and destroys nothing itself; the dialog
            // procedure decides. A disabled Cancel button blocks it, while a dialog without such a
            // button still gets the command.
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel));
            return 0;
        }
        case WM_NEXTDLGCTL: {
            // The low word of lp tells how to read wp: nonzero means wp is the control to focus,
            // zero means wp is the direction, with nonzero for the previous stop.
            HWND target = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : NextTab(hwnd, GetFocus(), wp != 0);
            FocusControl(hwnd, target);
            return 0;
        }
        case DM_GETDEFID:
            // The high word marks that an id is present. A plain 0 tells the caller that none was
            // set, and IsDialogMessageW then falls back to IDOK.
            return d && d->defId ? MAKELRESULT(d->defId, DC_HASDEFID) : 0;
        case DM_SETDEFID:
            if (d) d->defId = WORD(wp);
            ShowDefault(hwnd, GetFocus());
            return TRUE;
        case WM_GETDLGCODE:
            return 0;
        case WM_SIZE:
            FitScrollBar(hwnd, d);
            return DefWindowProcW(hwnd, msg, wp, lp);
        case WM_VSCROLL:
            // A nonzero lp is the handle of a scroll bar control, whose messages do not concern
            // the dialog's own bar. The thumb position is a signed 16-bit value.
            if (!lp) ScrollDialog(hwnd, LOWORD(wp), short(HIWORD(wp)));
            return 0;
        case WM_DESTROY:
            if (d) {
                FreeInfo(*d);
                // After this the record is gone and the local pointer must not be used again.
                Registry().byWindow.erase(hwnd);
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// The window procedure of the "Dialog" class. The dialog procedure sees each message first, and
// what it does not handle goes on to DefaultDialog.
LRESULT DialogProcedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    DialogInfo* d = InfoOf(hwnd);
    if (DLGPROC proc = ProcOf(hwnd, d)) {
        // Cleared before every call, so that a procedure that handles a message without setting a
        // result returns 0 and not the result of an earlier message. Classes with less extra room
        // have no such slot.
        if (GetClassLongW(hwnd, GCL_CBWNDEXTRA) >= 4) SetWindowLongW(hwnd, DWL_MSGRESULT, 0);
        BOOL handled = proc(hwnd, msg, wp, lp);
        if (ReturnsDirectly(msg)) {
            // WM_INITDIALOG hands back even FALSE, because Create reads it as "the focus has been
            // set". For the other direct messages a zero means no answer, and the default handling
            // follows.
            if (handled || msg == WM_INITDIALOG) return handled;
        } else if (handled) {
            // The record and its font have to go even when the program claims WM_DESTROY for
            // itself.
            if (msg == WM_DESTROY && InfoOf(hwnd)) DefaultDialog(hwnd, InfoOf(hwnd), msg, wp, lp);
            return GetClassLongW(hwnd, GCL_CBWNDEXTRA) >= 4 && IsWindow(hwnd)
                       ? GetWindowLongW(hwnd, DWL_MSGRESULT)
                       : TRUE;
        }
        // The procedure may have destroyed the dialog, or the record may have been removed, so the
        // pointer taken before the call is not relied on.
        if (!IsWindow(hwnd)) return 0;
        d = InfoOf(hwnd);
    }
    return DefaultDialog(hwnd, d, msg, wp, lp);
}

// The extra bytes hold the slots DWL_MSGRESULT and DWL_DLGPROC that DialogProcedure and ProcOf
// read.
const SystemClass kDialogClass{{u"Dialog", DialogProcedure, CS_DBLCLKS, DLGWINDOWEXTRA}};

// Class names are compared without regard to case. The button type is a value within the style's
// low bits, not a flag, so the mask comes first.
bool IsGroupBox(HWND h) {
    WCHAR cls[16] = {};
    GetClassNameW(h, cls, 16);
    return Lower(cls) == u"button" && (StyleOf(h) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Builds the window, its record and its controls in that order, then sends WM_INITDIALOG and shows
// the result. It returns null on failure, and also when program code destroyed the dialog along
// the way. From the moment the record is stored, the font belongs to it.
HWND Create(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param,
            bool modal) {
    HFONT font = nullptr;
    if (t.hasFont) {
        HDC dc = CreateCompatibleDC(nullptr);
        int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        DeleteDC(dc);
        LOGFONTW lf{};
        // Points become pixels at 72 points to the inch: 9 points at 96 dpi give 12. The negative
        // sign asks for the height of the characters without the internal leading.
        lf.lfHeight = -MulDivRound(t.pointSize, dpi, 72);
        lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
        lf.lfItalic = t.italic;
        lf.lfCharSet = t.charset;
        // The face name holds 32 characters including the terminator. The structure was zeroed, so
        // copying at most 31 leaves it terminated.
        size_t n = std::min<size_t>(t.face.size(), 31);
        std::memcpy(lf.lfFaceName, t.face.data(), n * sizeof(WCHAR));
        font = CreateFontIndirectW(&lf);
    }
    int bx = 1, by = 1;
    BaseUnits(font, bx, by);
    // Template units are quarters of the average character width and eighths of the font height.
    // With base units of 7 by 16, a width of 50 becomes 88 pixels and a height of 14 becomes 28.
    auto px = [&](int v) { return MulDivRound(v, bx, 4); };
    auto py = [&](int v) { return MulDivRound(v, by, 8); };

    DWORD style = t.style;
    DWORD exStyle = t.exStyle;
    if (style & DS_CONTROL) {
        // A dialog inside another one (a property page) has no frame of its own and hands its keyboard on.
        style &= ~DWORD(WS_CAPTION | WS_SYSMENU);
        exStyle |= WS_EX_CONTROLPARENT;
    }
    int width = px(t.cx), height = py(t.cy);
    int x = px(t.x), y = py(t.y);
    HWND owner = parent;
    while (owner && (StyleOf(owner) & WS_CHILD)) owner = GetParent(owner);
    // A child dialog is placed relative to its parent and needs no shift. Others are centred in
    // the work area, taken as screen coordinates with DS_ABSALIGN, or counted from the owner's
    // client corner, or from the work area's corner without an owner.
    if (!(style & WS_CHILD)) {
        RECT area = WorkArea(lx::Dev());
        if (style & DS_CENTER) {
            x = area.left + (area.right - area.left - width) / 2;
            y = area.top + (area.bottom - area.top - height) / 2;
        } else if (!(style & DS_ABSALIGN)) {
            POINT origin{area.left, area.top};
            if (owner) {
                origin = POINT{0, 0};
                ClientToScreen(owner, &origin);
            }
            x += origin.x;
            y += origin.y;
        }
    }
    std::u16string cls = u"Dialog";
    if (!t.cls.name.empty()) cls = t.cls.name;
    // Created hidden even if the template says visible, so that the controls and the WM_INITDIALOG
    // changes are in place before anything is seen.
    HWND dlg = CreateWindowExW(exStyle, cls.c_str(), t.title.c_str(), style & ~DWORD(WS_VISIBLE), x, y, width,
                               height, parent, nullptr, instance, reinterpret_cast<LPVOID>(param));
    if (!dlg) {
        // No record exists yet, so nothing else would delete the font.
        if (font) DeleteObject(font);
        return nullptr;
    }
    // The template gives the client area; the frame comes on top of it.
    RECT wr, cr;
    GetWindowRect(dlg, &wr);
    GetClientRect(dlg, &cr);
    // The difference between window and client size is the frame with its caption. Adding it to
    // the wanted size makes the client area come out as the template asked.
    int frameX = (wr.right - wr.left) - cr.right, frameY = (wr.bottom - wr.top) - cr.bottom;
    if (frameX || frameY)
        SetWindowPos(dlg, nullptr, 0, 0, width + frameX, height + frameY,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    auto owned = std::make_unique<DialogInfo>();
    DialogInfo* d = owned.get();
    d->hwnd = dlg;
    d->pid = CurrentPid();
    d->proc = proc;
    d->font = font;
    d->baseX = bx;
    d->baseY = by;
    d->modal = modal;
    d->owner = owner;
    Registry().byWindow[dlg] = std::move(owned);
    // From here on the dialog procedure receives messages, so it can see WM_SETFONT and others
    // before WM_INITDIALOG.
    if (GetClassLongW(dlg, GCL_CBWNDEXTRA) >= 8)
        SetWindowLongW(dlg, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));

    if (font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    std::vector<HWND> groupBoxes;
    for (const DialogItemTemplate& it : t.items) {
        // Creating a control runs program code that may destroy the dialog; its WM_DESTROY
        // handling has then already freed the font.
        if (!IsWindow(dlg)) return nullptr;
        std::u16string itemClass = it.cls.IsOrdinal() ? ClassOfOrdinal(it.cls.ordinal) : it.cls.name;
        // An ordinal is passed on in resource form, as controls showing an icon or a bitmap take
        // their picture's id this way.
        LPCWSTR text = it.text.IsOrdinal() ? MAKEINTRESOURCE(it.text.ordinal) : it.text.name.c_str();
        HWND ctl = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, itemClass.c_str(), text,
                                   (it.style | WS_CHILD) & ~DWORD(WS_POPUP), px(it.x), py(it.y), px(it.cx),
                                   py(it.cy), dlg, reinterpret_cast<HMENU>(uintptr_t(WORD(it.id))), instance,
                                   it.data.empty() ? nullptr : const_cast<uint8_t*>(it.data.data()));
        if (!ctl) {
            if (style & DS_NOFAILCREATE) continue;
            // The error is saved first, since destroying the dialog can overwrite it.
            DWORD error = GetLastError();
            if (IsWindow(dlg)) DestroyWindow(dlg);
            SetLastError(error ? error : ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        d = InfoOf(dlg);
        if (!d) return nullptr;
        d->order.push_back(ctl);
        if (font) SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        // The first default push button of the template supplies the default id; later ones do not
        // replace it.
        if (!d->defId && (DlgCode(ctl) & DLGC_DEFPUSHBUTTON)) d->defId = WORD(it.id);
        // Collected here and lowered after the loop. Only the z-order changes; the tab order comes
        // from the recorded list and stays as declared.
        if (IsGroupBox(ctl)) groupBoxes.push_back(ctl);
    }
    // A group box frames the controls declared after it; beneath them, a tap inside it reaches them.
    for (HWND g : groupBoxes)
        SetWindowPos(g, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    HWND first = NextTab(dlg, nullptr, false);
    // The first tab stop goes along as wParam. A nonzero answer lets the dialog manager focus it,
    // while zero means that the procedure placed the focus itself.
    LRESULT setFocus = SendMessageW(dlg, WM_INITDIALOG, WPARAM(first), param);
    if (!IsWindow(dlg)) return nullptr;
    d = InfoOf(dlg);
    if (setFocus && first && IsWindow(first)) {
        if (d) d->savedFocus = first;
        SetFocus(first);
        if (DlgCode(first) & DLGC_HASSETSEL) SendMessageW(first, EM_SETSEL, 0, -1);
    }
    // A procedure that called EndDialog during WM_INITDIALOG has finished with the dialog, so it
    // stays hidden and RunModal returns its result at once.
    if ((style & WS_VISIBLE) && !(d && d->ended)) ShowWindow(dlg, SW_SHOWNORMAL);
    return IsWindow(dlg) ? dlg : nullptr;
}

// When the resource is not found, the error is left as the search set it; a template that cannot
// be parsed gets an error here.
std::optional<DialogTemplate> Load(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res) return std::nullopt;
    HGLOBAL mem = LoadResource(instance, res);
    DWORD size = SizeofResource(instance, res);
    auto* bytes = static_cast<const uint8_t*>(LockResource(mem));
    if (!bytes) return std::nullopt;
    auto t = ParseDialogTemplate(std::span<const uint8_t>(bytes, size));
    if (!t) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return t;
}

std::optional<DialogTemplate> FromMemory(LPCDLGTEMPLATEW tmpl) {
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    // The length is an upper bound for the parser, not the true size of the template.
    auto t = ParseDialogTemplate(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tmpl), kMemoryTemplateLimit));
    if (!t) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return t;
}

// Runs a message loop until the dialog has ended, was destroyed or the thread is told to quit,
// then gives the owner back and destroys the window. The result is the one from EndDialog, or -1
// when the loop was broken off before that.
int RunModal(HWND dlg) {
    DialogInfo* d = InfoOf(dlg);
    if (!d) return -1;
    HWND owner = d->owner;
    // An owner that was already disabled is not marked, so that it does not get enabled afterwards
    // by mistake.
    if (owner && owner != dlg && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        d->ownerDisabled = true;
    }
    // A modal dialog is shown even if its template lacks WS_VISIBLE, since the user could not end
    // it otherwise.
    if (!d->ended && !IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
    int result = 0;
    MSG msg;
    for (;;) {
        // Looked up on every turn, as any dispatched message may have destroyed the dialog. The
        // end flag is tested before waiting, so a dialog ended during its creation does not block
        // in GetMessageW.
        d = InfoOf(dlg);
        if (!d || !IsWindow(dlg)) break;
        if (d->ended) {
            result = d->result;
            break;
        }
        // No window filter: the thread's other windows keep getting their messages while the
        // dialog is up.
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The quit message belongs to the thread's own loop, which gets it again.
            if (got == 0) PostQuitMessage(int(msg.wParam));
            result = -1;
            if ((d = InfoOf(dlg))) result = d->ended ? d->result : -1;
            break;
        }
        if (!IsDialogMessageW(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    d = InfoOf(dlg);
    // Without a record the flag is lost, so the state of the owner itself decides.
    bool reenable = d ? d->ownerDisabled : (owner && !IsWindowEnabled(owner));
    if (d) d->ownerDisabled = false;
    // The owner is enabled before the dialog is destroyed, because a disabled window cannot take
    // over the activation.
    if (reenable && owner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    if (owner && IsWindow(owner) && IsWindowVisible(owner) && reenable) SetForegroundWindow(owner);
    return result;
}

// The exported calls below all pass through here, each with its own failure value: -1, null, FALSE
// or 0.
template <class R, class F>
R DialogEdge(R fail, F&& f) {
    return Edge<R>(fail, std::forward<F>(f));
}

}  // namespace

// Turning the bar on fits it at once; after that the default WM_SIZE handling keeps it in step
// with the client area.
bool SetDialogScrollBar(HWND dlg, bool want) {
    DialogInfo* d = InfoOf(dlg);
    if (!d) return false;
    d->wantScroll = want;
    FitScrollBar(dlg, d);
    return true;
}

}  // namespace lx::user

using namespace lx;
using namespace lx::user;

// Returns after the dialog is gone. A result of -1 can mean a failure to create it or the value
// given to EndDialog.
LX_API int DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return DialogEdge<int>(-1, [&]() -> int {
        auto t = Load(instance, name);
        if (!t) return -1;
        HWND dlg = Create(instance, *t, parent, proc, param, true);
        return dlg ? RunModal(dlg) : -1;
    });
}

LX_API int DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                   LPARAM param) {
    return DialogEdge<int>(-1, [&]() -> int {
        auto t = FromMemory(tmpl);
        if (!t) return -1;
        HWND dlg = Create(instance, *t, parent, proc, param, true);
        return dlg ? RunModal(dlg) : -1;
    });
}

LX_API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return DialogEdge<HWND>(nullptr, [&]() -> HWND {
        auto t = Load(instance, name);
        return t ? Create(instance, *t, parent, proc, param, false) : nullptr;
    });
}

LX_API HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
    return DialogEdge<HWND>(nullptr, [&]() -> HWND {
        auto t = FromMemory(tmpl);
        return t ? Create(instance, *t, parent, proc, param, false) : nullptr;
    });
}

// Marks the dialog as ended and hides it; the window is destroyed later by RunModal. A modeless
// dialog has no such loop and stays hidden until the program destroys it.
LX_API BOOL EndDialog(HWND dlg, int result) {
    return DialogEdge<BOOL>(FALSE, [&]() -> BOOL {
        DialogInfo* d = InfoOf(dlg);
        if (!d || !IsWindow(dlg)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        d->ended = true;
        d->result = result;
        // The owner comes back before the dialog goes, so that it takes the activation.
        if (d->ownerDisabled && IsWindow(d->owner)) {
            EnableWindow(d->owner, TRUE);
            d->ownerDisabled = false;
        }
        ShowWindow(dlg, SW_HIDE);
        PostMessageW(dlg, WM_NULL, 0, 0);  // wakes the modal loop
        return TRUE;
    });
}

LX_API LRESULT DefDlgProcW(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return DialogEdge<LRESULT>(0, [&]() -> LRESULT { return DefaultDialog(dlg, InfoOf(dlg), msg, wp, lp); });
}

// Handles the dialog's keys and dispatches its other messages itself. After TRUE the caller must
// not dispatch the message again; FALSE means it belongs to some other window.
LX_API BOOL IsDialogMessageW(HWND dlg, LPMSG msg) {
    return DialogEdge<BOOL>(FALSE, [&]() -> BOOL {
        if (!msg || !dlg || !IsWindow(dlg)) return FALSE;
        if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
        if (msg->message == WM_KEYDOWN) {
            HWND focus = msg->hwnd;
            // The control sees the actual key with the question, so it can claim some keys and
            // leave others. Where it claims one, the switch is left and the key is dispatched to
            // it like any other message.
            UINT code = DlgCode(focus, msg);
            switch (msg->wParam) {
                case VK_TAB:
                    if (code & DLGC_WANTTAB) break;
                    // When the dialog itself has the focus there is no control to start from, so
                    // Tab goes to the first stop and Shift+Tab to the last.
                    FocusControl(dlg,
                                 NextTab(dlg, focus == dlg ? nullptr : focus, GetKeyState(VK_SHIFT) < 0));
                    return TRUE;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN: {
                    if (code & DLGC_WANTARROWS) break;
                    bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                    HWND next = NextGroup(dlg, focus, back);
                    if (next && next != focus) {
                        FocusControl(dlg, next);
                        DWORD type = StyleOf(next) & BS_TYPEMASK;
                        // Arrow keys select as they move, but only among automatic radio buttons;
                        // others merely take the focus.
                        if ((DlgCode(next) & DLGC_RADIOBUTTON) && type == BS_AUTORADIOBUTTON)
                            SendMessageW(next, BM_CLICK, 0, 0);
                    }
                    // The arrow key counts as used even when there was nowhere to move.
                    return TRUE;
                }
                case VK_RETURN: {
                    if (code & DLGC_WANTALLKEYS) break;
                    HWND button = nullptr;
                    WORD id;
                    // A focused push button is pressed by Enter itself; from any other control
                    // Enter goes to the default button.
                    if (focus != dlg && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                        button = focus;
                        id = WORD(GetDlgCtrlID(focus));
                    } else {
                        LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
                        id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : WORD(IDOK);
                        button = GetDlgItem(dlg, id);
                    }
                    // A disabled button swallows the key without a command. If no control has the
                    // id, the command is still sent, with a null handle.
                    if (!button || IsWindowEnabled(button))
                        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
                    return TRUE;
                }
                case VK_ESCAPE: {
                    if (code & DLGC_WANTALLKEYS) break;
                    HWND cancel = GetDlgItem(dlg, IDCANCEL);
                    if (!cancel || IsWindowEnabled(cancel))
                        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel));
                    return TRUE;
                }
                default:
                    break;
            }
        }
        TranslateMessage(msg);
        DispatchMessageW(msg);
        return TRUE;
    });
}

LX_API UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR text, int max) {
    return DialogEdge<UINT>(0, [&]() -> UINT {
        // Emptied first, so that a missing control leaves an empty string in the buffer.
        if (text && max > 0) text[0] = 0;
        HWND ctl = GetDlgItem(dlg, id);
        if (!ctl) return 0;
        return UINT(std::max(0, GetWindowTextW(ctl, text, max)));
    });
}

LX_API BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
    return DialogEdge<BOOL>(FALSE, [&]() -> BOOL {
        HWND ctl = GetDlgItem(dlg, id);
        return ctl ? SetWindowTextW(ctl, text) : FALSE;
    });
}

LX_API UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL isSigned) {
    return DialogEdge<UINT>(0, [&]() -> UINT {
        // Failure is reported up front, so every early return below is already correct. The caller
        // may pass null if the outcome does not matter.
        if (ok) *ok = FALSE;
        WCHAR buf[64] = {};
        HWND ctl = GetDlgItem(dlg, id);
        if (!ctl) return 0;
        GetWindowTextW(ctl, buf, 64);
        const WCHAR* p = buf;
        while (*p == u' ' || *p == u'\t') ++p;
        bool negative = false;
        // For an unsigned read the minus sign is not skipped, so "-5" fails at the digit test.
        if (*p == u'-' && isSigned) {
            negative = true;
            ++p;
        } else if (*p == u'+') {
            ++p;
        }
        if (*p < u'0' || *p > u'9') return 0;
        unsigned long long v = 0;
        while (*p >= u'0' && *p <= u'9') {
            v = v * 10 + unsigned(*p - u'0');
            // Tested after each digit, which keeps the value within 32 bits before the next
            // multiplication, so the 64-bit variable cannot overflow however many digits follow.
            if (v > 0xFFFFFFFFull) return 0;
            ++p;
        }
        while (*p == u' ' || *p == u'\t') ++p;
        if (*p) return 0;  // trailing characters make the text no number
        if (isSigned) {
            // The negative side reaches one further: "-2147483648" is accepted while "2147483648"
            // is refused.
            if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return 0;
            if (ok) *ok = TRUE;
            return negative ? UINT(-(long long)v) : UINT(v);
        }
        if (ok) *ok = TRUE;
        return UINT(v);
    });
}

LX_API BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    return DialogEdge<BOOL>(FALSE, [&]() -> BOOL {
        // The same bits print differently: 0xFFFFFFFF gives "-1" when signed and "4294967295" when
        // not.
        std::string s = isSigned ? std::to_string(int(value)) : std::to_string(value);
        std::u16string w(s.begin(), s.end());
        return SetDlgItemTextW(dlg, id, w.c_str());
    });
}

LX_API BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    return DialogEdge<BOOL>(FALSE, [&]() -> BOOL {
        HWND ctl = GetDlgItem(dlg, id);
        if (!ctl) return FALSE;
        SendMessageW(ctl, BM_SETCHECK, check, 0);
        return TRUE;
    });
}

LX_API UINT IsDlgButtonChecked(HWND dlg, int id) {
    return DialogEdge<UINT>(0, [&]() -> UINT {
        HWND ctl = GetDlgItem(dlg, id);
        return ctl ? UINT(SendMessageW(ctl, BM_GETCHECK, 0, 0)) : 0;
    });
}

// Checks one button and clears the others with ids from first to last, both included. An id
// outside that range clears them all. FALSE means that no direct child had an id in the range.
LX_API BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    return DialogEdge<BOOL>(FALSE, [&]() -> BOOL {
        bool any = false;
        for (HWND h : ChildrenOf(dlg)) {
            int id = GetDlgCtrlID(h);
            if (id < first || id > last) continue;
            any = true;
            SendMessageW(h, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        return any ? TRUE : FALSE;
    });
}

LX_API LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    return DialogEdge<LRESULT>(0, [&]() -> LRESULT {
        HWND ctl = GetDlgItem(dlg, id);
        // A missing control also gives 0, which cannot be told from a control's own answer of 0.
        return ctl ? SendMessageW(ctl, msg, wp, lp) : 0;
    });
}

LX_API BOOL MapDialogRect(HWND dlg, LPRECT rect) {
    return DialogEdge<BOOL>(FALSE, [&]() -> BOOL {
        DialogInfo* d = InfoOf(dlg);
        if (!d || !rect) {
            // A missing dialog record is reported ahead of a null rectangle.
            SetLastError(d ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Converts in place with the same units that Create used for the controls: with base units
        // of 7 by 16, the point 4, 8 becomes 7, 16.
        rect->left = MulDivRound(rect->left, d->baseX, 4);
        rect->right = MulDivRound(rect->right, d->baseX, 4);
        rect->top = MulDivRound(rect->top, d->baseY, 8);
        rect->bottom = MulDivRound(rect->bottom, d->baseY, 8);
        return TRUE;
    });
}

LX_API HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    return DialogEdge<HWND>(nullptr, [&]() -> HWND {
        if (!IsWindow(dlg)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The answer can be the control that was passed in, when there is no other stop.
        return NextTab(dlg, ctl, previous != FALSE);
    });
}

LX_API HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
    return DialogEdge<HWND>(nullptr, [&]() -> HWND {
        if (!IsWindow(dlg)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        return NextGroup(dlg, ctl, previous != FALSE);
    });
}

LX_API LONG GetDialogBaseUnits(void) {
    return DialogEdge<LONG>(0, [&]() -> LONG {
        int x = 1, y = 1;
        BaseUnits(nullptr, x, y);
        // The width is in the low word and the height in the high one, so 8 by 16 gives
        // 0x00100008. They describe the system font, not the font of any particular dialog;
        // MapDialogRect serves for that.
        return LONG(MAKELONG(x, y));
    });
}
