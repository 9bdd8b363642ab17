/*
 * Supplies the common ground of the window controls: a per-process table from window handle to
 * control object, the default handling of messages, and drawing helpers. Handle turns raw messages
 * into calls such as Paint, PenDown, PenMove and PenUp, and passes what it does not know to
 * Default. Reports travel the other way, through Notify and Command to the parent or owner. Text
 * is measured in a cached device context that must follow the control's font. LabelEdit puts a
 * subclassed edit box over a label; its procedure tells the owner when typing ends, and End then
 * collects the text and removes the box.
 */
#include "comctl/control_base.h"

#include <algorithm>

#include "lx/edit.h"

namespace lx::comctl {

// The map owns the controls, so erasing an entry destroys the object and pointers from ControlOf
// are only borrowed.
std::map<HWND, std::unique_ptr<Control>>& LiveControls() {
    // Only the key lives in the module; the map itself is per process.
    static lx::PerProcess<std::map<HWND, std::unique_ptr<Control>>> live;
    return live.Get();
}

Control* ControlOf(HWND hwnd) {
    auto& live = LiveControls();
    auto it = live.find(hwnd);
    return it == live.end() ? nullptr : it->second.get();
}

// Only the measuring context is freed; the font was lent through WM_SETFONT and remains its
// sender's.
Control::~Control() {
    if (measure_) DeleteDC(measure_);
}

// A top-level control has no parent, so its owner hears the reports instead.
HWND Control::NotifyTarget() const {
    HWND parent = GetParent(hwnd_);
    return parent ? parent : GetWindow(hwnd_, GW_OWNER);
}

RECT Control::Client() const {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    return rc;
}

// The header is filled in place and sent by address, so a larger record that begins with an NMHDR
// reaches the target whole. Without a target the result is 0, the same as an ignored notice.
LRESULT Control::Notify(UINT code, NMHDR* hdr) const {
    hdr->hwndFrom = hwnd_;
    hdr->idFrom = UINT_PTR(GetDlgCtrlID(hwnd_));
    hdr->code = code;
    HWND target = NotifyTarget();
    if (!target) return 0;
    return SendMessageW(target, WM_NOTIFY, WPARAM(hdr->idFrom), reinterpret_cast<LPARAM>(hdr));
}

LRESULT Control::Notify(UINT code) const {
    NMHDR hdr{};
    return Notify(code, &hdr);
}

void Control::Command(WORD code) const {
    HWND target = NotifyTarget();
    if (target)
        SendMessageW(target, WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(hwnd_)), code),
                     reinterpret_cast<LPARAM>(hwnd_));
}

HFONT Control::Font() const {
    return font_ ? font_ : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// Whole steps only: 192 dpi gives 2, 144 gives 1, and 72 would give 0 but is raised to 1.
int Control::Scale() const {
    HDC dc = MeasureDc();
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    return std::max(1, dpi / 96);
}

// Made on first use with the current font. From then on WM_SETFONT has to select each new font
// into it, or measurements would no longer match the drawing.
HDC Control::MeasureDc() const {
    if (!measure_) {
        measure_ = CreateCompatibleDC(nullptr);
        if (measure_) SelectObject(measure_, Font());
    }
    return measure_;
}

// Zero stands for not measured yet, hence the lower limit of 1. The fallback of 13 is cached as
// well and lasts until WM_SETFONT resets it.
int Control::TextHeight() const {
    if (!textHeight_) {
        TEXTMETRICW tm{};
        HDC dc = MeasureDc();
        textHeight_ = dc && GetTextMetricsW(dc, &tm) ? std::max<int>(1, tm.tmHeight) : 13;
    }
    return textHeight_;
}

int Control::TextWidth(const std::u16string& text) const {
    SIZE size{};
    HDC dc = MeasureDc();
    if (!dc || text.empty() || !GetTextExtentPoint32W(dc, text.data(), int(text.size()), &size)) return 0;
    return size.cx;
}

// Requests made while redraw is off are dropped, not saved up; WM_SETREDRAW calls RedrawOn when
// drawing resumes.
void Control::Invalidate(const RECT* area) {
    if (redraw_) InvalidateRect(hwnd_, area, FALSE);
}

void Control::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    HGDIOBJ oldFont = SelectObject(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    Paint(dc, ps.rcPaint);
    // The borrowed font must be out of the context before EndPaint gives the context back.
    SelectObject(dc, oldFont);
    EndPaint(hwnd_, &ps);
}

LRESULT Control::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // Paint covers the whole client area
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wp);
            textHeight_ = 0;
            if (measure_) SelectObject(measure_, Font());
            if (LOWORD(lp)) Invalidate();
            return 0;
        case WM_GETFONT:
            // Returns null while no font has been set, even though Font then draws with
            // SYSTEM_FONT.
            return reinterpret_cast<LRESULT>(font_);
        case WM_SETREDRAW:
            redraw_ = wp != 0;
            if (redraw_) RedrawOn();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // The focus first, then the capture, as a subclass watching a tap sees them.
            if (FocusOnTap() && GetFocus() != hwnd_) SetFocus(hwnd_);
            // SetFocus runs other handlers, and one of them may destroy this window; the tap then
            // ends before the capture is taken.
            if (!IsWindow(hwnd_)) return 0;
            SetCapture(hwnd_);
            // Set before PenDown, so that if PenDown gives up the capture, WM_CAPTURECHANGED still
            // ends the tap with PenUp.
            penDown_ = true;
            penStart_ = pt;
            PenDown(pt, wp);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (penDown_) PenMove(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return 0;
        case WM_LBUTTONUP:
            if (penDown_) {
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED; otherwise that
                // case would call PenUp a second time, as cancelled.
                penDown_ = false;
                if (GetCapture() == hwnd_) ReleaseCapture();
                PenUp(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, false);
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (penDown_) {
                penDown_ = false;
                // This message carries no pen position, so the cancelled tap is reported at the
                // point where it began.
                PenUp(penStart_, true);
            }
            return 0;
        case WM_CANCELMODE:
            // Releasing is enough: the WM_CAPTURECHANGED that follows does the cancelling.
            if (penDown_ && GetCapture() == hwnd_) ReleaseCapture();
            return 0;
        case WM_GETDLGCODE:
            return 0x0001 | 0x0004;  // DLGC_WANTARROWS | DLGC_WANTCHARS: the control moves with the keys
        default:
            return Default(msg, wp, lp);
    }
}

