// The track bar common control: a thumb that slides along a channel over a range of positions, with tick
// marks beside it, moved by the pen (a tap on the channel pages, a drag of the thumb tracks) and by the arrow
// keys, and telling its parent through WM_HSCROLL / WM_VSCROLL with the TB_* codes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "comctl/control_base.h"
#include "comctl/control_classes.h"

namespace lx::comctl {

namespace {

constexpr UINT_PTR kPageTimer = 1;
// Holding the pen on the channel pages once at once, again after the first delay and then at the repeat rate.
constexpr UINT kFirstDelay = 400;
constexpr UINT kRepeatDelay = 100;
// A program can add tick marks one by one; beyond this many they are refused, so that a loop cannot grow the
// control without end.
constexpr size_t kMaxTics = 4096;

class TrackBar : public Control {
  public:
    explicit TrackBar(HWND hwnd) : Control(hwnd) {}
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

  protected:
    void Paint(HDC dc, const RECT& area) override;
    void PenDown(POINT pt, WPARAM keys) override;
    void PenMove(POINT pt) override;
    void PenUp(POINT pt, bool cancelled) override;

  private:
    LONG min_ = 0, max_ = 100, pos_ = 0;
    LONG line_ = 1, page_ = 20;
    bool pageSet_ = false;  // the program chose the page size: a new range keeps it
    LONG freq_ = 1;
    std::vector<LONG> tics_;  // the tick marks between the ends, which always have one
    LONG selStart_ = 0, selEnd_ = 0;
    int thumbLength_ = 0;  // TBM_SETTHUMBLENGTH, used with TBS_FIXEDLENGTH
    bool focused_ = false;
    bool dragging_ = false;
    int dragOffset_ = 0;  // from the thumb's centre to the pen, along the channel
    int paging_ = 0;      // -1 or +1 while the pen holds the channel before or after the thumb
    POINT penAt_{};

    bool Vertical() const { return Style() & TBS_VERT; }
    bool NoTicks() const { return Style() & TBS_NOTICKS; }
    bool TicksBefore() const { return !NoTicks() && (Style() & (TBS_TOP | TBS_BOTH)); }
    bool TicksAfter() const { return !NoTicks() && (!(Style() & TBS_TOP) || (Style() & TBS_BOTH)); }
    // The thumb points at the ticks when they are on one side only.
    int PointSide() const {
        if (TicksBefore() == TicksAfter()) return 0;
        return TicksBefore() ? -1 : 1;
    }

    // Geometry is worked out along the channel and across it, then turned into client coordinates.
    int Length() const {
        RECT c = Client();
        return Vertical() ? c.bottom : c.right;
    }
    int Breadth() const {
        RECT c = Client();
        return Vertical() ? c.right : c.bottom;
    }
    RECT Map(int along0, int along1, int across0, int across1) const {
        return Vertical() ? RECT{across0, along0, across1, along1} : RECT{along0, across0, along1, across1};
    }
    int Along(POINT pt) const { return Vertical() ? pt.y : pt.x; }
    int Across(POINT pt) const { return Vertical() ? pt.x : pt.y; }

    int Margin() const { return 4 * Scale(); }
    int ThumbAlong() const { return 11 * Scale(); }
    int TickArea() const { return 6 * Scale(); }
    int ThumbAcross() const;
    // Where the thumb and the ticks lie across the control.
    int ThumbTop() const;
    int TravelStart() const { return Margin() + ThumbAlong() / 2; }
    int TravelEnd() const { return std::max(TravelStart(), Length() - 1 - Margin() - ThumbAlong() / 2); }
    int PixelOf(LONG pos) const;
    LONG PosAt(int along) const;
    RECT ThumbRect() const;
    RECT ChannelRect() const;

