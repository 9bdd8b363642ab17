// The paint cycle, window DCs, the window frame and scroll bars, system colours and metrics, cursors, and
// the composition of top-level windows into the screen.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "kernel/text.h"
#include "gdi/objects.h"
#include "lx/gdi.h"
#include "user/edit.h"
#include "user/wm.h"

namespace lx::user {

namespace {

// Client rectangle of w in the pixels of top's surface. Going through screen coordinates makes the
// nesting depth irrelevant: with top at (50, 40) and w's client origin at (60, 70), the result
// starts at (10, 30).
RECT SurfaceClientRect(const Window* w, const Window* top) {
    RECT topScreen = ScreenRect(top);
    POINT o = ClientOrigin(w);
    RECT c = ClientRect(w);
    return Offset(c, o.x - topScreen.left, o.y - topScreen.top);
}

// The part of the top-level surface that a window's drawing may touch: its own area cut by every ancestor's
// client area and the surface.
RECT VisibleInSurface(const Window* w, const Window* top, bool nonClient) {
    RECT topScreen = ScreenRect(top);
    RECT r = nonClient ? Offset(ScreenRect(w), -topScreen.left, -topScreen.top) : SurfaceClientRect(w, top);
    // Stops before the root window, which has no parent, because a top-level surface is not cut by
    // the desktop. For w == top the loop does not run at all.
    for (const Window* p = w->parent; p && p->parent; p = p->parent)
        r = Intersect(r, SurfaceClientRect(p, top));
    if (top->surface) r = Intersect(r, RECT{0, 0, top->surface->Width(), top->surface->Height()});
    return r;
}

// Gives the surface pixel that a DC's (0, 0) stands for: the window's top-left corner for a frame
// DC, otherwise its client area's.
POINT SurfaceOrigin(const Window* w, const Window* top, bool nonClient) {
    RECT topScreen = ScreenRect(top);
    POINT o = nonClient ? POINT{ScreenRect(w).left, ScreenRect(w).top} : ClientOrigin(w);
    return POINT{o.x - topScreen.left, o.y - topScreen.top};
}

// Creates a DC on the surface of w's top-level window and records it in windowDcs, where
// RetargetDcs and ReleaseDC look it up. updateClip is in client coordinates and is moved to
// surface coordinates before it narrows the clip. An empty update therefore gives a DC that draws
// nothing.
HDC MakeWindowDc(UserState& s, Window* w, bool nonClient, const RECT* updateClip) {
    Window* top = TopLevelOf(w);
    EnsureSurface(s, top);
    POINT origin = SurfaceOrigin(w, top, nonClient);
    RECT clip = VisibleInSurface(w, top, nonClient);
    if (updateClip) clip = Intersect(clip, Offset(*updateClip, origin.x, origin.y));
    HDC dc = gdi::CreateSurfaceDC(top->surface, origin, clip);
    // The clip is kept with the handle so that ReleaseDC knows which children the drawing may have
    // covered.
    if (dc) s.windowDcs[dc] = UserState::DcInfo{w->hwnd, nonClient, clip};
    return dc;
}

// Windows clip their children on this platform, but a window's DC here draws on the whole surface
// beneath it; so once a window has drawn, the visible children it may have drawn over paint again.
void RepaintChildrenUnder(UserState& s, Window* w, const RECT& clip) {
    Window* top = TopLevelOf(w);
    for (auto& c : w->children) {
        if (c->destroyed || !IsVisible(c.get())) continue;
        // Children outside the clip are left alone, since invalidating them would cause needless
        // paints. The test uses the child's whole frame, not just its client area.
        if (!Empty(Intersect(VisibleInSurface(c.get(), top, true), clip)))
            Invalidate(s, c.get(), nullptr, false, true);
    }
}

struct BarGeometry {
    RECT bar{}, up{}, down{}, thumb{};
    bool vertical = true;
};

// Where a window's scroll bar and its parts lie, relative to the window's top-left corner.
BarGeometry Geometry(UserState& s, const Window* w, int which) {
    BarGeometry g;
    g.vertical = which == SB_CTL ? (w->style & SBS_VERT) != 0 : which == SB_VERT;
    RECT in = Insets(w);
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    const ScrollBar& sb = g.vertical ? w->vscroll : w->hscroll;
    if (which == SB_CTL) {
        // A scroll bar control is all bar.
        g.bar = RECT{in.left, in.top, width - in.right, height - in.bottom};
    } else if (g.vertical) {
        int cx = Metric(s, SM_CXVSCROLL);
        // A window's own bar lies in the frame: it begins where the client area ends and reaches
        // outwards by its thickness.
        g.bar = RECT{width - in.right, in.top, width - in.right + cx, height - in.bottom};
    } else {
        int cy = Metric(s, SM_CYHSCROLL);
        g.bar = RECT{in.left, height - in.bottom, width - in.right, height - in.bottom + cy};
    }
    int arrow = g.vertical ? Metric(s, SM_CYVSCROLL) : Metric(s, SM_CXHSCROLL);
    int length = g.vertical ? g.bar.bottom - g.bar.top : g.bar.right - g.bar.left;
    // A short bar gives each arrow half its length: at length 20 the arrows shrink from 13 to 10,
    // the track is 0 and there is no thumb.
    arrow = std::min(arrow, length / 2);
    int track = length - 2 * arrow;
    int range = sb.max - sb.min + 1;
    int thumbLen = 0, thumbPos = 0;
    // No thumb when the page covers the whole range. A page of 0 means the program gave none, and
    // the thumb then has the arrow's length.
    if (track > 0 && range > 0 && (sb.page == 0 || sb.page < range)) {
        // The floor of half an arrow keeps the thumb large enough to hit in a long range. The
        // product is taken in 64 bits because track times page can exceed an int.
        thumbLen = sb.page ? std::max(arrow / 2, int(int64_t(track) * sb.page / range)) : arrow;
        thumbLen = std::min(thumbLen, track);
        // The number of steps between the lowest and highest position. ClampBar allows the same
        // span, so the highest position puts the thumb right against the down arrow.
        int movable = range - std::max(sb.page, 1);
        if (movable > 0) thumbPos = int(int64_t(track - thumbLen) * (sb.pos - sb.min) / movable);
    }
    if (g.vertical) {
        g.up = RECT{g.bar.left, g.bar.top, g.bar.right, g.bar.top + arrow};
        g.down = RECT{g.bar.left, g.bar.bottom - arrow, g.bar.right, g.bar.bottom};
        g.thumb = thumbLen ? RECT{g.bar.left, g.up.bottom + thumbPos, g.bar.right,
                                  g.up.bottom + thumbPos + thumbLen}
                           : RECT{0, 0, 0, 0};
    } else {
        g.up = RECT{g.bar.left, g.bar.top, g.bar.left + arrow, g.bar.bottom};
        g.down = RECT{g.bar.right - arrow, g.bar.top, g.bar.right, g.bar.bottom};
        g.thumb = thumbLen
                      ? RECT{g.up.right + thumbPos, g.bar.top, g.up.right + thumbPos + thumbLen, g.bar.bottom}
                      : RECT{0, 0, 0, 0};
    }
    return g;
}

// Brings page and position back into the range after a change; page goes first because the highest
// position depends on it. With 0 to 99 and page 10 the limit is 99 - 9 = 90, so position 95
// becomes 90. With page 0 the limit is max itself.
void ClampBar(ScrollBar& sb) {
    int range = sb.max - sb.min + 1;
    sb.page = std::clamp(sb.page, 0, std::max(0, range));
    int hi = sb.max - std::max(sb.page - 1, 0);
    sb.pos = std::clamp(sb.pos, sb.min, std::max(sb.min, hi));
}

// Null for an unknown bar code, and for SB_CTL on a window that is not a scroll bar control. A
// control keeps its state in vscroll or hscroll according to its own direction.
ScrollBar* BarOf(Window* w, int which) {
    if (which == SB_VERT) return &w->vscroll;
    if (which == SB_HORZ) return &w->hscroll;
    if (which == SB_CTL && IsScrollBarControl(w)) return (w->style & SBS_VERT) ? &w->vscroll : &w->hscroll;
    return nullptr;
}

// Rebuilds the whole screen from the desktop colour and the top-level surfaces. Window procedures
// are not called: it copies what the windows have already drawn.
void Compose(UserState& s) {
    s.screen->Fill(RECT{0, 0, s.screen->Width(), s.screen->Height()}, SysColor(COLOR_BACKGROUND));
    // Painted from the back of the list, so the first child ends up on top. Windows without a
    // surface have never been drawn and are skipped.
    for (auto it = s.root->children.rbegin(); it != s.root->children.rend(); ++it) {
        Window* w = it->get();
        if (!(w->style & WS_VISIBLE) || !w->surface) continue;
        gdi::BlitSurface(*s.screen, w->rect.left, w->rect.top, *w->surface,
                         RECT{0, 0, w->surface->Width(), w->surface->Height()});
    }
    s.screenDirty = false;
}

// A window's text in double quotes, with quotes, backslashes and control characters escaped so that each
// window stays on one line; a long text is cut, with "..." after it.
std::string QuotedForDump(const std::u16string& text) {
    constexpr size_t kShown = 200;
    std::string out = "\"";
    // Escaping works on UTF-8 bytes. Bytes from 0x80 up belong to longer characters and pass
    // unchanged; the cast to unsigned char below keeps them from counting as control characters
    // where char is signed.
    for (char c : ToUtf8(text.substr(0, kShown))) {
        if (c == '"' || c == '\\') {
            out += {'\\', c};
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + (text.size() > kShown ? "\"..." : "\"");
}

// Writes one line per window, two spaces deeper for each level, children right after their parent.
// "visible" reports the window's own style bit, so a child of a hidden window can still be listed
// as visible.
void DumpTree(std::ostringstream& out, const Window* w, int depth) {
    for (auto& c : w->children) {
        RECT r = ScreenRect(c.get());
        // An Edit control keeps its text itself.
        std::optional<std::u16string> edit = HeldEditText(c->state->dev, c->hwnd);
        out << std::string(size_t(depth) * 2, ' ') << reinterpret_cast<uintptr_t>(c->hwnd) << ' '
            << ToUtf8(c->cls->name) << ' ' << QuotedForDump(edit ? *edit : c->text) << " (" << r.left << ','
            << r.top << ',' << r.right << ',' << r.bottom << ") "
            << ((c->style & WS_VISIBLE) ? "visible" : "hidden") << " pid=" << c->pid << " tid=" << c->tid
            << '\n';
        DumpTree(out, c.get(), depth + 1);
    }
}

}  // namespace

// Gives a top-level window a surface of its present size; other windows have none and return at
// once. Calling it again without a size change costs nothing and keeps the picture.
void EnsureSurface(UserState& s, Window* w) {
    if (!IsTopLevel(w)) return;
    // At least 1 by 1, so a window with an empty rectangle still has a surface to draw on.
    int width = std::max<int>(1, w->rect.right - w->rect.left);
    int height = std::max<int>(1, w->rect.bottom - w->rect.top);
    if (!w->surface) {
        w->surface = std::make_shared<gdi::Surface>(width, height, s.bpp);
        w->surface->Fill(RECT{0, 0, width, height}, SysColor(COLOR_WINDOW));
    } else if (w->surface->Width() != width || w->surface->Height() != height) {
        w->surface->Resize(width, height);
        // A changed size wipes the old picture, so the window has to paint again to show its
        // contents.
        w->surface->Fill(RECT{0, 0, width, height}, SysColor(COLOR_WINDOW));
    }
}

// Updates the DCs that programs hold on w or on windows inside it after its place, size or frame
// changed. Without it they would go on drawing at the old origin and with the old clip.
void RetargetDcs(UserState& s, Window* w) {
    for (auto& [dc, info] : s.windowDcs) {
        auto target = Find(s, info.hwnd);
        if (!target) continue;
        bool inside = false;
        // Walks up from the DC's window, because moving or resizing w also shifts and cuts its
        // descendants.
        for (Window* p = target.get(); p; p = p->parent)
            if (p == w) inside = true;
        if (!inside) continue;
        Window* top = TopLevelOf(target.get());
        EnsureSurface(s, top);
        gdi::RetargetSurfaceDC(dc, top->surface, SurfaceOrigin(target.get(), top, info.nonClient),
                               VisibleInSurface(target.get(), top, info.nonClient));
    }
}

namespace {

// Draws a scroll bar's track, arrows and thumb through fill(rect, system colour index). A bar whose page
// covers its range but that stays on the screen shows grey arrows and no thumb.
template <class Fill>
void DrawBarParts(const BarGeometry& g, bool enabled, Fill&& fill) {
    auto frame = [&](RECT r, int color) {
        fill(RECT{r.left, r.top, r.right, r.top + 1}, color);
        fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
        fill(RECT{r.left, r.top, r.left + 1, r.bottom}, color);
        fill(RECT{r.right - 1, r.top, r.right, r.bottom}, color);
    };
    // A solid triangle pointing away from the track: up, down, left or right.
    auto arrow = [&](RECT r, bool vertical, bool towardsStart) {
        int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        // In a box of 13 by 13, half is 13 / 4 = 3, which gives four rows. Pointing up, step runs
        // 0, 1, 2, 3 and the rows are 1, 3, 5 and 7 pixels wide; pointing down they run the other
        // way.
        int half = std::max<int>(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
        int color = enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT;
        for (int i = 0; i <= half; ++i) {
            int step = towardsStart ? i : half - i;
            int offset = i - half / 2;
            if (vertical)
                fill(RECT{cx - step, cy + offset, cx + step + 1, cy + offset + 1}, color);
            else
                fill(RECT{cx + offset, cy - step, cx + offset + 1, cy + step + 1}, color);
        }
    };
    fill(g.bar, COLOR_SCROLLBAR);
    // The order matters from here on: the arrow boxes cover the ends of the track, then the
    // triangles go on the boxes, and the thumb comes last.
    for (RECT a : {g.up, g.down}) {
        fill(a, COLOR_BTNFACE);
        frame(a, COLOR_BTNSHADOW);
    }
    arrow(g.up, g.vertical, true);
    arrow(g.down, g.vertical, false);
    if (enabled && !Empty(g.thumb)) {
        fill(g.thumb, COLOR_BTNFACE);
        frame(g.thumb, COLOR_WINDOWFRAME);
    }
}

}  // namespace

// Draws the border, sunken edge, caption strip and scroll bars straight into the top-level
// surface, without a DC or a message. BeginPaint calls it before it makes the client DC, and
// SetScrollInfo when only a bar changed.
void DrawNonClient(UserState& s, Window* w) {
    Window* top = TopLevelOf(w);
    EnsureSurface(s, top);
    if (!top->surface) return;
    gdi::Surface& surf = *top->surface;
    RECT visible = VisibleInSurface(w, top, true);
    POINT o = SurfaceOrigin(w, top, true);
    // Takes rectangles relative to the window's corner. The cut by visible is needed because the
    // surface is shared: a child scrolled partly out of its parent must not draw over the
    // neighbours.
    auto fill = [&](RECT r, int color) {
        surf.Fill(Intersect(Offset(r, o.x, o.y), visible), SysColor(color));
    };
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    RECT in = Insets(w);
    bool border = (w->style & WS_BORDER) || (w->style & WS_DLGFRAME);
    if (border) {
        fill(RECT{0, 0, width, 1}, COLOR_WINDOWFRAME);
        fill(RECT{0, height - 1, width, height}, COLOR_WINDOWFRAME);
        fill(RECT{0, 0, 1, height}, COLOR_WINDOWFRAME);
        fill(RECT{width - 1, 0, width, height}, COLOR_WINDOWFRAME);
    }
    if (w->exStyle & WS_EX_CLIENTEDGE) {
        // A sunken edge inside the border: shadow above and left, light below and right, a dark inner
        // line, so that an empty edit box still shows where it is.
        int b = border ? 1 : 0, e = Metric(s, SM_CXEDGE);
        // Skipped when the edges from both sides would meet: with a border of 1 and an edge of 2,
        // the window must be more than 6 pixels wide and high.
        if (e > 0 && width > 2 * (b + e) && height > 2 * (b + e)) {
            auto frame = [&](int at, int light, int dark) {
                fill(RECT{at, at, width - at, at + 1}, dark);
                fill(RECT{at, at, at + 1, height - at}, dark);
                fill(RECT{at, height - at - 1, width - at, height - at}, light);
                fill(RECT{width - at - 1, at, width - at, height - at}, light);
            };
            frame(b, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
            if (e > 1) frame(b + 1, COLOR_BTNFACE, COLOR_WINDOWFRAME);
        }
    }
    // WS_CAPTION is made of the border and dialog frame bits together, so the whole mask is
    // compared; a plain border has just one of them and must not get a caption strip.
    if ((w->style & WS_CAPTION) == WS_CAPTION && (w->style & (WS_CHILD | WS_POPUP))) {
        int b = border ? 1 : 0;
        fill(RECT{b, b, width - b, b + Metric(s, SM_CYCAPTION)}, COLOR_ACTIVECAPTION);
    }
    for (int which : {SB_VERT, SB_HORZ}) {
        if (!(w->style & (which == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) continue;
        const ScrollBar& sb = which == SB_VERT ? w->vscroll : w->hscroll;
        DrawBarParts(Geometry(s, w, which), !sb.disabled, fill);
    }
    (void)in;
    MarkScreenChanged(s);
}

namespace {

// Who hears of a bar's use: a window of its own bars (lParam 0), a scroll bar control's parent of the
// control's (lParam the control).
std::pair<HWND, LPARAM> ScrollTarget(const Window* w, int which) {
    if (which == SB_CTL) return {w->parent ? w->parent->hwnd : nullptr, reinterpret_cast<LPARAM>(w->hwnd)};
    return {w->hwnd, 0};
}

// Where along its track the thumb must start for a scroll position, and back: the position a thumb start
// stands for, rounded to the nearest.
int PosForThumb(const ScrollBar& sb, const BarGeometry& g, int thumbStart) {
    int trackStart = g.vertical ? g.up.bottom : g.up.right;
    int trackEnd = g.vertical ? g.down.top : g.down.left;
    int thumbLen = g.vertical ? g.thumb.bottom - g.thumb.top : g.thumb.right - g.thumb.left;
    int room = trackEnd - trackStart - thumbLen;
    int movable = (sb.max - sb.min + 1) - std::max(sb.page, 1);
    // If the thumb cannot move, the position stays as it is; this also keeps the division below
    // from dividing by zero.
    if (room <= 0 || movable <= 0) return sb.pos;
    int offset = std::clamp(thumbStart - trackStart, 0, room);
    return sb.min + int((int64_t(offset) * movable + room / 2) / room);
}

// Drags the thumb while the pen stays down, as the platform's scroll bar does in a loop of its own: the
// window gets SB_THUMBTRACK for every new position, SB_THUMBPOSITION where the pen is lifted, then
// SB_ENDSCROLL. Other messages are dispatched meanwhile.
void TrackThumb(UserState& s, HWND hwnd, int which, POINT start) {
    auto w = Find(s, hwnd);
    if (!w) return;
    BarGeometry g = Geometry(s, w.get(), which);
    UINT msg = g.vertical ? WM_VSCROLL : WM_HSCROLL;
    auto [to, from] = ScrollTarget(w.get(), which);
    int thumbStart = g.vertical ? g.thumb.top : g.thumb.left;
    // How far into the thumb the pen took hold. With the thumb at 58 and the pen at 60 this is 2,
    // so a pen at 70 asks for a thumb start of 68 and the thumb does not jump to the pen.
    int grab = (g.vertical ? start.y : start.x) - thumbStart;
    ScrollBar* sb = BarOf(w.get(), which);
    sb->track = sb->pos;
    int track = sb->pos;
    SetCapture(hwnd);
    bool lifted = false;
    for (;;) {
        MSG m;
        BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got <= 0) {
            // GetMessageW has used up the quit request, so it is posted again with its code for
            // the program's own loop to see and end on.
            if (got == 0) PostQuitMessage(int(m.wParam));
            break;
        }
        bool pen = m.hwnd == hwnd && (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP);
        if (pen) {
            // Looked up again for each pen message, because a handler called in an earlier round
            // may have destroyed the window.
            w = Find(s, hwnd);
            if (!w) break;
            // Pen messages under the capture carry client coordinates; the bar lies in the frame.
            POINT origin = ClientOrigin(w.get());
            RECT win = ScreenRect(w.get());
            POINT p{GET_X_LPARAM(m.lParam) + origin.x - win.left,
                    GET_Y_LPARAM(m.lParam) + origin.y - win.top};
            g = Geometry(s, w.get(), which);
            sb = BarOf(w.get(), which);
            int pos = PosForThumb(*sb, g, (g.vertical ? p.y : p.x) - grab);
            // Moves that round to the same position send nothing, so the window does not redraw
            // for each pixel of pen travel.
            if (pos != track) {
                track = pos;
                // Stored before the message goes out, because the message carries just 16 bits of
                // the position; the handler can read the full value through GetScrollInfo with
                // SIF_TRACKPOS.
                sb->track = pos;
                Send(s, to, msg, MAKEWPARAM(SB_THUMBTRACK, WORD(pos)), from);
            }
            if (m.message == WM_LBUTTONUP) {
                lifted = true;
                break;
            }
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
        // A dispatched message may have destroyed the window or moved the capture elsewhere. The
        // drag then ends with lifted false, so no SB_THUMBPOSITION is sent.
        if (!Find(s, hwnd) || s.capture != hwnd) break;
    }
    if (s.capture == hwnd) ReleaseCapture();
    if (!Find(s, hwnd)) return;
    // The handler of this message may destroy the window, so the window is looked up once more
    // before SB_ENDSCROLL.
    if (lifted) Send(s, to, msg, MAKEWPARAM(SB_THUMBPOSITION, WORD(track)), from);
    if (auto again = Find(s, hwnd)) {
        BarOf(again.get(), which)->track = BarOf(again.get(), which)->pos;
        Send(s, to, msg, MAKEWPARAM(SB_ENDSCROLL, 0), from);
    }
}

}  // namespace

// Turns a tap into the scroll message for the part that was hit, followed by SB_ENDSCROLL. The
// bar's position is not changed here: the window that receives the message decides and calls
// SetScrollInfo. Taps outside the bar or on a disabled bar do nothing.
void ScrollBarTap(UserState& s, HWND hwnd, int which, POINT screenPt) {
    auto w = Find(s, hwnd);
    if (!w) return;
    BarGeometry g = Geometry(s, w.get(), which);
    RECT win = ScreenRect(w.get());
    // Geometry is relative to the window's corner, so the screen point is moved into the same
    // system before the tests.
    POINT p{screenPt.x - win.left, screenPt.y - win.top};
    if (!Contains(g.bar, p)) return;
    ScrollBar* bar = BarOf(w.get(), which);
    if (!bar || bar->disabled) return;
    UINT msg = g.vertical ? WM_VSCROLL : WM_HSCROLL;
    auto [to, from] = ScrollTarget(w.get(), which);
    int along = g.vertical ? p.y : p.x;
    int thumbStart = g.vertical ? g.thumb.top : g.thumb.left;
    int thumbEnd = g.vertical ? g.thumb.bottom : g.thumb.right;
    WORD code;
    if (Contains(g.up, p))
        code = SB_LINEUP;
    else if (Contains(g.down, p))
        code = SB_LINEDOWN;
    else if (Empty(g.thumb))
        return;
    else if (along < thumbStart)
        code = SB_PAGEUP;
    else if (along >= thumbEnd)
        code = SB_PAGEDOWN;
    else {
        // A tap on the thumb holds it: the pen drags it until lifted.
        if (s.penDown) {
            TrackThumb(s, hwnd, which, p);
            return;
        }
        code = SB_THUMBPOSITION;
    }
    Send(s, to, msg, MAKEWPARAM(code, code == SB_THUMBPOSITION ? WORD(bar->pos) : 0), from);
    // The first message may have destroyed the window, in which case nobody is told of the end.
    if (Find(s, hwnd)) Send(s, to, msg, MAKEWPARAM(SB_ENDSCROLL, 0), from);
}

int Metric(UserState& s, int index) {
    // Sizes are given for 96 dpi and scaled with the fraction dropped: 13 stays 13 at 96 dpi,
    // becomes 16 at 120 and 26 at 192. Border, dialog frame and edge widths are returned unscaled.
    auto scaled = [&](int v) { return v * s.dpi / 96; };
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
        case SM_CXVIRTUALSCREEN:
            return s.screenWidth;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return s.screenHeight;
        case SM_CYFULLSCREEN:
            return s.screenHeight - scaled(26);
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB:
            return scaled(13);
        case SM_CYCAPTION:
        case SM_CYMENU:
            return scaled(26);
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return scaled(32);
        case SM_CXSMICON:
        case SM_CYSMICON:
            return scaled(16);
        case SM_CXICONSPACING:
        case SM_CYICONSPACING:
            return scaled(64);
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return scaled(4);
        case SM_MOUSEPRESENT:
        case SM_DEBUG:
        default:
            return 0;
    }
}

COLORREF SysColor(int index) {
    // The index is the place in this table, so the rows must stay in the order of the COLOR_
    // constants; a row added in the middle would shift the colours after it.
    static const COLORREF colors[] = {
        RGB(200, 200, 200),  // COLOR_SCROLLBAR
        RGB(58, 110, 165),   // COLOR_BACKGROUND
        RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
        RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
        RGB(255, 255, 255),  // COLOR_MENU
        RGB(255, 255, 255),  // COLOR_WINDOW
        RGB(0, 0, 0),        // COLOR_WINDOWFRAME
        RGB(0, 0, 0),        // COLOR_MENUTEXT
        RGB(0, 0, 0),        // COLOR_WINDOWTEXT
        RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
        RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
        RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
        RGB(128, 128, 128),  // COLOR_APPWORKSPACE
        RGB(0, 0, 128),      // COLOR_HIGHLIGHT
        RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
        RGB(192, 192, 192),  // COLOR_BTNFACE
        RGB(128, 128, 128),  // COLOR_BTNSHADOW
        RGB(128, 128, 128),  // COLOR_GRAYTEXT
        RGB(0, 0, 0),        // COLOR_BTNTEXT
        RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
        RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
        RGB(0, 0, 0),        // COLOR_3DDKSHADOW
        RGB(223, 223, 223),  // COLOR_3DLIGHT
        RGB(0, 0, 0),        // COLOR_INFOTEXT
        RGB(255, 255, 225),  // COLOR_INFOBK
        RGB(255, 255, 255),  // COLOR_STATIC
        RGB(0, 0, 0),        // COLOR_STATICTEXT
    };
    // Programs may pass the index with the platform's flag bit set. It is removed before the range
    // check, which gives black for an unknown index.
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index >= int(sizeof(colors) / sizeof(colors[0]))) return 0;
    return colors[index];
}

// Fills the client area with the class background, through the given DC or, when dc is null,
// through one made and released here.
void FillBackground(UserState& s, Window* w, HDC dc) {
    HBRUSH brush = w->cls->background;
    uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    // (HBRUSH)(COLOR_x + 1) names a system colour rather than a brush.
    if (value > 0 && value <= COLOR_STATICTEXT + 1) brush = GetSysColorBrush(int(value - 1));
    RECT r = ClientRect(w);
    bool own = !dc;
    if (own) dc = MakeWindowDc(s, w, false, nullptr);
    FillRect(dc, &r, brush);
    // Only a DC made here is released; one that was passed in still belongs to the caller. Its
    // windowDcs entry goes too, so RetargetDcs will not touch a released handle.
    if (own) {
        gdi::ReleaseSurfaceDC(dc);
        s.windowDcs.erase(dc);
    }
    MarkScreenChanged(s);
}

// ---- entry points for the rest of the device layer ----

std::shared_ptr<gdi::Surface> ScreenSurface(Device& device) {
    std::shared_ptr<gdi::Surface> result;
    WithDeviceHeld(device, [&] {
        UserState& s = StateOf(device);
        if (s.screenDirty) Compose(s);
        result = s.screen;
    });
    return result;
}

// The copy is made while the device is held, so no composition can change the screen halfway
// through it.
std::shared_ptr<gdi::Surface> ScreenSnapshot(Device& device) {
    std::shared_ptr<gdi::Surface> copy;
    WithDeviceHeld(device, [&] {
        UserState& s = StateOf(device);
        if (s.screenDirty) Compose(s);
        copy =
            std::make_shared<gdi::Surface>(s.screen->Width(), s.screen->Height(), s.screen->BitsPerPixel());
        gdi::BlitSurface(*copy, 0, 0, *s.screen, RECT{0, 0, s.screen->Width(), s.screen->Height()});
    });
    return copy;
}

void ComposeScreen(Device& device) {
    WithDeviceHeld(device, [&] { Compose(StateOf(device)); });
}

uint64_t ScreenGeneration(Device& device) {
    uint64_t g = 0;
    WithDeviceHeld(device, [&] { g = StateOf(device).generation; });
    return g;
}

void SetScreenChangedCallback(Device& device, std::function<void()> callback) {
    WithDeviceHeld(device, [&] { StateOf(device).screenChanged = std::move(callback); });
}

// Puts a new surface in place instead of resizing the old one, so whoever still holds the earlier
// screen through ScreenSurface keeps an intact picture of the old size. Width and height are
// raised to at least 1.
void ResizeScreen(Device& device, int width, int height) {
    WithDeviceHeld(device, [&] {
        UserState& s = StateOf(device);
        s.screenWidth = std::max(1, width);
        s.screenHeight = std::max(1, height);
        s.root->rect = RECT{0, 0, s.screenWidth, s.screenHeight};
        s.screen = std::make_shared<gdi::Surface>(s.screenWidth, s.screenHeight, s.bpp);
        // The drawing layer is told of the size only when this device is the caller's current one.
        if (DevOrNull() == &device) gdi::SetScreenSize(s.screenWidth, s.screenHeight);
        MarkScreenChanged(s);
    });
}

void SetWorkArea(Device& device, const RECT& area) {
    WithDeviceHeld(device, [&] { StateOf(device).workArea = area; });
}

RECT WorkArea(Device& device) {
    RECT r{};
    WithDeviceHeld(device, [&] { r = StateOf(device).workArea; });
    return r;
}

std::string DumpWindows(Device& device) {
    std::ostringstream out;
    WithDeviceHeld(device, [&] { DumpTree(out, StateOf(device).root.get(), 0); });
    return out.str();
}

}  // namespace lx::user

using namespace lx;
using namespace lx::user;

LX_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        if (!hwnd) {
            // A null window means the whole desktop: each top-level window is invalidated
            // completely with erasing, whatever rect and erase say.
            for (auto& w : s.root->children) Invalidate(s, w.get(), nullptr, true, true);
            return TRUE;
        }
        auto w = Find(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        Invalidate(s, w.get(), rect, erase != 0, true);
        return TRUE;
    });
}

LX_API BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        if (!hwnd) return TRUE;
        auto w = Find(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Counts as an answer to WM_PAINT. A procedure that validates by hand instead of calling
        // BeginPaint is thus not validated a second time by DispatchMessageW or UpdateTree.
        ++w->paints;
        Validate(w.get(), rect);
        return TRUE;
    });
}