// ---- drawing helpers ----

void FillSolid(HDC dc, const RECT& r, COLORREF color) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    COLORREF old = SetBkColor(dc, color);
    // Opaque text output with no characters fills the rectangle in the background colour without
    // creating a brush.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

// Four strips one pixel wide. Right and bottom edges are exclusive, so the last row is r.bottom -
// 1.
void FrameSolid(HDC dc, const RECT& r, COLORREF color) {
    FillSolid(dc, RECT{r.left, r.top, r.right, r.top + 1}, color);
    FillSolid(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
    FillSolid(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, color);
    FillSolid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, color);
}

void DrawLabel(HDC dc, const std::u16string& text, RECT r, COLORREF color, UINT align) {
    if (text.empty() || r.right <= r.left) return;
    COLORREF old = SetTextColor(dc, color);
    // DT_NOPREFIX keeps an ampersand in the text as a character instead of an underline mark.
    DrawTextW(dc, text.data(), int(text.size()), &r,
              align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetTextColor(dc, old);
}

void DrawCheckBox(HDC dc, int x, int y, int size, bool checked, int scale) {
    RECT box{x, y, x + size, y + size};
    FillSolid(dc, box, RGB(255, 255, 255));
    FrameSolid(dc, box, RGB(0, 0, 0));
    if (!checked) return;
    // A tick of two strokes, thicker on larger screens.
    HPEN pen = CreatePen(PS_SOLID, std::max(1, scale + size / 14), RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    int s = size;
    // Fractions of the box in integer arithmetic: size 18 gives the points (4,9), (8,12) and
    // (14,5) from the corner.
    MoveToEx(dc, x + s * 2 / 9, y + s / 2, nullptr);
    LineTo(dc, x + s * 4 / 9, y + s * 7 / 10);
    LineTo(dc, x + s * 7 / 9, y + s * 3 / 10);
    // A pen must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Odd sizes centre exactly: size 9 gives half 4, a box from cx-4 up to but excluding cx+5, and
// arms of 2 on either side of the middle pixel. The upright bar that turns the minus into a plus
// is drawn only while collapsed.
void DrawExpandButton(HDC dc, int cx, int cy, int size, bool expanded) {
    int half = size / 2;
    RECT box{cx - half, cy - half, cx - half + size, cy - half + size};
    FillSolid(dc, box, RGB(255, 255, 255));
    FrameSolid(dc, box, RGB(128, 128, 128));
    int arm = std::max(1, half - 2);
    FillSolid(dc, RECT{cx - arm, cy, cx + arm + 1, cy + 1}, RGB(0, 0, 0));
    if (!expanded) FillSolid(dc, RECT{cx, cy - arm, cx + 1, cy + arm + 1}, RGB(0, 0, 0));
}

void DottedLine(HDC dc, int x, int y, int len, bool horizontal, COLORREF color) {
    for (int i = 0; i < len; i += 2) {
        if (horizontal)
            SetPixel(dc, x + i, y, color);
        else
            SetPixel(dc, x, y + i, color);
    }
}

}  // namespace lx::comctl

namespace lx::comctl {

SIZE ImageRef::Size() const {
    int cx = 0, cy = 0;
    if (!list_ || !ImageList_GetIconSize(list_, &cx, &cy)) return SIZE{0, 0};
    return SIZE{cx, cy};
}

bool ImageRef::Draw(int index, HDC dc, int x, int y, bool selected) const {
    if (!list_ || index < 0) return false;
    return ImageList_Draw(list_, index, dc, x, y, ILD_TRANSPARENT | (selected ? ILD_SELECTED : 0)) != FALSE;
}

// Returns the wanted position without limiting it: from 3, a page of 10 up gives -7, so bounds are
// left to the caller. An empty result, as for SB_ENDSCROLL, means no move and is distinct from
// position 0.
std::optional<int> ScrollRequest(WPARAM wp, int pos, int line, int page, int last) {
    switch (LOWORD(wp)) {
        case SB_LINEUP:
            return pos - line;
        case SB_LINEDOWN:
            return pos + line;
        case SB_PAGEUP:
            return pos - page;
        case SB_PAGEDOWN:
            return pos + page;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            return short(HIWORD(wp));
        case SB_TOP:
            return 0;
        case SB_BOTTOM:
            return last;
        default:
            return std::nullopt;
    }
}

}  // namespace lx::comctl

namespace lx::comctl {

namespace {

// The label edit boxes with the owner each reports to and the procedure it had, per process.
struct LabelEditState {
    HWND owner = nullptr;
    WNDPROC old = nullptr;
};
std::map<HWND, LabelEditState>& LabelEdits() {
    static lx::PerProcess<std::map<HWND, LabelEditState>> edits;
    return edits.Get();
}

LRESULT LabelEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto& edits = LabelEdits();
    auto it = edits.find(hwnd);
    if (it == edits.end()) return DefWindowProcW(hwnd, msg, wp, lp);
    // A copy, because the entry may be erased while a message is being handled and the old
    // procedure is still needed afterwards.
    LabelEditState state = it->second;
    switch (msg) {
        case WM_GETDLGCODE:
            // Enter and Escape are the edit's, not the dialog's.
            return DLGC_WANTALLKEYS | CallWindowProcW(state.old, hwnd, msg, wp, lp);
        case WM_KEYDOWN:
            if (wp == VK_RETURN || wp == VK_ESCAPE) {
                // wParam is 1 for Escape and 0 for Enter. The owner may destroy the box during
                // this call, so nothing touches it afterwards.
                SendMessageW(state.owner, kLabelEditEnded, wp == VK_ESCAPE, reinterpret_cast<LPARAM>(hwnd));
                return 0;
            }
            break;
        case WM_CHAR:
            // The key press was dealt with above; its character is swallowed so that the edit does
            // not act on it as well.
            if (wp == u'\r' || wp == 27) return 0;
            break;
        case WM_KILLFOCUS: {
            LRESULT r = CallWindowProcW(state.old, hwnd, msg, wp, lp);
            // Told after the focus has moved on, so that the box is not destroyed inside its own notice.
            if (IsWindow(state.owner)) PostMessageW(state.owner, kLabelEditEnded, FALSE, reinterpret_cast<LPARAM>(hwnd));
            return r;
        }
        case WM_DESTROY:
            edits.erase(hwnd);
            break;
        default:
            break;
    }
    return CallWindowProcW(state.old, hwnd, msg, wp, lp);
}

}  // namespace

LabelEdit::~LabelEdit() {
    if (edit_) End(true);
}

HWND LabelEdit::Begin(HWND owner, RECT rect, const std::u16string& text, HFONT font) {
    if (edit_) End(false);
    HWND edit = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, owner,
                                nullptr, nullptr, nullptr);
    if (!edit) return nullptr;
    if (font) SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    auto old = reinterpret_cast<WNDPROC>(GetWindowLongW(edit, GWL_WNDPROC));
    // Entered before the procedure is swapped, since LabelEditProc looks its state up here from
    // its first message on.
    LabelEdits()[edit] = LabelEditState{owner, old};
    SetWindowLongW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&LabelEditProc));
    edit_ = edit;
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
    return edit_;
}