    LONG Clamp(LONG pos) const {
        // The low end first, then the high one: a reversed range pins the position to its maximum.
        if (pos < min_) pos = min_;
        if (pos > max_) pos = max_;
        return pos;
    }
    // The position delta away from the current one, kept in the range.
    LONG Step(int64_t delta) const {
        return Clamp(LONG(std::clamp<int64_t>(int64_t(pos_) + delta, INT32_MIN, INT32_MAX)));
    }
    void SetRange(LONG min, LONG max, bool redraw);
    void SetPos(LONG pos, bool redraw);
    void RecalcAutoTics();
    // Moves the thumb as the parent will be told, then tells it.
    void Move(LONG pos, WORD code);
    void Scroll(WORD code, LONG pos = 0) const;
    void Page();
    void DrawThumb(HDC dc, const RECT& thumb) const;
    void DrawTick(HDC dc, LONG pos, int thumbTop, int thumbBottom) const;
};

int TrackBar::ThumbAcross() const {
    if ((Style() & TBS_FIXEDLENGTH) && thumbLength_ > 0) return thumbLength_;
    int room = Breadth() - 2 * Scale() - (TicksBefore() ? TickArea() : 0) - (TicksAfter() ? TickArea() : 0);
    return std::clamp(room, 6 * Scale(), 19 * Scale());
}

int TrackBar::ThumbTop() const {
    int block = ThumbAcross() + (TicksBefore() ? TickArea() : 0) + (TicksAfter() ? TickArea() : 0);
    int top = std::max(0, (Breadth() - block) / 2);
    return top + (TicksBefore() ? TickArea() : 0);
}

int TrackBar::PixelOf(LONG pos) const {
    int start = TravelStart(), end = TravelEnd();
    if (max_ <= min_) return start;
    int64_t span = int64_t(max_) - min_;
    int64_t off = std::clamp<int64_t>(int64_t(pos) - min_, 0, span);
    return start + int((off * (end - start) + span / 2) / span);
}

LONG TrackBar::PosAt(int along) const {
    int start = TravelStart(), end = TravelEnd();
    if (max_ <= min_ || end <= start) return Clamp(min_);
    int64_t span = int64_t(max_) - min_;
    int64_t off = std::clamp(along - start, 0, end - start);
    return Clamp(LONG(min_ + (off * span + (end - start) / 2) / (end - start)));
}

RECT TrackBar::ThumbRect() const {
    int center = PixelOf(pos_), top = ThumbTop();
    int left = center - ThumbAlong() / 2;
    return Map(left, left + ThumbAlong(), top, top + ThumbAcross());
}

RECT TrackBar::ChannelRect() const {
    // The channel runs through the middle of the thumb's body, leaving out its point.
    int top = ThumbTop(), across = ThumbAcross();
    int point = PointSide() ? ThumbAlong() / 2 : 0;
    int bodyTop = top + (PointSide() < 0 ? point : 0);
    int mid = bodyTop + (across - point) / 2;
    int thick = 4 * Scale();
    return Map(Margin(), std::max(Margin(), Length() - Margin()), mid - thick / 2, mid - thick / 2 + thick);
}

void TrackBar::RecalcAutoTics() {
    if (!(Style() & TBS_AUTOTICKS)) return;
    tics_.clear();
    if (freq_ <= 0 || max_ <= min_) return;
    for (int64_t p = int64_t(min_) + freq_; p < max_ && tics_.size() < kMaxTics; p += freq_)
        tics_.push_back(LONG(p));
}

void TrackBar::SetRange(LONG min, LONG max, bool redraw) {
    min_ = min;
    max_ = max;
    if (!pageSet_) page_ = std::max<LONG>(1, LONG((int64_t(max_) - min_) / 5));
    pos_ = Clamp(pos_);
    RecalcAutoTics();
    if (redraw) Invalidate();
}

void TrackBar::SetPos(LONG pos, bool redraw) {
    LONG clamped = Clamp(pos);
    if (clamped == pos_) return;
    pos_ = clamped;
    if (redraw) Invalidate();
}

void TrackBar::Scroll(WORD code, LONG pos) const {
    HWND target = NotifyTarget();
    if (!target) return;
    WORD high = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? WORD(pos) : 0;
    SendMessageW(target, Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, high),
                 reinterpret_cast<LPARAM>(Hwnd()));
}

void TrackBar::Move(LONG pos, WORD code) {
    LONG clamped = Clamp(pos);
    if (clamped != pos_) {
        pos_ = clamped;
        Invalidate();
    }
    Scroll(code, pos_);
}

void TrackBar::Page() {
    // The thumb stops paging once it has reached the pen.
    RECT thumb = ThumbRect();
    int along = Along(penAt_);
    int thumbStart = Vertical() ? thumb.top : thumb.left, thumbEnd = Vertical() ? thumb.bottom : thumb.right;
    if (paging_ < 0 && along >= thumbStart) return;
    if (paging_ > 0 && along < thumbEnd) return;
    if ((paging_ < 0 && pos_ == Clamp(min_)) || (paging_ > 0 && pos_ == Clamp(max_))) return;
    Move(Step(int64_t(paging_) * page_), paging_ < 0 ? TB_PAGEUP : TB_PAGEDOWN);
}

void TrackBar::PenDown(POINT pt, WPARAM) {
    penAt_ = pt;
    RECT thumb = ThumbRect();
    bool onThumb = !(Style() & TBS_NOTHUMB) && pt.x >= thumb.left && pt.x < thumb.right &&
                   pt.y >= thumb.top && pt.y < thumb.bottom;
    if (onThumb) {
        dragging_ = true;
        dragOffset_ = Along(pt) - PixelOf(pos_);
        Invalidate();
        return;
    }
    int thumbStart = Vertical() ? thumb.top : thumb.left;
    paging_ = Along(pt) < thumbStart ? -1 : 1;
    Page();
    SetTimer(Hwnd(), kPageTimer, kFirstDelay, nullptr);
}

void TrackBar::PenMove(POINT pt) {
    penAt_ = pt;
    if (!dragging_) return;
    LONG pos = PosAt(Along(pt) - dragOffset_);
    if (pos == pos_) return;
    pos_ = pos;
    Invalidate();
    Scroll(TB_THUMBTRACK, pos_);
}

void TrackBar::PenUp(POINT, bool cancelled) {
    KillTimer(Hwnd(), kPageTimer);
    paging_ = 0;
    if (dragging_) {
        dragging_ = false;
        Invalidate();
        if (!cancelled) Scroll(TB_THUMBPOSITION, pos_);
    }
    Scroll(TB_ENDTRACK);
}

// ---- painting ----

void TrackBar::DrawTick(HDC dc, LONG pos, int thumbTop, int thumbBottom) const {
    int at = PixelOf(pos), s = Scale(), len = 3 * s;
    COLORREF color = GetSysColor(IsWindowEnabled(Hwnd()) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    if (TicksAfter()) {
        int from = thumbBottom + 2 * s;
        FillSolid(dc, Map(at, at + s, from, from + len), color);
    }
    if (TicksBefore()) {
        int to = thumbTop - 2 * s;
        FillSolid(dc, Map(at, at + s, to - len, to), color);
    }
}

void TrackBar::DrawThumb(HDC dc, const RECT& r) const {
    // Drawn row by row across the control, so that the point toward the ticks needs no polygon call.
    int along0 = Vertical() ? r.top : r.left, along1 = Vertical() ? r.bottom : r.right;
    int across0 = Vertical() ? r.left : r.top, across1 = Vertical() ? r.right : r.bottom;
    int width = along1 - along0, point = PointSide() ? width / 2 : 0;
    bool enabled = IsWindowEnabled(Hwnd()) != 0;
    COLORREF face = GetSysColor(dragging_ ? COLOR_BTNSHADOW : COLOR_BTNFACE);
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    int rows = across1 - across0;
    for (int k = 0; k < rows; ++k) {
        // Distance into the point, counted from where the body ends.
        int inset = 0;
        if (PointSide() > 0 && k >= rows - point) inset = k - (rows - point) + 1;
        if (PointSide() < 0 && k < point) inset = point - k;
        int l = along0 + inset, rr = along1 - inset;
        if (rr - l < 1) {
            l = along0 + width / 2;
            rr = l + 1;
        }
        int y = across0 + k;
        FillSolid(dc, Map(l, rr, y, y + 1), face);
        if (k == 0) {
            FillSolid(dc, Map(l, rr, y, y + 1), light);
        } else if (k == rows - 1) {
            FillSolid(dc, Map(l, rr, y, y + 1), dark);
        } else {
            FillSolid(dc, Map(l, l + 1, y, y + 1), light);
            FillSolid(dc, Map(rr - 1, rr, y, y + 1), dark);
            if (rr - l > 2) FillSolid(dc, Map(rr - 2, rr - 1, y, y + 1), shadow);
        }
    }
    if (!enabled) {
        // A disabled thumb shows a hatch of the shadow colour over its face.
        for (int k = 2; k < rows - 2; k += 2)
            for (int x = along0 + 2 + (k / 2) % 2; x < along1 - 2; x += 2) {
                RECT px = Map(x, x + 1, across0 + k, across0 + k + 1);
                SetPixel(dc, px.left, px.top, shadow);
            }
    }
}

void TrackBar::Paint(HDC dc, const RECT&) {
    RECT c = Client();
    HBRUSH back = nullptr;
    if (HWND parent = GetParent(Hwnd()))
        back = reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(Hwnd())));
    FillRect(dc, &c, back ? back : GetSysColorBrush(COLOR_STATIC));