LX_API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        auto w = Find(State(), hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (rect) *rect = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
        return w->hasUpdate ? TRUE : FALSE;
    });
}

namespace {
// Paints now what waits for painting, a window first and then its children, by sending WM_PAINT
// instead of leaving it to the message loop. A hidden window ends the descent, and so does a child
// owned by another thread.
void UpdateTree(UserState& s, const std::shared_ptr<Window>& w) {
    if (!IsVisible(w.get())) return;
    if (w->hasUpdate && !w->inPaint) {
        int before = w->paints;
        Send(s, w->hwnd, WM_PAINT, 0, 0);
        if (w->destroyed) return;
        // Mirrors DispatchMessageW: a procedure that ignored the message leaves the window
        // validated, or its message loop would ask for the paint again.
        if (w->paints == before) Validate(w.get(), nullptr);
    }
    // Copied because a child's paint handler may create or destroy siblings during the walk.
    for (auto& c : std::vector<std::shared_ptr<Window>>(w->children))
        if (!c->destroyed && c->tid == w->tid) UpdateTree(s, c);
}
}  // namespace

LX_API BOOL UpdateWindow(HWND hwnd) {
    return WindowEdge<BOOL>(FALSE, hwnd, [&](UserState& s, const WindowPtr& w) -> BOOL {
        UpdateTree(s, w);
        return TRUE;
    });
}

