// The HVEditBox window: one EditBox object per window in its 4 extra bytes, painted into a kept 24-bit
// window picture through a canvas of the (possibly turned) text plane.
#include "editbox.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>

#include "editbox_text.h"
#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "module_state.h"
#include "orientation.h"

namespace lxkfull {

namespace {

constexpr UINT_PTR kCaretTimer = 1;
// Each tick flips the caret, so a full cycle of shown and hidden takes one second.
constexpr UINT kCaretBlinkMs = 500;
constexpr COLORREF kSelectionColor = 0xD69431;  // red 49, green 148, blue 214
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0;
// In pixels: a 24-bit tile covers 32 rows of 96 bytes, 3072 bytes in all.
constexpr LONG kTurnTile = 32;

// A top-down DIB section with its pixels: 24-bit, or 16-bit with 5-6-5 fields.
struct Picture {
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    LONG width = 0;
    LONG height = 0;
    LONG stride = 0;
    int bytes = 3;  // per pixel

    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() { Drop(); }
    // Replaces whatever picture was held. Sizes below 1 are raised to 1, so an empty client area
    // still gets a valid bitmap, and width and height then read 1 rather than 0. On failure the
    // picture is left empty.
    bool Make(LONG w, LONG h, int pixelBytes = 3) {
        Drop();
        // BI_BITFIELDS expects the three colour masks directly behind the header, which BITMAPINFO
        // alone has no room for. At 24 bits they stay zero and the compression stays BI_RGB.
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } bi{};
        bi.header.biSize = sizeof(BITMAPINFOHEADER);
        bi.header.biWidth = std::max<LONG>(w, 1);
        bi.header.biHeight = -std::max<LONG>(h, 1);
        bi.header.biPlanes = 1;
        bi.header.biBitCount = WORD(pixelBytes * 8);
        if (pixelBytes == 2) {
            bi.header.biCompression = BI_BITFIELDS;
            bi.masks[0] = 0xF800;
            bi.masks[1] = 0x07E0;
            bi.masks[2] = 0x001F;
        }
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p,
                                  nullptr, 0);
        if (!bitmap) return false;
        bits = static_cast<uint8_t*>(p);
        width = std::max<LONG>(w, 1);
        height = std::max<LONG>(h, 1);
        bytes = pixelBytes;
        // Rows are padded to 4 bytes: 5 pixels take 16 bytes at 24 bits (15 rounded up) and 12 at
        // 16 bits (10 rounded up).
        stride = (width * pixelBytes + 3) & ~3;
        return true;
    }
    // Clears the handle as well, so a second call does nothing and the picture tests false until
    // Make succeeds again.
    void Drop() {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
        bits = nullptr;
        width = height = stride = 0;
    }
    explicit operator bool() const { return bitmap != nullptr; }
};