    // A sunken channel: shadow above and to the left, highlight below and to the right.
    RECT ch = ChannelRect();
    FillSolid(dc, ch, GetSysColor(COLOR_WINDOW));
    FillSolid(dc, RECT{ch.left, ch.top, ch.right, ch.top + 1}, GetSysColor(COLOR_BTNSHADOW));
    FillSolid(dc, RECT{ch.left, ch.top, ch.left + 1, ch.bottom}, GetSysColor(COLOR_BTNSHADOW));
    FillSolid(dc, RECT{ch.left, ch.bottom - 1, ch.right, ch.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
    FillSolid(dc, RECT{ch.right - 1, ch.top, ch.right, ch.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
    if (ch.bottom - ch.top > 2 && ch.right - ch.left > 2) {
        FillSolid(dc, RECT{ch.left + 1, ch.top + 1, ch.right - 1, ch.top + 2}, GetSysColor(COLOR_3DDKSHADOW));
        FillSolid(dc, RECT{ch.left + 1, ch.top + 1, ch.left + 2, ch.bottom - 1},
                  GetSysColor(COLOR_3DDKSHADOW));
    }
    if ((Style() & TBS_ENABLESELRANGE) && selEnd_ > selStart_) {
        int a = PixelOf(selStart_), b = PixelOf(selEnd_);
        RECT sel = Vertical() ? RECT{ch.left + 2, a, ch.right - 1, b + 1}
                              : RECT{a, ch.top + 2, b + 1, ch.bottom - 1};
        FillSolid(dc, sel, GetSysColor(COLOR_HIGHLIGHT));
    }

    int top = ThumbTop(), bottom = top + ThumbAcross();
    if (!NoTicks()) {
        DrawTick(dc, min_, top, bottom);
        for (LONG t : tics_) DrawTick(dc, t, top, bottom);
        if (max_ > min_) DrawTick(dc, max_, top, bottom);
    }
    if (!(Style() & TBS_NOTHUMB)) DrawThumb(dc, ThumbRect());
    if (focused_) {
        RECT f{c.left, c.top, c.right, c.bottom};
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        DrawFocusRect(dc, &f);
    }
}

// ---- messages ----

LRESULT TrackBar::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            RecalcAutoTics();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            focused_ = msg == WM_SETFOCUS;
            Invalidate();
            return 0;
        case WM_ENABLE:
        case WM_SIZE:
            Invalidate();
            return 0;
        case WM_STYLECHANGED:
            RecalcAutoTics();
            Invalidate();
            return 0;
        case WM_TIMER:
            if (wp == kPageTimer) {
                SetTimer(Hwnd(), kPageTimer, kRepeatDelay, nullptr);
                if (paging_) Page();
                return 0;
            }
            return Control::Handle(msg, wp, lp);
        case WM_KEYDOWN: {
            // The arrow keys toward the start (left, up) lower the position, as on the platform, for either
            // orientation; at the end of the range a key is not passed on.
            switch (wp) {
                case VK_LEFT:
                case VK_UP:
                    if (pos_ != Clamp(min_)) Move(Step(-int64_t(line_)), TB_LINEUP);
                    return 0;
                case VK_RIGHT:
                case VK_DOWN:
                    if (pos_ != Clamp(max_)) Move(Step(line_), TB_LINEDOWN);
                    return 0;
                case VK_PRIOR:
                    if (pos_ != Clamp(min_)) Move(Step(-int64_t(page_)), TB_PAGEUP);
                    return 0;
                case VK_NEXT:
                    if (pos_ != Clamp(max_)) Move(Step(page_), TB_PAGEDOWN);
                    return 0;
                case VK_HOME:
                    if (pos_ != Clamp(min_)) Move(min_, TB_TOP);
                    return 0;
                case VK_END:
                    if (pos_ != Clamp(max_)) Move(max_, TB_BOTTOM);
                    return 0;
                default:
                    return Control::Handle(msg, wp, lp);
            }
        }
        case WM_KEYUP:
            switch (wp) {
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN:
                case VK_PRIOR:
                case VK_NEXT:
                case VK_HOME:
                case VK_END:
                    Scroll(TB_ENDTRACK);
                    return 0;
                default:
                    return Control::Handle(msg, wp, lp);
            }
        case TBM_GETPOS:
            return pos_;
        case TBM_GETRANGEMIN:
            return min_;
        case TBM_GETRANGEMAX:
            return max_;
        case TBM_SETPOS:
            SetPos(LONG(lp), wp != 0);
            return 0;
        case TBM_SETRANGE:
            SetRange(SHORT(LOWORD(lp)), SHORT(HIWORD(lp)), wp != 0);
            return 0;
        case TBM_SETRANGEMIN:
            SetRange(LONG(lp), max_, wp != 0);
            return 0;
        case TBM_SETRANGEMAX:
            SetRange(min_, LONG(lp), wp != 0);
            return 0;
        case TBM_SETPAGESIZE: {
            LONG old = page_;
            page_ = LONG(lp);
            pageSet_ = true;
            return old;
        }
        case TBM_GETPAGESIZE:
            return page_;
        case TBM_SETLINESIZE: {
            LONG old = line_;
            line_ = LONG(lp);
            return old;
        }
        case TBM_GETLINESIZE:
            return line_;
        case TBM_SETTICFREQ:
            freq_ = LONG(wp);
            RecalcAutoTics();
            Invalidate();
            return 0;
        case TBM_SETTIC: {
            LONG at = LONG(lp);
            if (at < min_ || at > max_ || tics_.size() >= kMaxTics) return FALSE;
            tics_.push_back(at);
            Invalidate();
            return TRUE;
        }
        case TBM_CLEARTICS:
            tics_.clear();
            if (wp) Invalidate();
            return 0;
        case TBM_GETTIC:
            return wp < tics_.size() ? tics_[wp] : -1;
        case TBM_GETTICPOS:
            return wp < tics_.size() ? PixelOf(tics_[wp]) : -1;
        case TBM_GETNUMTICS:
            return NoTicks() ? 0 : LRESULT(tics_.size() + 2);
        case TBM_GETPTICS:
            return tics_.empty() ? 0 : reinterpret_cast<LRESULT>(tics_.data());
        case TBM_SETSEL:
            selStart_ = SHORT(LOWORD(lp));
            selEnd_ = SHORT(HIWORD(lp));
            if (wp) Invalidate();
            return 0;
        case TBM_SETSELSTART:
            selStart_ = LONG(lp);
            if (wp) Invalidate();
            return 0;
        case TBM_SETSELEND:
            selEnd_ = LONG(lp);
            if (wp) Invalidate();
            return 0;
        case TBM_GETSELSTART:
            return selStart_;
        case TBM_GETSELEND:
            return selEnd_;
        case TBM_CLEARSEL:
            selStart_ = selEnd_ = 0;
            if (wp) Invalidate();
            return 0;
        case TBM_GETTHUMBRECT:
            if (lp) *reinterpret_cast<RECT*>(lp) = ThumbRect();
            return 0;
        case TBM_GETCHANNELRECT:
            if (lp) *reinterpret_cast<RECT*>(lp) = ChannelRect();
            return 0;
        case TBM_SETTHUMBLENGTH:
            thumbLength_ = std::clamp(int(wp), 0, 1000);
            Invalidate();
            return 0;
        case TBM_GETTHUMBLENGTH:
            return ThumbAcross();
        default:
            return Control::Handle(msg, wp, lp);
    }
}

const ClassRegistration kTrackBar{{TRACKBAR_CLASS, ControlProc<TrackBar>, CS_DBLCLKS, 4, ICC_BAR_CLASSES}};

}  // namespace

}  // namespace lx::comctl