LX_API HDC GetDC(HWND hwnd) {
    return Edge<HDC>(nullptr, [&]() -> HDC {
        UserState& s = State();
        if (!hwnd) {
            HDC dc = gdi::CreateSurfaceDC(s.screen, POINT{0, 0}, RECT{0, 0, s.screenWidth, s.screenHeight});
            // Recorded without a window, so ReleaseDC repaints no children for a screen DC.
            if (dc) s.windowDcs[dc] = UserState::DcInfo{nullptr, false};
            return dc;
        }
        auto w = Find(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        return MakeWindowDc(s, w.get(), false, nullptr);
    });
}

LX_API HDC GetWindowDC(HWND hwnd) {
    return Edge<HDC>(nullptr, [&]() -> HDC {
        UserState& s = State();
        if (!hwnd) return GetDC(nullptr);
        auto w = Find(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        return MakeWindowDc(s, w.get(), true, nullptr);
    });
}

// Removes the DC's record, lets the covered children paint again and frees the DC. A DC without a
// record, such as one already released, returns 0. The window argument is not used: the record
// knows the window.
LX_API int ReleaseDC(HWND, HDC dc) {
    return Edge<int>(0, [&]() -> int {
        UserState& s = State();
        auto it = s.windowDcs.find(dc);
        if (it == s.windowDcs.end()) return 0;
        UserState::DcInfo info = it->second;
        s.windowDcs.erase(it);
        // An empty clip means nothing could be drawn, so no child needs repainting.
        if (info.hwnd && !Empty(info.clip))
            if (auto w = Find(s, info.hwnd)) RepaintChildrenUnder(s, w.get(), info.clip);
        gdi::ReleaseSurfaceDC(dc);
        MarkScreenChanged(s);
        return 1;
    });
}

// Starts a paint: takes the pending update area, draws the frame, makes a DC limited to that area
// and has the background erased. EndPaint must follow, since inPaint stays set until then and
// PaintCandidate skips the window.
LX_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    return WindowEdge<HDC>(nullptr, hwnd, [&](UserState& s, const WindowPtr& w) -> HDC {
        if (!ps) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        *ps = PAINTSTRUCT{};
        ++w->paints;
        // Update area and erase mark are read before Validate, which ends the pending update.
        // Validating this early also means that an invalidation made by the handler while painting
        // counts as new and brings another WM_PAINT.
        RECT update = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
        bool erase = w->erase;
        Validate(w.get(), nullptr);
        w->inPaint = true;
        DrawNonClient(s, w.get());
        HDC dc = MakeWindowDc(s, w.get(), false, &update);
        ps->hdc = dc;
        ps->rcPaint = update;
        ps->fErase = FALSE;
        // fErase tells the program whether it must erase by itself: it is TRUE when an erase was
        // due and the handler of WM_ERASEBKGND returned 0, as DefWindowProcW does for a class
        // without a background.
        if (erase) ps->fErase = Send(s, hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
        return dc;
    });
}

LX_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        // Cleared even when ps is null, so the window can be asked to paint again whatever the
        // caller passes.
        if (auto w = Find(s, hwnd)) w->inPaint = false;
        if (ps && ps->hdc) ReleaseDC(hwnd, ps->hdc);
        return TRUE;
    });
}