// An empty result means no box was open or the edit was dropped, while an empty string is a label
// the user cleared.
std::optional<std::u16string> LabelEdit::End(bool dropped) {
    HWND edit = edit_;
    if (!edit) return std::nullopt;
    // Cleared first: the focus leaving the box as it goes reports an end again, which finds none.
    edit_ = nullptr;
    std::optional<std::u16string> text;
    if (!dropped && IsWindow(edit)) {
        int n = GetWindowTextLengthW(edit);
        // One unit more for the terminator, then cut to what was really copied: "abc" takes 4
        // units and shrinks to 3.
        std::u16string t(size_t(std::max(0, n)) + 1, u'\0');
        t.resize(size_t(std::max(0, GetWindowTextW(edit, t.data(), n + 1))));
        text = std::move(t);
    }
    auto& edits = LabelEdits();
    auto it = edits.find(edit);
    HWND owner = it != edits.end() ? it->second.owner : GetParent(edit);
    // With the entry gone, LabelEditProc no longer posts kLabelEditEnded when DestroyWindow takes
    // the focus away.
    if (it != edits.end()) edits.erase(it);
    // Asked before the box is destroyed, because destroying it moves the focus.
    bool hadFocus = GetFocus() == edit;
    if (IsWindow(edit)) DestroyWindow(edit);
    // The view takes the focus back from the box it was typed in.
    if (hadFocus && owner && IsWindow(owner)) SetFocus(owner);
    return text;
}

}  // namespace lx::comctl