// A memory DC with one object selected, restored and deleted with the object.
class MemoryDc {
  public:
    // A null object gives a plain DC with nothing of ours selected, which is enough for measuring
    // text.
    explicit MemoryDc(HGDIOBJ object) : dc_(CreateCompatibleDC(nullptr)) {
        if (dc_ && object) old_ = SelectObject(dc_, object);
    }
    ~MemoryDc() {
        if (!dc_) return;
        // The object has to leave the DC before its owner deletes it or selects it elsewhere. A
        // MemoryDc must therefore not outlive the picture it was made for.
        if (old_) SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HDC Get() const { return dc_; }

  private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

bool IsLargeScreen() {
    // Either side is enough, so the answer is the same for 640 x 480 and 480 x 640.
    return GetSystemMetrics(SM_CXSCREEN) >= 640 || GetSystemMetrics(SM_CYSCREEN) >= 640;
}

// The whole state of one window. Text is laid out, scrolled and drawn on an upright plane; only
// the finished canvas, the caret rectangle and pen positions are converted between plane and
// client coordinates. Message handlers change this state, set the flags below and invalidate, and
// Paint does the drawing later.
struct EditBox {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    EditText text;
    CharWidths widths;
    // Borrowed from whoever sent WM_SETFONT and not deleted here, so it must stay valid while the
    // box uses it. Null means the system font.
    HFONT font = nullptr;
    // Borrowed as well; its size is read once, when HVEM_SETBACKGROUND arrives.
    HBITMAP background = nullptr;
    LONG backgroundWidth = 0;
    LONG backgroundHeight = 0;
    HBRUSH selectionBrush = nullptr;
    bool capitalize = true;
    bool largeScreen = false;
    LONG leftMargin = 2;
    LONG topMargin = 2;
    LONG lineHeight = 0;
    // The view is the half-open range from topLine to bottomLine. bottomLine is topLine plus
    // visibleLines and can lie past the last line when the text is short.
    int topLine = 0;
    int bottomLine = 0;
    int visibleLines = 0;
    LONG clientWidth = 0;
    LONG clientHeight = 0;
    Picture picture;  // the window picture, client size
    Picture canvas;   // the text plane
    // The canvas's background (the skin picture stretched to the plane, or white), made once for each
    // size and picture and copied under the text at every paint.
    Picture backdrop;
    bool backdropReady = false;
    // relayout asks for a new layout of the whole text, repaint only for a new picture from the
    // present layout. Paint clears both once it has drawn.
    bool relayout = true;
    bool repaint = true;
    bool caretShown = false;
    bool penSelecting = false;
    bool wordMode = false;
    // The word that was double-tapped; while the pen drags on, PenMove keeps it inside the
    // selection.
    int wordStart = 0;
    int wordEnd = 0;

    ~EditBox() {
        if (selectionBrush) DeleteObject(selectionBrush);
    }

    // Gives 0 to 3: the first style bit adds a quarter turn and the second a half turn, so both
    // together make 3 and odd values swap width and height.
    int Orientation() const { return ((style & kEditTurned) ? 1 : 0) + ((style & kEditTurnedOther) ? 2 : 0); }
    bool Turned() const { return (style & kEditTurned) != 0; }
    // A client area of 80 x 240 on a turned box holds a text plane of 240 x 80.
    LONG PlaneWidth() const { return Turned() ? clientHeight : clientWidth; }
    LONG PlaneHeight() const { return Turned() ? clientWidth : clientHeight; }
    LayoutParams Params() const {
        LayoutParams p;
        p.width = PlaneWidth();
        p.leftMargin = leftMargin;
        p.topMargin = topMargin;
        // lineHeight is 0 until the first Measure, so it is kept at 1 or more for the layout and
        // the hit test.
        p.lineHeight = std::max<LONG>(lineHeight, 1);
        p.tabWidth = largeScreen ? 114 : 57;
        p.multiLine = (style & ES_MULTILINE) != 0;
        return p;
    }
    void TakeClientRect() {
        RECT r{0, 0, 0, 0};
        GetClientRect(hwnd, &r);
        clientWidth = r.right - r.left;
        clientHeight = r.bottom - r.top;
    }
    // The background need not be erased, since Paint covers the whole client area with the kept
    // picture.
    void Invalidate() { InvalidateRect(hwnd, nullptr, FALSE); }
    // The text changed: the model lays out again what the edits touched.
    void TextChanged() { Invalidate(); }
    // The font, size or margins changed: the whole text is laid out again.
    void Relayout() {
        relayout = true;
        Invalidate();
    }
};

EditBox* BoxOf(HWND hwnd) {
    // Null before Create has stored the pointer and again once WM_DESTROY has cleared it.
    return reinterpret_cast<EditBox*>(GetWindowLongW(hwnd, 0));
}

// Every box of the process, so that boxes whose window is never destroyed (the process ends with the
// keyboard still resident) are freed with the process; the window's bytes point into this list.
using BoxList = std::map<HWND, std::unique_ptr<EditBox>>;
lx::PerProcess<BoxList> gBoxes;

// ---- layout and scrolling ----

int MaxTopLine(const EditBox& box) {
    // With 10 lines and 4 visible the last top line is 6; with 3 lines the difference is negative
    // and the view stays at 0.
    return std::max(0, box.text.LineCount() - box.visibleLines);
}

void SetTopLine(EditBox& box, int top) {
    box.topLine = std::clamp(top, 0, MaxTopLine(box));
    box.bottomLine = box.topLine + box.visibleLines;
}

void UpdateScrollBar(EditBox& box, bool range) {
    if (!(box.style & (WS_VSCROLL | WS_HSCROLL))) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // The bar stays, greyed while the text fits: a bar that came and went would change the box's client
    // size, and with it the layout that decides whether the bar is needed.
    si.fMask = SIF_POS | (range ? SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL : 0);
    si.nMin = 0;
    // Together with the page size this makes the bar end at the last top line: for 10 lines and a
    // page of 4, nMax is 9 and the furthest position is 9 - 4 + 1 = 6, as MaxTopLine gives.
    si.nMax = std::max(0, box.text.LineCount() - 1);
    si.nPage = UINT(std::max(0, box.visibleLines));
    // On a box with this style the bar runs backwards: with 10 lines, 4 visible and the view at
    // the top, the position is 10 - 4 - 0 = 6. Scroll undoes the same sum for the thumb.
    si.nPos =
        (box.style & kEditTurnedOther) ? box.text.LineCount() - box.visibleLines - box.topLine : box.topLine;
    SetScrollInfo(box.hwnd, box.Turned() ? SB_HORZ : SB_VERT, &si, TRUE);
}

// Scrolls just far enough that `line` is inside the view.
void ShowLine(EditBox& box, int line) {
    if (line < box.topLine)
        SetTopLine(box, line);
    else if (line >= box.topLine + box.visibleLines)
        SetTopLine(box, line - box.visibleLines + 1);
}

// With the font selected into `dc`: lays out when needed and counts the visible lines; after a layout the
// caret's line is scrolled into view and the scroll bar takes the new range.
void Measure(EditBox& box, HDC dc) {
    HGDIOBJ oldFont =
        SelectObject(dc, box.font ? static_cast<HGDIOBJ>(box.font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    // Has to come before Params() is taken below, because the layout places its lines by this
    // height.
    if (GetTextMetricsW(dc, &tm)) box.lineHeight = std::max<LONG>(tm.tmHeight, 1);
    if (box.relayout) box.text.RequestLayout();
    // Kept in a variable because the steps after Layout still need to know that one was made.
    const bool layout = box.text.LayoutNeeded();
    if (layout)
        box.text.Layout(box.Params(), box.widths, [dc](WCHAR c) {
            // Measures one character in the font selected above, which is why the selection comes
            // first. A failed call counts as width 0.
            SIZE size{0, 0};
            return GetTextExtentPoint32W(dc, &c, 1, &size) ? size.cx : LONG(0);
        });
    // Counts whole lines only: a plane 100 high with margins of 2 and lines of 16 shows (100 - 4)
    // / 16 = 6. Margins larger than the plane give 0 rather than a negative count.
    box.visibleLines =
        std::max<LONG>(0, (box.PlaneHeight() - 2 * box.topMargin) / std::max<LONG>(box.lineHeight, 1));
    if (layout) {
        const int caretLine = box.text.LineOf(box.text.Caret());
        if (caretLine < box.topLine)
            box.topLine = caretLine;
        else if (caretLine >= box.topLine + box.visibleLines)
            box.topLine = caretLine - box.visibleLines + 1;
        box.bottomLine = box.topLine + box.visibleLines;
        if (box.bottomLine > box.text.LineCount()) SetTopLine(box, box.text.LineCount() - box.visibleLines);
        box.bottomLine = box.topLine + box.visibleLines;
        // Clearing relayout keeps EnsureLayout from doing the work twice. repaint is set because
        // the kept picture still shows the old layout, which matters when Measure ran outside
        // Paint.
        box.relayout = false;
        box.repaint = true;
        UpdateScrollBar(box, true);
    }
    SelectObject(dc, oldFont);
}

// Brings the layout up to date outside painting, for the messages that work on lines and rectangles.
void EnsureLayout(EditBox& box) {
    // Handlers that use line numbers or cell positions call this first, since an edit only marks
    // the layout as stale and several messages can arrive before the next paint.
    if (!box.relayout && !box.text.LayoutNeeded()) return;
    MemoryDc dc(nullptr);
    if (dc.Get()) Measure(box, dc.Get());
}

// ---- painting ----

RECT CaretRect(const EditBox& box) {
    // The caret is two pixels wide and straddles the left edge of its cell: a cell starting at 40
    // gives 39 to 41. The scroll offset is taken off on the plane, before the rectangle is mapped
    // to the window.
    const RECT rc = box.text.CellRect(box.text.Caret());
    const LONG shift = LONG(box.topLine) * box.lineHeight;
    RECT plane{rc.left - 1, rc.top - shift, rc.left + 1, rc.bottom - shift};
    return MapPixelRect(box.Orientation(), plane, box.clientWidth, box.clientHeight);
}

bool CaretVisible(const EditBox& box) {
    const int line = box.text.LineOf(box.text.Caret());
    return box.caretShown && line >= box.topLine && line < box.bottomLine;
}

// Draws the backdrop for the canvas's size, once.
bool MakeBackdrop(EditBox& box) {
    Picture& b = box.backdrop;
    const LONG pw = box.canvas.width, ph = box.canvas.height;
    if (box.backdropReady && b && b.width == pw && b.height == ph) return true;
    // Cleared before the work starts, so a failure part way leads to another attempt at the next
    // paint.
    box.backdropReady = false;
    if (!b.Make(pw, ph)) return false;
    if (box.background) {
        MemoryDc dc(b.bitmap);
        MemoryDc source(box.background);
        if (!dc.Get()) return false;
        StretchBlt(dc.Get(), 0, 0, pw, ph, source.Get(), 0, 0, box.backgroundWidth, box.backgroundHeight,
                   SRCCOPY);
    } else {
        // With every byte 0xFF each 24-bit pixel is white, and the row padding does no harm.
        std::memset(b.bits, 0xFF, size_t(b.stride) * size_t(b.height));
    }
    box.backdropReady = true;
    return true;
}

void DrawCanvas(EditBox& box) {
    const LONG pw = box.PlaneWidth(), ph = box.PlaneHeight();
    // Compares against at least 1 because Make raises smaller sizes to 1; otherwise an empty plane
    // would get a new canvas at every paint.
    if ((box.canvas.width != std::max<LONG>(pw, 1) || box.canvas.height != std::max<LONG>(ph, 1) ||
         !box.canvas) &&
        !box.canvas.Make(pw, ph))
        return;
    if (!MakeBackdrop(box)) return;
    // One block copy is enough because MakeBackdrop has just ensured the same width, height and
    // pixel size, and so the same stride.
    std::memcpy(box.canvas.bits, box.backdrop.bits, size_t(box.canvas.stride) * size_t(box.canvas.height));
    MemoryDc dc(box.canvas.bitmap);
    HDC hdc = dc.Get();
    if (!hdc) return;
    HGDIOBJ oldFont =
        SelectObject(hdc, box.font ? static_cast<HGDIOBJ>(box.font) : GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, TRANSPARENT);
    // Remembers the colour the DC has now, so SetTextColor is called only where selected and plain
    // text meet.
    COLORREF color = kBlack;
    SetTextColor(hdc, color);
    const LONG shift = LONG(box.topLine) * box.lineHeight;
    const int lastLine = std::min(box.bottomLine, box.text.LineCount());
    for (int line = std::max(0, box.topLine); line < lastLine; ++line) {
        const int end = box.text.LineEnd(line);
        for (int k = box.text.LineStart(line); k <= end; ++k) {
            const WCHAR ch = box.text.Char(k);
            // Line ends and other control characters have no glyph. A tab passes this test so that
            // its cell can still get the selection colour, and is skipped before the drawing.
            if (ch < 32 && ch != kCharTab) continue;
            RECT r = box.text.CellRect(k, line);
            r.top -= shift;
            r.bottom -= shift;
            const bool selected = box.text.Selected(k);
            if (selected) FillRect(hdc, &r, box.selectionBrush);
            if (ch == kCharTab) continue;
            const COLORREF want = selected ? kWhite : kBlack;
            if (want != color) SetTextColor(hdc, color = want);
            // Each character is drawn alone in the cell the layout gave it, so that glyphs, caret
            // and pen positions agree to the pixel.
            DrawTextW(hdc, &ch, 1, &r, DT_NOPREFIX);
        }
    }
    SelectObject(hdc, oldFont);
}

// The canvas turned into the window picture as the orientation maps it (the mapping of TurnPixels), in
// tiles so that both pictures are walked in cache-sized pieces, and packed to 5-6-5 as the device packs it
// when the picture is 16-bit.
void TurnCanvas(EditBox& box) {
    const int orientation = box.Orientation() & 3;
    const Picture& c = box.canvas;
    Picture& w = box.picture;
    const LONG pw = c.width, ph = c.height;
    const bool quarter = (orientation & 1) != 0;
    // The loops below do not check bounds, so a picture too small for the turned canvas is left
    // untouched.
    if (w.width < (quarter ? ph : pw) || w.height < (quarter ? pw : ph)) return;
    // Signed types, because the steps below also run backwards through the picture.
    const ptrdiff_t bytes = w.bytes, stride = w.stride;
    for (LONG y0 = 0; y0 < ph; y0 += kTurnTile) {
        const LONG y1 = std::min(ph, y0 + kTurnTile);
        for (LONG x0 = 0; x0 < pw; x0 += kTurnTile) {
            const LONG x1 = std::min(pw, x0 + kTurnTile);
            for (LONG y = y0; y < y1; ++y) {
                const uint8_t* src = c.bits + size_t(y) * size_t(c.stride) + size_t(x0) * 3;
                // Where plane pixel (0, y) lands, and how far each step along x moves in the window.
                uint8_t* row;
                ptrdiff_t step;
                // On a plane 4 wide and 2 high, pixel (0, 1) starts at window column 1, row 3 for
                // orientation 1 and moves up a row with each x; for orientation 3 it starts at
                // column 0, row 0 and moves down.
                switch (orientation) {
                    case 0:
                        row = w.bits + y * stride, step = bytes;
                        break;
                    case 1:
                        row = w.bits + (pw - 1) * stride + y * bytes, step = -stride;
                        break;
                    case 2:
                        row = w.bits + (ph - 1 - y) * stride + (pw - 1) * bytes, step = -bytes;
                        break;
                    default:
                        row = w.bits + (ph - 1 - y) * bytes, step = stride;
                        break;
                }
                // Jumps to the tile's first pixel: for orientation 2 at 24 bits, x0 = 32 lies 96
                // bytes before the row's start point.
                uint8_t* dst = row + x0 * step;
                if (bytes == 2) {
                    for (LONG x = x0; x < x1; ++x, src += 3, dst += step) {
                        // The source bytes are blue, green, red. The selection colour (red 49,
                        // green 148, blue 214) packs to 0x3000 | 0x04A0 | 0x001A = 0x34BA, stored
                        // low byte first as BA, 34.
                        const uint16_t v =
                            uint16_t(((src[2] & 0xF8) << 8) | ((src[1] & 0xFC) << 3) | (src[0] >> 3));
                        dst[0] = uint8_t(v);
                        dst[1] = uint8_t(v >> 8);
                    }
                } else {
                    for (LONG x = x0; x < x1; ++x, src += 3, dst += step) {
                        dst[0] = src[0];
                        dst[1] = src[1];
                        dst[2] = src[2];
                    }
                }
            }
        }
    }
}

void Paint(EditBox& box) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(box.hwnd, &ps);
    if (!dc) return;
    if (!box.picture) {
        // On a 16-bit screen the window picture is kept in the screen's own 5-6-5 form, made while turning
        // the canvas, so that copying it to the window is a plain copy of its rows.
        const int bytes = GetDeviceCaps(dc, BITSPIXEL) == 16 ? 2 : 3;
        // A new bitmap has no content yet, so it is marked for a full layout and drawing.
        if (box.picture.Make(box.clientWidth, box.clientHeight, bytes)) box.relayout = true;
    }
    // Edits set neither flag and only invalidate, so LayoutNeeded is what brings changed text in.
    // When just the caret blinked, all three are false and the kept picture is simply copied
    // again.
    if (box.picture && (box.relayout || box.repaint || box.text.LayoutNeeded())) {
        Measure(box, dc);
        DrawCanvas(box);
        if (box.canvas) TurnCanvas(box);
        box.relayout = box.repaint = false;
    }
    if (box.picture) {
        MemoryDc source(box.picture.bitmap);
        BitBlt(dc, 0, 0, box.clientWidth, box.clientHeight, source.Get(), 0, 0, SRCCOPY);
    }
    // The caret is inverted on the window after the copy and never enters the kept picture.
    // Copying the picture again is therefore all it takes to remove it.
    if (CaretVisible(box)) {
        RECT caret = CaretRect(box);
        InvertRect(dc, &caret);
    }
    EndPaint(box.hwnd, &ps);
}

// ---- caret, selection and clipboard ----

void InvalidateCaret(EditBox& box) {
    if (box.text.LineCount() == 0) return;
    RECT caret = CaretRect(box);
    InvalidateRect(box.hwnd, &caret, FALSE);
}

void RestartBlink(EditBox& box) {
    // Typing and pen actions show the caret at once. Setting the timer again under the same id
    // restarts its interval, so the caret stays visible for a full 500 ms.
    box.caretShown = true;
    if (GetFocus() == box.hwnd) SetTimer(box.hwnd, kCaretTimer, kCaretBlinkMs, nullptr);
}

void SelectionChanged(EditBox& box) {
    // Selection colours, scroll position and backdrop are drawn into the kept picture, so
    // invalidating alone would bring the old one back.
    box.repaint = true;
    box.Invalidate();
}

void CopySelection(EditBox& box) {
    if (!box.text.HasSelection()) return;
    const std::u16string selected = box.text.SelectedText();
    // One extra character holds the closing zero that CF_UNICODETEXT needs. A fixed block's handle
    // is also its address, so it needs no locking.
    HLOCAL mem = LocalAlloc(LMEM_FIXED, (selected.size() + 1) * sizeof(WCHAR));
    if (!mem) return;  // no memory: nothing is copied
    auto* p = static_cast<WCHAR*>(mem);
    std::memcpy(p, selected.data(), selected.size() * sizeof(WCHAR));
    p[selected.size()] = 0;
    if (!OpenClipboard(box.hwnd)) {
        LocalFree(mem);
        return;
    }
    // After a successful SetClipboardData the block belongs to the clipboard and must not be freed
    // here; on failure it is still ours.
    if (!EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, mem)) LocalFree(mem);
    CloseClipboard();
}

void Paste(EditBox& box) {
    box.text.DeleteSelection();
    std::u16string s;
    if (OpenClipboard(box.hwnd)) {
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            const auto* p = static_cast<const WCHAR*>(h);
            // The block's size limits the search for the closing zero: 8 bytes allow at most 4
            // characters. The text is copied before CloseClipboard, because the block belongs to
            // the clipboard.
            const size_t max = LocalSize(h) / sizeof(WCHAR);
            size_t n = 0;
            while (n < max && p[n]) ++n;
            s.assign(p, n);
        }
        CloseClipboard();
    }
    if (!s.empty()) box.text.Insert(s);
    box.TextChanged();
}

void Cut(EditBox& box) {
    CopySelection(box);
    if (box.text.DeleteSelection()) box.TextChanged();
}

// The device keeps a toggle bit for every key, so a key state that is merely non-zero would count a Ctrl
// pressed and released an odd number of times as still held; only the down bit counts.
bool KeyDown(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

bool CtrlDown() {
    return KeyDown(VK_CONTROL);
}

// ---- keys ----

void CaretMoved(EditBox& box) {
    // The view is moved before the redraw is requested, since scrolling changes what the picture
    // must show. The scroll bar needs only its position, as the number of lines is unchanged.
    box.text.DropSelection();
    ShowLine(box, box.text.LineOf(box.text.Caret()));
    UpdateScrollBar(box, false);
    RestartBlink(box);
    SelectionChanged(box);
}

// The Ctrl shortcuts: select all, copy, paste, cut. False for any other key.
bool Shortcut(EditBox& box, WPARAM vk) {
    // The virtual-key codes of letters equal their capitals, so Shift makes no difference here.
    switch (vk) {
        case 'A':
            box.text.SelectAll();
            SelectionChanged(box);
            return true;
        case 'C':
            CopySelection(box);
            return true;
        case 'V':
            Paste(box);
            return true;
        case 'X':
            Cut(box);
            return true;
        default:
            return false;
    }
}

void KeyDown(EditBox& box, WPARAM vk) {
    EnsureLayout(box);
    if (CtrlDown() && Shortcut(box, vk)) return;
    switch (vk) {
        case VK_LEFT:
            box.text.MoveLeft();
            break;
        case VK_RIGHT:
            box.text.MoveRight();
            break;
        case VK_UP:
            box.text.MoveUp();
            break;
        case VK_DOWN:
            box.text.MoveDown();
            break;
        case VK_DELETE:
            // Returns without CaretMoved: the edit leads to a new layout, and Measure then scrolls
            // to the caret and updates the bar.
            box.text.DeleteForward();
            box.TextChanged();
            return;
        default:
            return;
    }
    CaretMoved(box);
}

// A control character that arrives as a character is a Ctrl shortcut of the on-screen keyboard, whose Ctrl
// is let go before the box sees the character: the editing shortcuts act as their hardware keys do, and no
// control character goes into the text (only backspace, tab and the line ends are typing). True when the
// character was taken here.
bool ShortcutCharacter(EditBox& box, WCHAR c) {
    switch (c) {
        case 0x01:
        case 0x03:
        case 0x16:
        case 0x18:
            EnsureLayout(box);
            // Turns the control code back into its letter: 0x03 gives 'C' and 0x16 (22) gives 'A'
            // + 21 = 'V'.
            Shortcut(box, WPARAM(u'A' + c - 1));
            return true;
        case kCharBackspace:
        case u'\t':
        case u'\n':
        case u'\r':
            return false;
        default:
            // The remaining control characters and 0x7F are reported as taken, which drops them
            // without touching the text.
            return c < 0x20 || c == 0x7F;
    }
}

// ---- scrolling ----

void Scroll(EditBox& box, WPARAM wParam) {
    EnsureLayout(box);
    int code = LOWORD(wParam);
    // SB_ENDSCROLL and higher codes move nothing, and the check keeps the index within the eight
    // entries of kOpposite.
    if (code > SB_BOTTOM) return;
    const bool reversed = (box.style & kEditTurnedOther) != 0;
    const int lines = box.text.LineCount();
    int top = box.topLine;
    if (reversed) {
        // The bar runs the other way on a turned box: its codes mean the opposite moves.
        static constexpr int kOpposite[] = {SB_LINEDOWN,      SB_LINEUP,     SB_PAGEDOWN, SB_PAGEUP,
                                            SB_THUMBPOSITION, SB_THUMBTRACK, SB_BOTTOM,   SB_TOP};
        code = kOpposite[code];
    }
    switch (code) {
        case SB_LINEUP:
            top -= 1;
            break;
        case SB_LINEDOWN:
            top += 1;
            break;
        case SB_PAGEUP:
            top -= box.visibleLines;
            break;
        case SB_PAGEDOWN:
            top += box.visibleLines;
            break;
        case SB_TOP:
            top = 0;
            break;
        case SB_BOTTOM:
            top = lines - box.visibleLines;
            break;
        default: {
            const int pos = int(HIWORD(wParam));
            // The inverse of the position set in UpdateScrollBar: with 10 lines and 4 visible,
            // thumb position 6 on a reversed bar means topLine 0.
            top = reversed ? lines - box.visibleLines - pos : pos;
            break;
        }
    }
    // The moves above may run past either end, for example -1 after a line up at the top;
    // SetTopLine brings them back into range.
    SetTopLine(box, top);
    UpdateScrollBar(box, false);
    SelectionChanged(box);
}

// ---- pen ----

int CellAtPen(EditBox& box, LPARAM lParam) {
    // The coordinates are read as signed values, because a captured pen can move left of or above
    // the client area.
    POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    POINT plane = ScreenToPlane(box.Orientation(), client, box.clientWidth, box.clientHeight);
    // The layout counts from the first line of the text, so the part scrolled away is added back
    // after the turn to the plane.
    plane.y += LONG(box.topLine) * box.lineHeight;
    return box.text.HitTest(plane, box.Params());
}

void PenDown(EditBox& box, LPARAM lParam) {
    EnsureLayout(box);
    // With the capture held, moves and the release still arrive when the pen leaves the window.
    SetCapture(box.hwnd);
    const int at = CellAtPen(box, lParam);
    box.text.Select(at, at);
    box.penSelecting = true;
    box.wordMode = false;
    ShowLine(box, box.text.LineOf(at));
    UpdateScrollBar(box, false);
    RestartBlink(box);
    SelectionChanged(box);
}

void PenMove(EditBox& box, LPARAM lParam) {
    if (!box.penSelecting) return;
    EnsureLayout(box);
    const int at = CellAtPen(box, lParam);
    // The selection grows by whole words around the tapped one. With 10 to 15 tapped, dragging to
    // a word at 4 to 8 selects from 15 back to 4, and dragging to 20 to 24 selects 10 to 24.
    if (box.wordMode) {
        auto [s, e] = box.text.WordAt(at);
        if (s < box.wordStart)
            box.text.Select(box.wordEnd, s);
        else
            box.text.Select(box.wordStart, std::max(e, box.wordEnd));
    } else {
        box.text.Select(box.text.Anchor(), at);
    }
    ShowLine(box, box.text.LineOf(box.text.Caret()));
    UpdateScrollBar(box, false);
    SelectionChanged(box);
}

void PenUp(EditBox& box, LPARAM lParam) {
    if (GetCapture() == box.hwnd) ReleaseCapture();
    // In word mode the last PenMove has already set the selection, and selecting up to the pen's
    // cell would cut a word apart.
    if (box.penSelecting && !box.wordMode) {
        EnsureLayout(box);
        box.text.Select(box.text.Anchor(), CellAtPen(box, lParam));
    }
    box.penSelecting = false;
    box.wordMode = false;
    RestartBlink(box);
    SelectionChanged(box);
}

// The second tap arrives as WM_LBUTTONDBLCLK in place of a button-down message, so this has to
// take the capture and start the pen selection itself.
void DoubleTap(EditBox& box, LPARAM lParam) {
    EnsureLayout(box);
    SetCapture(box.hwnd);
    auto [s, e] = box.text.WordAt(CellAtPen(box, lParam));
    box.text.Select(s, e);
    box.wordStart = s;
    box.wordEnd = e;
    box.wordMode = true;
    box.penSelecting = true;
    RestartBlink(box);
    SelectionChanged(box);
}

// ---- creation ----

LRESULT Create(HWND hwnd, const CREATESTRUCTW* cs) {
    auto box = std::make_unique<EditBox>();
    box->hwnd = hwnd;
    box->parent = cs ? cs->hwndParent : GetParent(hwnd);
    box->style = cs ? DWORD(cs->style) : DWORD(GetWindowLongW(hwnd, GWL_STYLE));
    box->exStyle = cs ? cs->dwExStyle : DWORD(GetWindowLongW(hwnd, GWL_EXSTYLE));
    box->largeScreen = IsLargeScreen();
    // A bordered box gets a margin of 1 and a plain one 2, doubled on a large screen to 2 and 4.
    const LONG margin = ((box->style & WS_BORDER) ? 1 : 2) * (box->largeScreen ? 2 : 1);
    box->leftMargin = box->topMargin = margin;
    box->selectionBrush = CreateSolidBrush(kSelectionColor);
    // Returning -1 makes the window's creation fail. Nothing is registered yet, so the unique_ptr
    // alone frees the box.
    if (!box->selectionBrush) return -1;
    if (cs && cs->lpszName) box->text.SetText(cs->lpszName);
    box->TakeClientRect();
    EditBox* raw = box.get();
    // The list takes ownership before the window learns the address. If the insertion throws, the
    // window's bytes stay zero and point at nothing.
    gBoxes.Get()[hwnd] = std::move(box);
    SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(raw));
    return 0;
}

LRESULT Handle(EditBox& box, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SETTEXT:
            box.text.SetText(lParam ? std::u16string_view(reinterpret_cast<const WCHAR*>(lParam))
                                    : std::u16string_view());
            box.TextChanged();
            return 1;
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<WCHAR*>(lParam);
            if (!out || wParam == 0) return 0;
            size_t n = 0;
            // Stops one short of the buffer's size to leave room for the zero: a wParam of 4 takes
            // three characters. The returned count includes that zero.
            for (int k = 0, last = box.text.Last(); k <= last && n + 1 < wParam; ++k)
                if (const WCHAR c = box.text.Char(k)) out[n++] = c;
            out[n] = 0;
            return LRESULT(n + 1);
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(box.text.Length() + 1);
        case WM_SETFONT:
            box.font = reinterpret_cast<HFONT>(wParam);
            // The stored widths belong to the old font and would give wrong line breaks.
            box.widths.Reset();
            box.Relayout();
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(box.font);
        case WM_SETFOCUS:
            box.caretShown = true;
            SetTimer(hwnd, kCaretTimer, kCaretBlinkMs, nullptr);
            InvalidateCaret(box);
            return 0;
        case WM_KILLFOCUS:
            KillTimer(hwnd, kCaretTimer);
            box.caretShown = false;
            InvalidateCaret(box);
            if (box.text.HasSelection()) {
                box.text.DropSelection();
                SelectionChanged(box);
            }
            return 0;
        case WM_TIMER:
            if (wParam != kCaretTimer) break;
            box.caretShown = !box.caretShown;
            InvalidateCaret(box);
            return 0;
        case WM_PAINT:
            Paint(box);
            return 0;
        case WM_STYLECHANGED:
            if (const auto* ss = reinterpret_cast<const STYLESTRUCT*>(lParam)) {
                if (int(wParam) == GWL_EXSTYLE)
                    box.exStyle = ss->styleNew;
                else
                    box.style = ss->styleNew;
            }
            [[fallthrough]];
        case WM_SIZE:
            // A style change falls through to here because it can alter the turn and with it the
            // plane. Paint makes the picture again at the new client size, and DrawCanvas replaces
            // the canvas if its size differs.
            box.picture.Drop();
            box.TakeClientRect();
            box.Relayout();
            return 0;
        case WM_SETCURSOR:
            if (GetFocus() != hwnd) SetFocus(hwnd);
            return TRUE;
        case EM_SETSEL:
            // A start of -1 drops the selection, 0 with an end of -1 selects everything, and any
            // other negative end stands for the last position.
            if (LONG_PTR(wParam) == -1)
                box.text.DropSelection();
            else if (wParam == 0 && lParam == -1)
                box.text.SelectAll();
            else
                box.text.Select(int(LONG_PTR(wParam)), lParam < 0 ? box.text.Last() : int(lParam));
            SelectionChanged(box);
            return 0;
        case WM_COPY:
            CopySelection(box);
            return 0;
        case WM_CUT:
            Cut(box);
            return 0;
        case WM_CLEAR:
            if (box.text.DeleteSelection()) box.TextChanged();
            return 0;
        case WM_PASTE:
            Paste(box);
            return 0;
        case WM_KEYDOWN:
            KeyDown(box, wParam);
            return 0;
        case WM_CHAR:
            // Hardware Ctrl shortcuts were already handled at WM_KEYDOWN; taking their character
            // too would paste twice for one Ctrl+V.
            if (CtrlDown() || KeyDown(VK_MENU)) break;
            if (ShortcutCharacter(box, WCHAR(wParam))) return 0;
            box.text.Type(WCHAR(wParam), box.capitalize);
            box.TextChanged();
            RestartBlink(box);
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL:
            Scroll(box, wParam);
            return 0;
        case WM_LBUTTONDOWN:
            PenDown(box, lParam);
            return 0;
        case WM_MOUSEMOVE:
            PenMove(box, lParam);
            return 0;
        case WM_LBUTTONUP:
            PenUp(box, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
            DoubleTap(box, lParam);
            return 0;
        case HVEM_SETCAPITALIZE:
            box.capitalize = wParam != 0;
            return 0;
        case HVEM_GETCAPITALIZE:
            return box.capitalize ? 1 : 0;
        case HVEM_SETBACKGROUND: {
            box.background = reinterpret_cast<HBITMAP>(wParam);
            // MakeBackdrop otherwise compares only sizes, so a new skin on an unchanged plane
            // would not show.
            box.backdropReady = false;
            BITMAP bm{};
            if (box.background && GetObjectW(box.background, sizeof bm, &bm)) {
                box.backgroundWidth = bm.bmWidth;
                box.backgroundHeight = std::abs(bm.bmHeight);
            } else {
                box.backgroundWidth = box.backgroundHeight = 0;
            }
            SelectionChanged(box);
            return 0;
        }
        case HVEM_GETBACKGROUND:
            return reinterpret_cast<LRESULT>(box.background);
        case HVEM_SETMARGINS:
            box.leftMargin = LONG(wParam);
            box.topMargin = LONG(lParam);
            box.Relayout();
            return 0;
        case HVEM_GETMARGINS:
            if (wParam) *reinterpret_cast<LONG*>(wParam) = box.leftMargin;
            if (lParam) *reinterpret_cast<LONG*>(lParam) = box.topMargin;
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Routes messages to the window's box and gives those that arrive without one to the default
// procedure. Exceptions end here, because they must not pass through the window system that
// called: creation then fails with -1 and other messages return 0.
LRESULT EditBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        if (msg == WM_CREATE) {
            if (BoxOf(hwnd)) return 0;
            return Create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
        }
        EditBox* box = BoxOf(hwnd);
        if (msg == WM_DESTROY && box) {
            KillTimer(hwnd, kCaretTimer);
            if (GetCapture() == hwnd) ReleaseCapture();
            // The pointer is cleared before the box is freed, so a later message finds no box
            // instead of a deleted one.
            SetWindowLongW(hwnd, 0, 0);
            gBoxes.Get().erase(hwnd);
            return 0;
        }
        if (!box) return DefWindowProcW(hwnd, msg, wParam, lParam);
        return Handle(*box, hwnd, msg, wParam, lParam);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
    }
    return msg == WM_CREATE ? -1 : 0;
}

}  // namespace

bool RegisterEditBoxClass(HINSTANCE instance) {
    WNDCLASSW wc{};
    // Without this style the system sends no WM_LBUTTONDBLCLK and words could not be selected by a
    // double tap.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = EditBoxProc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.lpszClassName = kEditBoxClass;
    if (RegisterClassW(&wc)) return true;
    // A class that is already registered counts as success, so calling this again does no harm.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void UnregisterEditBoxClass(HINSTANCE instance) {
    // The system refuses this while a window of the class still exists, so the boxes have to be
    // destroyed first.
    UnregisterClassW(kEditBoxClass, instance);
}

}  // namespace lxkfull