// ---- system colours and metrics ----

LX_API DWORD GetSysColor(int index) {
    return SysColor(index);
}

LX_API HBRUSH GetSysColorBrush(int index) {
    return Edge<HBRUSH>(nullptr, [&]() -> HBRUSH {
        UserState& s = State();
        index &= ~SYS_COLOR_INDEX_FLAG;
        if (index < 0 || index > COLOR_STATICTEXT) return nullptr;
        // Made on first use and then kept, so repeated calls for a colour return the same shared
        // brush.
        HBRUSH& b = s.sysBrushes[index];
        if (!b) b = CreateSolidBrush(SysColor(index));
        return b;
    });
}

LX_API int GetSystemMetrics(int index) {
    return Edge<int>(0, [&] { return Metric(State(), index); });
}

LX_API UINT GetDoubleClickTime(void) {
    return 500;
}

// ---- cursors ----

LX_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return Edge<HCURSOR>(nullptr, [&]() -> HCURSOR {
        uintptr_t id = reinterpret_cast<uintptr_t>(name);
        // The system's cursors are named by their numbers; a module's come from its cursor groups, at the
        // system's cursor size, shared as the platform's loaded cursors are.
        if (!instance && IS_INTRESOURCE(name) && id >= 32512 && id <= 32651)
            return reinterpret_cast<HCURSOR>(id);
        if (!instance || !name) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        return static_cast<HCURSOR>(LoadImageW(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    });
}

LX_API HCURSOR SetCursor(HCURSOR cursor) {
    return Edge<HCURSOR>(nullptr, [&]() -> HCURSOR {
        UserState& s = State();
        HCURSOR old = s.cursor;
        s.cursor = cursor;
        if (old != cursor) MarkScreenChanged(s);
        return old;
    });
}

LX_API HCURSOR GetCursor(void) {
    return Edge<HCURSOR>(nullptr, [&] { return State().cursor; });
}

LX_API int ShowCursor(BOOL show) {
    return Edge<int>(0, [&] {
        UserState& s = State();
        s.cursorShow += show ? 1 : -1;
        // Returns the new count, which goes down with each hide and up with each show, so calls
        // have to be paired.
        return s.cursorShow;
    });
}

LX_API BOOL GetCursorPos(LPPOINT pt) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        if (!pt) return FALSE;
        *pt = State().cursorPos;
        return TRUE;
    });
}

