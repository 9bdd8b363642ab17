// What every common control shares: one state object per window, notices to the parent (WM_NOTIFY with an
// NMHDR, WM_COMMAND), painting through a back buffer, the font and the screen's scale, and the pen capture of
// a tap or a drag. A control reaches the window manager only through the api, as any program does.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/modules.h"

namespace lx::comctl {

// The base of a control's state. ControlProc<T> makes the object at WM_CREATE, hands it every message while
// the window lives and frees it after WM_DESTROY.
class Control {
  public:
    explicit Control(HWND hwnd) : hwnd_(hwnd) {}
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND Hwnd() const { return hwnd_; }
    // The window notices go to: the parent, or the owner of a top-level control.
    HWND NotifyTarget() const;
    int Id() const { return GetDlgCtrlID(hwnd_); }
    DWORD Style() const { return DWORD(GetWindowLongW(hwnd_, GWL_STYLE)); }
    RECT Client() const;

    // Sends WM_NOTIFY to the parent with the header of hdr filled in (sender, id, code) and returns the
    // parent's answer; hdr may head a larger record.
    LRESULT Notify(UINT code, NMHDR* hdr) const;
    LRESULT Notify(UINT code) const;
    // Sends WM_COMMAND with the notice code in the high word, as the standard controls do.
    void Command(WORD code) const;

    // The font text is drawn with: the one WM_SETFONT gave, else the system font.
    HFONT Font() const;
    // The screen's pixels per 96 dpi, at least 1: sizes of boxes, buttons and margins grow with it.
    int Scale() const;
    // The height of a line of text in the control's font.
    int TextHeight() const;
    int TextWidth(const std::u16string& text) const;

    // Repaints the area (the whole client when null), unless WM_SETREDRAW turned painting off.
    void Invalidate(const RECT* area = nullptr);
    bool Redraw() const { return redraw_; }

    // Handles a message; the default answers the messages of every control and passes the rest on to
    // DefWindowProcW.
    virtual LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);

  protected:
    // Draws the control into dc, which covers the client area; area is the part that needs painting.
    virtual void Paint(HDC dc, const RECT& area) = 0;
    // The pen went down on the control (it has the capture and the focus by now), moved with the capture,
    // and went up (cancelled: the capture was taken away first).
    // Whether a tap gives the control the focus (an up-down leaves it in its buddy).
    virtual bool FocusOnTap() const { return true; }
    virtual void PenDown(POINT, WPARAM) {}
    virtual void PenMove(POINT) {}
    virtual void PenUp(POINT, bool /*cancelled*/) {}
    // Painting was turned back on by WM_SETREDRAW.
    virtual void RedrawOn() { Invalidate(); }
    bool PenIsDown() const { return penDown_; }
    POINT PenStart() const { return penStart_; }

    LRESULT Default(UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd_, msg, wp, lp); }

  private:
    void OnPaint();

    HWND hwnd_;
    HFONT font_ = nullptr;
    bool redraw_ = true;
    bool penDown_ = false;
    POINT penStart_{};
    mutable int textHeight_ = 0;
    mutable HDC measure_ = nullptr;

  public:
    // The memory DC the control measures text with (the control's font selected), kept for its life.
    HDC MeasureDc() const;
};

// The edit box over an item's label while its text is edited in place (list and tree views): Enter, or the
// focus going elsewhere, ends the edit keeping the text; Escape ends it dropping the text. The owner hears of
// the end by kLabelEditEnded (wParam: TRUE when dropped, lParam: the edit box, which may be gone by then) and
// then calls End.
constexpr UINT kLabelEditEnded = WM_USER + 0x7E0;

class LabelEdit {
  public:
    ~LabelEdit();
    // Puts an edit box holding `text`, all of it selected, over `rect` of the owner and gives it the focus.
    HWND Begin(HWND owner, RECT rect, const std::u16string& text, HFONT font);
    HWND Window() const { return edit_; }
    bool Active() const { return edit_ != nullptr; }
    // Takes the edit box away; the text it held, or nothing when it was dropped or there was none.
    std::optional<std::u16string> End(bool dropped);

  private:
    HWND edit_ = nullptr;
};

// Where a scroll-bar request (WM_VSCROLL/WM_HSCROLL's low word) moves a position: by `line` or `page`, to
// the thumb's position, or to the ends (0 and `last`); nothing for requests that move nothing
// (SB_ENDSCROLL). The caller clamps.
std::optional<int> ScrollRequest(WPARAM wp, int pos, int line, int page, int last);

// Every live control of a process by window, so that a process that ends without destroying its windows
// frees their state with it.
std::map<HWND, std::unique_ptr<Control>>& LiveControls();
Control* ControlOf(HWND hwnd);

// The window procedure of a control whose state is T (constructed from the window).
template <class T>
LRESULT ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto& live = LiveControls();
    auto it = live.find(hwnd);
    if (it == live.end()) {
        if (msg != WM_CREATE) return DefWindowProcW(hwnd, msg, wp, lp);
        it = live.emplace(hwnd, std::make_unique<T>(hwnd)).first;
    }
    // The state stays alive through the message even if the control is destroyed from inside it.
    Control* c = it->second.get();
    LRESULT r = c->Handle(msg, wp, lp);
    if (msg == WM_DESTROY) {
        auto again = live.find(hwnd);
        if (again != live.end() && again->second.get() == c) live.erase(again);
    }
    return r;
}

// ---- drawing helpers ----

void FillSolid(HDC dc, const RECT& r, COLORREF color);
// A one-pixel frame of the given colour just inside r.
void FrameSolid(HDC dc, const RECT& r, COLORREF color);
// Text in one line, clipped to r, vertically centred, with an ellipsis when it does not fit.
void DrawLabel(HDC dc, const std::u16string& text, RECT r, COLORREF color, UINT align = DT_LEFT);
// A check box square of side size at (x, y), checked or not.
void DrawCheckBox(HDC dc, int x, int y, int size, bool checked, int scale);
// A plus/minus button of side size centred at (cx, cy).
void DrawExpandButton(HDC dc, int cx, int cy, int size, bool expanded);
// A dotted line (every other pixel), horizontal or vertical, from (x, y) over len pixels.
void DottedLine(HDC dc, int x, int y, int len, bool horizontal, COLORREF color);

}  // namespace lx::comctl

namespace lx::comctl {

// An image list a control draws from (the control does not own it: the program destroys its lists).
class ImageRef {
  public:
    // Takes a new list (null for none) and returns the one it replaces.
    HIMAGELIST Set(HIMAGELIST list) {
        HIMAGELIST old = list_;
        list_ = list;
        return old;
    }
    HIMAGELIST Get() const { return list_; }
    explicit operator bool() const { return list_ != nullptr; }
    // The size of the list's images; 0 x 0 when there is no list (or it was destroyed).
    SIZE Size() const;
    // Draws image index at (x, y), blended with the highlight when selected; false when nothing was drawn.
    bool Draw(int index, HDC dc, int x, int y, bool selected) const;

  private:
    HIMAGELIST list_ = nullptr;
};

}  // namespace lx::comctl