LX_API BOOL SetCursorPos(int x, int y) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        State().cursorPos = POINT{x, y};
        return TRUE;
    });
}

LX_API BOOL GetClipCursor(LPRECT rect) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        if (!rect) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        UserState& s = State();
        *rect = s.cursorClip ? *s.cursorClip : RECT{0, 0, s.screenWidth, s.screenHeight};
        return TRUE;
    });
}

LX_API BOOL ClipCursor(const RECT* rect) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        if (rect)
            s.cursorClip = Intersect(*rect, RECT{0, 0, s.screenWidth, s.screenHeight});
        else
            s.cursorClip.reset();
        return TRUE;
    });
}

// ---- scroll bars ----

namespace lx::user {

// Adds or removes one of a window's own bars through its style bit. A call that changes nothing
// returns before any message, so a WM_SIZE handler that sets the same scroll range again does not
// start an endless exchange.
void ShowBar(UserState& s, const WindowPtr& w, DWORD styleBit, bool show) {
    if (((w->style & styleBit) != 0) == show) return;
    if (show)
        w->style |= styleBit;
    else
        w->style &= ~styleBit;
    // The client area grows or shrinks by the bar: the window learns its new size and paints again.
    Invalidate(s, w.get(), nullptr, true, true);
    RetargetDcs(s, w.get());
    MarkScreenChanged(s);
    RECT c = ClientRect(w.get());
    // Sent last, when held DCs and the update area already fit the new client size. The handler
    // may destroy the window, so callers look it up again.
    Send(s, w->hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
}

bool IsScrollBarControl(const Window* w) {
    return w->cls && Lower(w->cls->name) == u"scrollbar";
}

// Paints into a DC with client coordinates, while Geometry counts from the window's corner, so the
// insets are subtracted from each part. Both the bar's own disabled mark and WS_DISABLED turn it
// grey.
void PaintScrollBarControl(UserState& s, HWND hwnd, HDC dc) {
    auto w = Find(s, hwnd);
    if (!w || !IsScrollBarControl(w.get())) return;
    const ScrollBar& sb = (w->style & SBS_VERT) ? w->vscroll : w->hscroll;
    bool enabled = !sb.disabled && !(w->style & WS_DISABLED);
    RECT in = Insets(w.get());
    BarGeometry g = Geometry(s, w.get(), SB_CTL);
    DrawBarParts(g, enabled, [&](RECT r, int color) {
        // Parts are placed in window coordinates; the control has no frame of its own to offset by.
        RECT c = Offset(r, -in.left, -in.top);
        FillRect(dc, &c, GetSysColorBrush(color));
    });
    // The bar with the focus shows it on its thumb, as keys move it.
    if (enabled && GetFocus() == hwnd && !Empty(g.thumb)) {
        RECT t = Offset(g.thumb, -in.left, -in.top);
        // The focus mark sits 2 pixels inside the thumb at 96 dpi and 4 at 192; a thumb too small
        // for it shows none.
        int inset = 2 * std::max(1, GetDeviceCaps(dc, LOGPIXELSY) / 96);
        RECT f{t.left + inset, t.top + inset, t.right - inset, t.bottom - inset};
        if (!Empty(f)) DrawFocusRect(dc, &f);
    }
}

}  // namespace lx::user

LX_API BOOL ShowScrollBar(HWND hwnd, int which, BOOL show) {
    return WindowEdge<BOOL>(FALSE, hwnd, [&](UserState& s, const WindowPtr& w) -> BOOL {
        if (which == SB_CTL) {
            ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
            return TRUE;
        }
        if (which != SB_VERT && which != SB_HORZ && which != SB_BOTH) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        for (int bar : {SB_VERT, SB_HORZ}) {
            if (which != SB_BOTH && which != bar) continue;
            // Marks the bar as one the program uses, so SetScrollInfo may later take it away and
            // bring it back as the range changes.
            BarOf(w.get(), bar)->owned = true;
            ShowBar(s, w, bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL, show != FALSE);
            // ShowBar sends WM_SIZE, whose handler may have destroyed the window before the second
            // bar's turn.
            if (!Find(s, hwnd)) break;
        }
        return TRUE;
    });
}

// Changes the parts named in fMask, clamps the result and decides whether the bar is shown, greyed
// or removed. It returns the position after clamping, which can differ from nPos: with 0 to 99 and
// page 10, a request for 95 returns 90.
LX_API int SetScrollInfo(HWND hwnd, int which, LPCSCROLLINFO si, BOOL redraw) {
    return WindowEdge<int>(0, hwnd, [&](UserState& s, const WindowPtr& w) -> int {
        ScrollBar* sb = BarOf(w.get(), which);
        if (!sb || !si ||
            (si->cbSize != sizeof(SCROLLINFO) && si->cbSize != sizeof(SCROLLINFO) - sizeof(int))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (si->fMask & SIF_RANGE) {
            sb->min = si->nMin;
            sb->max = si->nMax;
        }
        // nPage is unsigned but stored as an int, so larger values are cut before they could turn
        // negative.
        if (si->fMask & SIF_PAGE) sb->page = int(std::min<UINT>(si->nPage, 0x7FFFFFFF));
        if (si->fMask & SIF_POS) sb->pos = si->nPos;
        ClampBar(*sb);
        // Outside a drag the tracking position is the position itself.
        if (si->fMask & (SIF_POS | SIF_RANGE | SIF_PAGE)) sb->track = sb->pos;
        int range = sb->max - sb->min + 1;
        // A range of 0 to 99 with page 100 has nothing to scroll, while page 99 leaves one step.
        bool scrolls = sb->max > sb->min && (sb->page == 0 || sb->page < range);
        if (which == SB_CTL) {
            sb->disabled = !scrolls;
            if (redraw) Invalidate(s, w.get(), nullptr, true, false);
            return sb->pos;
        }
        DWORD styleBit = which == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
        // A window created with the bar style counts as using the bar from the first call on. A
        // window that never had the bar is not given one here.
        if (w->style & styleBit) sb->owned = true;
        if (sb->owned && (si->fMask & (SIF_RANGE | SIF_PAGE))) {
            // A bar with nothing to scroll leaves the window, unless the program asks to keep it greyed.
            bool keep = scrolls || (si->fMask & SIF_DISABLENOSCROLL);
            sb->disabled = !scrolls;
            if (keep != ((w->style & styleBit) != 0)) {
                ShowBar(s, w, styleBit, keep);
                // ShowBar has already invalidated the window, so nothing is drawn here, and its
                // WM_SIZE handler may have destroyed the window or set the bar anew.
                return Find(s, hwnd) ? sb->pos : 0;
            }
        }
        if (redraw && IsVisible(w.get()) && (w->style & styleBit)) DrawNonClient(s, w.get());
        return sb->pos;
    });
}

LX_API BOOL GetScrollInfo(HWND hwnd, int which, LPSCROLLINFO si) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        auto w = Find(State(), hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        ScrollBar* sb = BarOf(w.get(), which);
        if (!sb || !si) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (si->fMask & SIF_RANGE) {
            si->nMin = sb->min;
            si->nMax = sb->max;
        }
        if (si->fMask & SIF_PAGE) si->nPage = UINT(sb->page);
        if (si->fMask & SIF_POS) si->nPos = sb->pos;
        // Written only if the caller's structure is large enough to hold this last member; the
        // shorter form must not be written past its end.
        if ((si->fMask & SIF_TRACKPOS) && si->cbSize >= sizeof(SCROLLINFO)) si->nTrackPos = sb->track;
        return TRUE;
    });
}

LX_API int SetScrollPos(HWND hwnd, int which, int pos, BOOL redraw) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    // Read before the change, because the function returns the former position. It is 0 if the
    // window or bar does not exist.
    int old = GetScrollPos(hwnd, which);
    si.nPos = pos;
    SetScrollInfo(hwnd, which, &si, redraw);
    return old;
}

LX_API int GetScrollPos(HWND hwnd, int which) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, which, &si) ? si.nPos : 0;
}

LX_API BOOL SetScrollRange(HWND hwnd, int which, int min, int max, BOOL redraw) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, min, max, 0, 0, 0};
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        auto w = Find(State(), hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // The widest span accepted is 65534: 0 to 65534 passes, 0 to 70000 is refused and leaves
        // the bar unchanged. SetScrollInfo has no such limit.
        if (max - min > 0x7FFF * 2) {
            SetLastError(ERROR_INVALID_SCROLLBAR_RANGE);
            return FALSE;
        }
        SetScrollInfo(hwnd, which, &si, redraw);
        return TRUE;
    });
}

LX_API BOOL GetScrollRange(HWND hwnd, int which, LPINT min, LPINT max) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
    // On failure the caller's variables stay as they were; either pointer may be null if that end
    // is not wanted.
    if (!GetScrollInfo(hwnd, which, &si)) return FALSE;
    if (min) *min = si.nMin;
    if (max) *max = si.nMax;
    return TRUE;
}
