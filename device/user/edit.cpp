// The standard edit control: single-line and multi-line text fields with selection, the caret, word wrap,
// scrolling, the clipboard, pen selection and the platform's EM_* messages and EN_* notices.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>

#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "user/edit.h"
#include "user/wm.h"

namespace lx::user {

namespace {

// The limit of what the user may type before EM_LIMITTEXT, and the one EM_LIMITTEXT 0 sets.
constexpr size_t kDefaultLimit = 32767;
// This is one below the largest signed 32-bit value, so EM_GETLIMITTEXT can return the limit as a
// positive number.
constexpr size_t kMaxLimit = 0x7FFFFFFE;
// Tab stops fall every eight average character widths.
constexpr int kTabChars = 8;

// The first unit of a UTF-16 pair. Code that steps, cuts or measures text checks for it so that
// the two halves stay together.
bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// The whole state of one control. adv holds one entry per unit of text and must be brought up to
// date before a layout, because Advance indexes it with text positions. lines has at least one
// entry, since even empty text has a line, and anchor and caret stay within 0..text.size(). Code
// that changes text directly has to restore these rules before it calls TextChanged or anything
// that measures a line.
struct Edit {
    HWND hwnd = nullptr;
    std::u16string text;
    std::vector<int> adv;  // advance of each unit as drawn (tabs and line breaks 0; see Advance)
    size_t anchor = 0;     // the fixed end of the selection
    size_t caret = 0;      // the moving end, where the caret is
    size_t limit = kDefaultLimit;
    HFONT font = nullptr;  // null: the system font
    HDC measure = nullptr;
    int lineHeight = 1, avgChar = 1, caretWidth = 1, scale = 1;
    // In pixels. ApplyFont sets both to twice the scale until EM_SETMARGINS sets customMargins;
    // after that a new font leaves them alone.
    int leftMargin = 0, rightMargin = 0;
    bool customMargins = false;
    std::optional<RECT> formatRect;  // EM_SETRECT
    WCHAR passwordChar = u'*';
    bool modified = false;
    bool focused = false;
    bool tracking = false;     // the pen is down and drags the selection
    bool penCaptured = false;  // the pen is down (also after a double tap that selected a word)
    // -1 means no column is kept: the next vertical move takes it from the caret. Horizontal
    // moves, edits and clicks reset it.
    int desiredX = -1;         // the column that up and down keep
    size_t firstLine = 0;      // multi-line: the top line shown
    int xOffset = 0;           // pixels scrolled to the left
    std::vector<EditLine> lines{EditLine{}};
    // One level of undo: the text and selection before the last change; undoing swaps them back.
    bool canUndo = false;
    std::u16string undoText;
    size_t undoAnchor = 0, undoCaret = 0;
    // cbSize stays 0 until the first update, which tells UpdateScrollBar that nothing has been
    // shown yet.
    SCROLLINFO shownBar{};  // what the vertical scroll bar shows, to skip needless updates

    DWORD style = 0;  // the window's style, kept current through WM_STYLECHANGED

    DWORD Style() const { return style; }
    bool Multi() const { return Style() & ES_MULTILINE; }
    bool ReadOnly() const { return Style() & ES_READONLY; }
    // A multi-line control shows plain text even with ES_PASSWORD set, and so does a single line
    // whose mask character is 0.
    bool Password() const { return !Multi() && (Style() & ES_PASSWORD) && passwordChar; }
    size_t SelStart() const { return std::min(anchor, caret); }
    size_t SelEnd() const { return std::max(anchor, caret); }
    bool HasSel() const { return anchor != caret; }
};

// Null before Create has stored the pointer and after Destroy has cleared it. EditWindowProc
// relies on this to pass such messages to the default procedure.
Edit* EditOf(HWND hwnd) {
    return reinterpret_cast<Edit*>(GetWindowLongW(hwnd, 0));
}

// Every live control of the device by window, so that a process that ends without destroying its windows
// (the window manager then drops them without running their code) does not leave its controls behind.
struct EditRegistry {
    // The number beside each control is the id of the process that owns the window; the
    // process-end hook compares against it.
    std::map<HWND, std::pair<uint32_t, std::unique_ptr<Edit>>> byWindow;
};
// Its address is the key under which the kernel object keeps the registry; the value is not used.
const char kEditKey = 0;

void FreeEdit(Edit& e);

// Creates the registry on first use and hooks process end in the same step, so the hook is
// installed once per registry. The hook captures a raw pointer, which stays valid because the slot
// holds the shared owner.
EditRegistry& Registry() {
    Device& dev = lx::Dev();
    auto& slot = dev.Kern().PartState(&kEditKey);
    if (!slot) {
        auto state = std::make_shared<EditRegistry>();
        EditRegistry* raw = state.get();
        slot = state;
        dev.Kern().OnProcessEnd([raw](uint32_t pid) {
            for (auto it = raw->byWindow.begin(); it != raw->byWindow.end();) {
                if (it->second.first == pid) {
                    FreeEdit(*it->second.second);
                    // erase returns the next entry, so the loop must not advance the iterator on
                    // this branch as well.
                    it = raw->byWindow.erase(it);
                } else {
                    ++it;
                }
            }
        });
    }
    return *static_cast<EditRegistry*>(slot.get());
}

// ---- measuring and layout ----

int Advance(const Edit& e, size_t i, int x) {
    // A tab's width depends on where it starts, so it is worked out here rather than stored. With
    // an average width of 6 a stop falls every 48 pixels: a tab at x = 50 is 2 * 48 - 50 = 46
    // wide, and one at exactly 48 takes the full 48 to the next stop.
    if (e.text[i] == u'\t' && !e.Password()) {
        int tab = std::max(1, e.avgChar * kTabChars);
        return (x / tab + 1) * tab - x;
    }
    return e.adv[i];
}

// Gives one advance for each unit of s, using the font selected into the measuring DC.
// ReplaceSelection passes only a piece of the text, so the result is indexed from the start of s,
// not of the control's text.
std::vector<int> Measure(const Edit& e, std::u16string_view s) {
    std::vector<int> out(s.size(), 0);
    if (s.empty()) return out;
    if (e.Password()) {
        SIZE one{};
        GetTextExtentPoint32W(e.measure, &e.passwordChar, 1, &one);
        // A surrogate pair shows as one mask character, so its second half takes no width. DrawRun
        // leaves the same half out.
        for (size_t i = 0; i < s.size(); ++i) out[i] = IsLowSurrogate(s[i]) ? 0 : one.cx;
        return out;
    }
    std::vector<INT> dx(s.size(), 0);
    SIZE size{};
    // The call yields running totals, which the loop turns into single widths: totals of 6, 11, 20
    // become advances of 6, 5, 9.
    GetTextExtentExPointW(e.measure, s.data(), int(s.size()), -1, nullptr, dx.data(), &size);
    int prev = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        out[i] = dx[i] - prev;
        prev = dx[i];
        // prev has already moved past the width the font gave this unit, so zeroing the entry does
        // not shift the widths after it.
        if (s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n') out[i] = 0;
    }
    return out;
}

RECT ClientArea(const Edit& e) {
    RECT rc{};
    GetClientRect(e.hwnd, &rc);
    return rc;
}

// The rectangle the text is laid out and drawn in.
RECT FormatRect(const Edit& e) {
    // A rectangle set by the program is taken as it is: margins, centring and the window's size no
    // longer matter.
    if (e.formatRect) return *e.formatRect;
    RECT rc = ClientArea(e);
    RECT f{rc.left + e.leftMargin, rc.top, rc.right - e.rightMargin, rc.bottom};
    // Several lines start just below the top edge. A single line is centred instead: in a field 30
    // high with a line height of 16 it starts 7 pixels down.
    if (e.Multi()) {
        f.top += e.scale;
    } else if (rc.bottom - rc.top > e.lineHeight) {
        // A single line sits in the middle of a taller field.
        f.top += (rc.bottom - rc.top - e.lineHeight) / 2;
    }
    // Margins wider than the window would turn the rectangle inside out. It is collapsed to an
    // empty one, so its width and height are not negative for the callers that divide or clamp by
    // them.
    if (f.right < f.left) f.right = f.left;
    if (f.bottom < f.top) f.bottom = f.top;
    return f;
}

// The width at which lines wrap, or 0 for no wrapping: a single line, or a multi-line control that
// scrolls sideways. When wrapping is on the result is at least 1, so 0 keeps its one meaning even
// in a window without width.
int WrapWidth(const Edit& e) {
    DWORD style = e.Style();
    if (!(style & ES_MULTILINE) || (style & (ES_AUTOHSCROLL | WS_HSCROLL))) return 0;
    RECT f = FormatRect(e);
    return std::max<int>(1, f.right - f.left);
}

// Rebuilds the lines from the text and the advances already in adv; it does not measure. That is
// enough when the window's width or the margins change. After a change of text, adv must be
// updated first.
void Relayout(Edit& e) {
    if (!e.Multi()) {
        e.lines = {EditLine{0, e.text.size(), e.text.size()}};
        return;
    }
    // The layout asks for each width together with the position on the line, because a tab's width
    // depends on it.
    e.lines = LayoutLines(e.text, WrapWidth(e), [&](size_t i, int x) { return Advance(e, i, x); });
}

// For changes that affect the width of the whole text, such as a font, a mask character or new
// text. Typing goes through ReplaceSelection, which measures just the changed piece.
void Remeasure(Edit& e) {
    e.adv = Measure(e, e.text);
    Relayout(e);
}

size_t LineOf(const Edit& e, size_t index) {
    auto it = std::upper_bound(e.lines.begin(), e.lines.end(), index,
                               [](size_t v, const EditLine& l) { return v < l.start; });
    return it == e.lines.begin() ? 0 : size_t(it - e.lines.begin()) - 1;
}

// Pen position of text[index] relative to the start of its line.
int XInLine(const Edit& e, size_t line, size_t index) {
    const EditLine& l = e.lines[line];
    // The sum has to run from the line's start, since each tab needs the position reached so far.
    // An index inside the line break is cut to the line's end.
    int x = 0;
    for (size_t j = l.start; j < std::min(index, l.end); ++j) x += Advance(e, j, x);
    return x;
}

int LineWidth(const Edit& e, size_t line) {
    return XInLine(e, line, e.lines[line].end);
}

// Counts whole lines: 50 pixels hold 3 lines of 16. The result is at least 1, so paging and
// scrolling still move in a very low field.
int VisibleLines(const Edit& e) {
    RECT f = FormatRect(e);
    return std::max(1, int(f.bottom - f.top) / e.lineHeight);
}

// Left edge of a line in client coordinates, with the alignment and the horizontal scroll.
int LineLeft(const Edit& e, size_t line) {
    RECT f = FormatRect(e);
    int width = f.right - f.left;
    DWORD style = e.Style();
    int x = f.left;
    int slack = width - LineWidth(e, line);
    // Alignment applies only while the line is narrower than the field; a longer one starts at the
    // left edge and is reached by scrolling. The right-aligned case leaves room for the caret
    // behind the last character.
    if (slack > 0) {
        if (style & ES_CENTER)
            x += slack / 2;
        else if (style & ES_RIGHT)
            x += slack - e.caretWidth;
    }
    return x - e.xOffset;
}

// Negative offsets are expected for lines scrolled off the top, hence the conversion to int before
// the subtraction.
int LineTop(const Edit& e, size_t line) {
    return int(FormatRect(e).top) + (int(line) - int(e.firstLine)) * e.lineHeight;
}

// Client coordinates, with both scroll offsets applied. The point may lie outside the window when
// the position is scrolled away.
POINT PosFromChar(const Edit& e, size_t index) {
    size_t line = LineOf(e, index);
    return POINT{LineLeft(e, line) + XInLine(e, line, index), LineTop(e, line)};
}

// The text position nearest to pen position x on a line (x relative to the line's left edge).
size_t CharFromX(const Edit& e, size_t line, int x) {
    const EditLine& l = e.lines[line];
    int pos = 0;
    for (size_t j = l.start; j < l.end; ++j) {
        // A position between the halves of a pair is not offered, so a click cannot split a
        // character.
        if (IsLowSurrogate(e.text[j])) continue;
        int a = Advance(e, j, pos);
        // Which half of a pair carries its width is up to the font measurement, so both are added
        // before the midpoint is taken.
        if (j + 1 < l.end && IsHighSurrogate(e.text[j])) a += e.adv[j + 1];
        // The left half of a character gives the position before it, the right half the one after.
        // For an advance of 7 the split is (7 + 1) / 2 = 4: x offsets up to 3 stay before it, 4
        // and more go past it.
        if (x < pos + (a + 1) / 2) return j;
        pos += a;
    }
    // A wrapped line's end is the next line's start; stay on this line before its trailing blank.
    if (l.end == l.next && line + 1 < e.lines.size() && l.end > l.start) return l.end - 1;
    return l.end;
}

// Points above the text round away from zero, so they count as lines above the top one: with a
// line height of 16, -1 gives one line up and -17 gives two. That lets a drag above the field
// scroll back, and the clamp stops it at the first and last line.
size_t LineFromY(const Edit& e, int y) {
    int top = FormatRect(e).top;
    int rel = y - top;
    long long line = (long long)e.firstLine +
                     (rel >= 0 ? rel / e.lineHeight : -((-rel + e.lineHeight - 1) / e.lineHeight));
    return size_t(std::clamp<long long>(line, 0, (long long)e.lines.size() - 1));
}

// Works for points outside the field too, because line and column are both clamped to the text.
// Dragging the selection needs this while the pen is captured.
size_t CharFromPos(const Edit& e, POINT p) {
    size_t line = e.Multi() ? LineFromY(e, p.y) : 0;
    return CharFromX(e, line, p.x - LineLeft(e, line));
}

// ---- scrolling, caret and repaint ----

void UpdateScrollBar(Edit& e) {
    if (!(e.Style() & WS_VSCROLL)) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // An edit box keeps its bar, greyed while the text fits.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = int(e.lines.size()) - 1;
    si.nPage = UINT(VisibleLines(e));
    si.nPos = int(e.firstLine);
    // An unchanged bar is left alone, since this runs on every caret move. The cbSize test lets
    // the first update through even if its numbers equal the zeros in shownBar.
    if (si.nMax == e.shownBar.nMax && si.nPage == e.shownBar.nPage && si.nPos == e.shownBar.nPos &&
        e.shownBar.cbSize)
        return;
    e.shownBar = si;
    SetScrollInfo(e.hwnd, SB_VERT, &si, TRUE);
}

// Pulls both offsets back into range after the text, the size or the scroll position changed. With
// 10 lines and 4 visible the top line can be at most 6, so the last page stays full.
void ClampScroll(Edit& e) {
    size_t visible = size_t(VisibleLines(e));
    size_t maxFirst = e.lines.size() > visible ? e.lines.size() - visible : 0;
    e.firstLine = std::min(e.firstLine, maxFirst);
    // Wrapped lines fit the width, so there is nothing to scroll sideways.
    if (WrapWidth(e) > 0) {
        e.xOffset = 0;
        return;
    }
    RECT f = FormatRect(e);
    int widest = 0;
    // This measures the whole text, line by line, whenever lines do not wrap. The caret's width is
    // added so that it can stand behind the widest line.
    for (size_t l = 0; l < e.lines.size(); ++l) widest = std::max(widest, LineWidth(e, l));
    int maxOffset = std::max(0, widest + e.caretWidth - int(f.right - f.left));
    e.xOffset = std::clamp(e.xOffset, 0, maxOffset);
}

// Brings the caret's line and column into view with as little vertical movement as possible, then
// updates the bar. It needs a current layout, so callers that change text, font or size rebuild
// the lines first.
void ScrollToCaret(Edit& e) {
    size_t line = LineOf(e, e.caret);
    size_t visible = size_t(VisibleLines(e));
    if (e.Multi()) {
        if (line < e.firstLine) e.firstLine = line;
        if (line >= e.firstLine + visible) e.firstLine = line - visible + 1;
    }
    ClampScroll(e);
    if (WrapWidth(e) == 0) {
        RECT f = FormatRect(e);
        int width = f.right - f.left;
        // LineLeft has the scroll already taken off, so it is added back to get the caret's column
        // as if nothing were scrolled.
        int x = XInLine(e, line, e.caret) + (LineLeft(e, line) + e.xOffset - f.left);
        // Scrolling jumps instead of creeping along, so the next few characters need no further
        // scroll. In a field 100 wide, a caret at 30 with an offset of 50 gives 30 - 25 = 5; a
        // caret at 260 with an offset of 100 gives 260 - 75 = 185.
        if (x - e.xOffset < 0) e.xOffset = std::max(0, x - width / 4);
        if (x - e.xOffset > width - e.caretWidth) e.xOffset = x - width * 3 / 4;
        e.xOffset = std::max(0, e.xOffset);
    }
    UpdateScrollBar(e);
}

void PlaceCaret(Edit& e) {
    // The caret exists only between FocusIn and FocusOut. Moving it without the focus would
    // disturb the caret of another window.
    if (!e.focused) return;
    POINT p = PosFromChar(e, e.caret);
    SetCaretPos(p.x, p.y);
}

void Repaint(Edit& e) {
    // No background erase is asked for, because Paint fills the client area itself; erasing first
    // would only add flicker.
    InvalidateRect(e.hwnd, nullptr, FALSE);
}

// Reports to the parent as WM_COMMAND, with the control's id in the low word and the notice in the
// high word. The message is sent, not posted, so the parent's handler runs to its end before this
// returns and may call back into the control.
void Notify(Edit& e, WORD code) {
    HWND parent = GetParent(e.hwnd);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(e.hwnd), code),
                 reinterpret_cast<LPARAM>(e.hwnd));
}

// The order matters: the caret's place on the screen depends on the scroll offsets that
// ScrollToCaret may change.
void SelectionMoved(Edit& e) {
    ScrollToCaret(e);
    Repaint(e);
    PlaceCaret(e);
}

// Positions past the end are cut to it, and anchor may lie after caret. Callers that select a new
// range reset desiredX themselves.
void SetSelection(Edit& e, size_t anchor, size_t caret) {
    size_t n = e.text.size();
    e.anchor = std::min(anchor, n);
    e.caret = std::min(caret, n);
    SelectionMoved(e);
}

// ---- changing the text ----

void RememberUndo(Edit& e) {
    // Must run before the change, since it saves the text and selection as they stand. It copies
    // the whole text and replaces the previous level.
    e.undoText = e.text;
    e.undoAnchor = e.anchor;
    e.undoCaret = e.caret;
    e.canUndo = true;
}

// The common last step of a change. adv must already match the text. EN_UPDATE goes out after
// layout and before the repaint is requested, EN_CHANGE after everything else is done.
void TextChanged(Edit& e, bool notify) {
    Relayout(e);
    ScrollToCaret(e);
    if (notify) Notify(e, EN_UPDATE);
    Repaint(e);
    PlaceCaret(e);
    if (notify) Notify(e, EN_CHANGE);
}

// Replaces the selection with s, within the text limit (EN_MAXTEXT when s had to be cut); false when nothing
// changed.
bool ReplaceSelection(Edit& e, std::u16string s, bool undoable) {
    DWORD style = e.Style();
    if (!(style & ES_MULTILINE)) {
        // A single line takes what comes before the first line break.
        size_t br = s.find_first_of(u"\r\n");
        if (br != std::u16string::npos) s.resize(br);
    }
    if (style & (ES_UPPERCASE | ES_LOWERCASE)) {
        for (auto& c : s) {
            if (style & ES_UPPERCASE)
                c = towupper(c);
            else
                c = towlower(c);
        }
    }
    size_t a = e.SelStart(), b = e.SelEnd();
    // The selected text makes room for the new: with a limit of 10, a text of 9 and 3 selected, 6
    // are kept and 4 may be added. SetText does not apply the limit, so kept can exceed it, and
    // the comparison keeps the unsigned subtraction from wrapping round.
    size_t kept = e.text.size() - (b - a);
    size_t room = e.limit > kept ? e.limit - kept : 0;
    bool cut = false;
    if (s.size() > room) {
        s.resize(room);
        // A cut through the middle of a pair would leave a lone first half, so that is dropped
        // too.
        if (!s.empty() && IsHighSurrogate(s.back())) s.pop_back();
        cut = true;
    }
    // With nothing to insert and nothing selected the text stays as it is, and the undo level with
    // it. If a selection exists but there is no room, the selection is still removed.
    if (s.empty() && a == b) {
        if (cut) Notify(e, EN_MAXTEXT);
        return false;
    }
    if (undoable) RememberUndo(e);
    e.text.replace(a, b - a, s);
    // Only the new text is measured again, with a surrogate pair that it completes on either side.
    size_t from = a, to = a + s.size();
    if (from > 0 && IsHighSurrogate(e.text[from - 1])) --from;
    if (to < e.text.size() && IsLowSurrogate(e.text[to])) ++to;
    std::vector<int> adv = Measure(e, std::u16string_view(e.text).substr(from, to - from));
    // The end of the erased range is in old positions: b, plus one if the unit after the new text
    // was measured along with it. Replacing 2..5 by one unit erases entries 2..5 and inserts one;
    // if a second half of a pair follows, it erases 2..6 and inserts two. adv again has the length
    // of the text.
    e.adv.erase(e.adv.begin() + ptrdiff_t(from), e.adv.begin() + ptrdiff_t(b + (to - a - s.size())));
    e.adv.insert(e.adv.begin() + ptrdiff_t(from), adv.begin(), adv.end());
    e.anchor = e.caret = a + s.size();
    e.modified = true;
    e.desiredX = -1;
    TextChanged(e, true);
    if (cut) Notify(e, EN_MAXTEXT);
    return true;
}

// The path for text set by the program. It starts afresh: caret at the beginning, no scroll, not
// modified and no undo. The typing limit, the case styles and the cut at a line break do not apply
// here.
void SetText(Edit& e, std::u16string_view text) {
    e.text.assign(text);
    e.anchor = e.caret = 0;
    e.firstLine = 0;
    e.xOffset = 0;
    e.modified = false;
    e.canUndo = false;
    e.desiredX = -1;
    Remeasure(e);
    // As on the platform, a multi-line control reports no change for text set by its program.
    TextChanged(e, !e.Multi());
}

// Text and selection are exchanged with the saved ones, so a second undo brings the change back.
// The saved positions are clamped to the restored text, and all of it is measured again because
// adv is not saved.
void Undo(Edit& e) {
    if (!e.canUndo) return;
    std::swap(e.text, e.undoText);
    size_t a = e.anchor, c = e.caret;
    e.anchor = std::min(e.undoAnchor, e.text.size());
    e.caret = std::min(e.undoCaret, e.text.size());
    e.undoAnchor = a;
    e.undoCaret = c;
    e.adv = Measure(e, e.text);
    e.modified = true;
    TextChanged(e, true);
}

// ---- the clipboard ----

bool CopySelection(Edit& e) {
    // A masked field gives nothing to the clipboard. The false result also stops a cut, whose
    // callers delete the text only after a successful copy.
    if (!e.HasSel() || e.Password()) return false;
    std::u16string_view sel(e.text.data() + e.SelStart(), e.SelEnd() - e.SelStart());
    if (!OpenClipboard(e.hwnd)) return false;
    bool ok = false;
    if (EmptyClipboard()) {
        // One unit more than the selection, for the terminating zero that CF_UNICODETEXT requires.
        HANDLE mem = LocalAlloc(LMEM_FIXED, (sel.size() + 1) * sizeof(WCHAR));
        if (mem) {
            auto* p = static_cast<WCHAR*>(mem);
            std::memcpy(p, sel.data(), sel.size() * sizeof(WCHAR));
            p[sel.size()] = 0;
            ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
            // After a successful SetClipboardData the memory belongs to the clipboard, so it is
            // freed here only when the call failed.
            if (!ok) LocalFree(mem);
        }
    }
    CloseClipboard();
    return ok;
}

void Paste(Edit& e) {
    if (e.ReadOnly()) return;
    if (!OpenClipboard(e.hwnd)) return;
    std::u16string s;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        const auto* p = static_cast<const WCHAR*>(h);
        // The block's size bounds the search for the terminator, so text stored without one does
        // not lead past its end.
        size_t max = LocalSize(h) / sizeof(WCHAR);
        size_t n = 0;
        while (n < max && p[n]) ++n;
        s.assign(p, n);
    }
    // The text is copied and the clipboard closed before the edit, because the notices sent by
    // ReplaceSelection run the parent's code, which may want the clipboard itself.
    CloseClipboard();
    if (!s.empty()) ReplaceSelection(e, std::move(s), true);
}

void Clear(Edit& e) {
    if (e.ReadOnly() || !e.HasSel()) return;
    ReplaceSelection(e, std::u16string(), true);
}

// ---- keys ----

size_t PrevPos(const Edit& e, size_t i) {
    if (i == 0) return 0;
    // A CR LF pair is one step, as Enter inserts both units; stopping between them would let a
    // backspace leave half a line break.
    if (i >= 2 && e.text[i - 2] == u'\r' && e.text[i - 1] == u'\n') return i - 2;
    if (i >= 2 && IsLowSurrogate(e.text[i - 1]) && IsHighSurrogate(e.text[i - 2])) return i - 2;
    return i - 1;
}

size_t NextPos(const Edit& e, size_t i) {
    size_t n = e.text.size();
    if (i >= n) return n;
    // The result is the length of the break at i, or 0 if there is none, so the caret passes a
    // whole break at once.
    if (size_t br = LineBreakAt(e.text, i)) return i + br;
    if (i + 1 < n && IsHighSurrogate(e.text[i]) && IsLowSurrogate(e.text[i + 1])) return i + 2;
    return i + 1;
}

// The common path of caret moves. With extend the anchor stays and the selection grows or shrinks;
// without it the selection collapses to the caret. keepColumn is for vertical moves, which would
// otherwise lose their column.
void MoveTo(Edit& e, size_t pos, bool extend, bool keepColumn = false) {
    if (!keepColumn) e.desiredX = -1;
    e.caret = std::min(pos, e.text.size());
    if (!extend) e.anchor = e.caret;
    SelectionMoved(e);
}

void VerticalMove(Edit& e, long long lines, bool extend) {
    size_t line = LineOf(e, e.caret);
    // The column is taken once, at the first of a series of vertical moves. A caret at x = 80 that
    // passes through a line only 30 wide therefore returns to 80 on the next long line.
    if (e.desiredX < 0) e.desiredX = XInLine(e, line, e.caret) + LineLeft(e, line);
    long long target = std::clamp<long long>((long long)line + lines, 0, (long long)e.lines.size() - 1);
    size_t t = size_t(target);
    if (lines > 1 || lines < -1) {
        // A page scrolls the view along with the caret.
        long long first =
            std::clamp<long long>((long long)e.firstLine + lines, 0, (long long)e.lines.size() - 1);
        // This may run past the last full page; ScrollToCaret, reached through MoveTo, clamps it.
        e.firstLine = size_t(first);
    }
    MoveTo(e, CharFromX(e, t, e.desiredX - LineLeft(e, t)), extend, true);
}

// The modifiers as they were when this key was pressed: those recorded with the key message just taken from
// the queue, else (a key message sent by a program) the key state now.
void Modifiers(WPARAM vk, bool& shift, bool& ctrl) {
    // The recorded state is used only if it belongs to this very key message. By the time a queued
    // key is handled, Shift or Ctrl may already have been released, and the state now would give a
    // different command.
    if (Queue* q = CurrentQueue(State());
        q && (q->lastMods & kModsValid) && q->last.message == WM_KEYDOWN && q->last.wParam == vk) {
        shift = q->lastMods & kModShift;
        ctrl = q->lastMods & kModCtrl;
        return;
    }
    // GetKeyState sets the high bit of its short result while the key is down, so a negative value
    // means pressed.
    shift = GetKeyState(VK_SHIFT) < 0;
    ctrl = GetKeyState(VK_CONTROL) < 0;
}

void KeyDown(Edit& e, WPARAM vk) {
    bool shift = false, ctrl = false;
    Modifiers(vk, shift, ctrl);
    size_t line = LineOf(e, e.caret);
    switch (vk) {
        case VK_LEFT:
            // An arrow without modifiers first collapses the selection to its near edge, without
            // moving a character further.
            if (e.HasSel() && !shift && !ctrl)
                MoveTo(e, e.SelStart(), false);
            else
                MoveTo(e, ctrl ? WordStartBefore(e.text, e.caret) : PrevPos(e, e.caret), shift);
            break;
        case VK_RIGHT:
            if (e.HasSel() && !shift && !ctrl)
                MoveTo(e, e.SelEnd(), false);
            else
                MoveTo(e, ctrl ? NextWordStart(e.text, e.caret) : NextPos(e, e.caret), shift);
            break;
        case VK_UP:
        case VK_DOWN:
            // A single line has nowhere to go up or down, so the keys act like left and right.
            if (!e.Multi()) {
                MoveTo(e, vk == VK_UP ? PrevPos(e, e.caret) : NextPos(e, e.caret), shift);
                break;
            }
            VerticalMove(e, vk == VK_UP ? -1 : 1, shift);
            break;
        case VK_PRIOR:
        case VK_NEXT:
            if (!e.Multi()) break;
            VerticalMove(e, (vk == VK_PRIOR ? -1 : 1) * (long long)VisibleLines(e), shift);
            break;
        case VK_HOME:
            MoveTo(e, ctrl ? 0 : e.lines[line].start, shift);
            break;
        case VK_END: {
            const EditLine& l = e.lines[line];
            // The end of a wrapped line is the start of the next one; stop before its trailing blank.
            size_t end =
                (l.end == l.next && line + 1 < e.lines.size() && l.end > l.start) ? l.end - 1 : l.end;
            MoveTo(e, ctrl ? e.text.size() : end, shift);
            break;
        }
        case VK_DELETE:
            if (e.ReadOnly()) break;
            if (shift) {
                // Shift+Delete cuts: the text goes only once the clipboard holds it.
                if (CopySelection(e)) Clear(e);
            } else if (e.HasSel()) {
                Clear(e);
            } else if (e.caret < e.text.size()) {
                // The next character is selected and then replaced by nothing, so undo, layout and
                // notices take the same path as any other edit.
                e.anchor = NextPos(e, e.caret);
                ReplaceSelection(e, std::u16string(), true);
            }
            break;
        case VK_INSERT:
            if (ctrl)
                CopySelection(e);
            else if (shift)
                Paste(e);
            break;
        default:
            break;
    }
}

// Handles characters after translation: control codes first, as commands, then editing, which a
// read-only control ignores. Copy and select-all come before the read-only test and so keep
// working there.
void Char(Edit& e, WCHAR c) {
    switch (c) {
        case 0x03:  // Ctrl+C
            CopySelection(e);
            return;
        case 0x16:  // Ctrl+V
            Paste(e);
            return;
        case 0x18:  // Ctrl+X
            if (!e.ReadOnly() && CopySelection(e)) Clear(e);
            return;
        case 0x1A:  // Ctrl+Z
            if (!e.ReadOnly()) Undo(e);
            return;
        case 0x01:  // Ctrl+A
            e.desiredX = -1;
            SetSelection(e, 0, e.text.size());
            return;
        default:
            break;
    }
    if (e.ReadOnly()) return;
    if (c == u'\b') {
        if (!e.HasSel()) {
            if (e.caret == 0) return;
            // As with Delete, the character is turned into a selection first. PrevPos makes a
            // backspace remove a whole line break or surrogate pair.
            e.anchor = PrevPos(e, e.caret);
        }
        ReplaceSelection(e, std::u16string(), true);
        return;
    }
    if (c == u'\r') {
        if (e.Multi()) ReplaceSelection(e, u"\r\n", true);
        return;
    }
    if (c == u'\t') {
        if (e.Multi()) ReplaceSelection(e, u"\t", true);
        return;
    }
    if (c < 0x20 || c == 0x7F) return;
    // The digit test covers typed characters; text from the clipboard or EM_REPLACESEL goes
    // straight to ReplaceSelection.
    if ((e.Style() & ES_NUMBER) && (c < u'0' || c > u'9')) return;
    ReplaceSelection(e, std::u16string(1, c), true);
}

// ---- painting ----

void DrawRun(const Edit& e, HDC dc, int x, int y, size_t a, size_t b, const RECT& clip, bool selected) {
    if (a >= b) return;
    std::u16string shown;
    std::u16string_view run(e.text.data() + a, b - a);
    if (e.Password()) {
        for (size_t i = a; i < b; ++i)
            if (!IsLowSurrogate(e.text[i])) shown.push_back(e.passwordChar);
        run = shown;
    }
    // The spacing passed to the drawing call has one entry per unit shown, so the halves left out
    // of the masked string are left out here too. Drawing with the stored advances keeps the
    // glyphs where layout and hit testing expect them.
    std::vector<INT> dx;
    for (size_t i = a; i < b; ++i)
        if (!e.Password() || !IsLowSurrogate(e.text[i])) dx.push_back(e.adv[i]);
    int width = 0;
    for (int d : dx) width += d;
    RECT box{x, y, x + width, y + e.lineHeight};
    RECT r{std::max(box.left, clip.left), std::max(box.top, clip.top), std::min(box.right, clip.right),
           std::min(box.bottom, clip.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (selected) {
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    }
    // Only selected runs paint their own background. The others are drawn transparently over the
    // brush that Paint filled the field with.
    ExtTextOutW(dc, x, y, ETO_CLIPPED | (selected ? ETO_OPAQUE : 0), &r, run.data(), UINT(run.size()),
                dx.data());
}

void Paint(Edit& e) {
    // The caret is hidden so that painting does not run over it. HideCaret calls add up, so
    // ShowCaret follows on each way out, and only if hiding succeeded.
    bool hid = e.focused && HideCaret(e.hwnd);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(e.hwnd, &ps);
    if (!dc) {
        if (hid) ShowCaret(e.hwnd);
        return;
    }
    bool enabled = IsWindowEnabled(e.hwnd);
    bool quiet = e.ReadOnly() || !enabled;
    HFONT oldFont = static_cast<HFONT>(SelectObject(dc, e.font ? e.font : GetStockObject(SYSTEM_FONT)));
    // The parent may choose the colours: WM_CTLCOLOREDIT, or WM_CTLCOLORSTATIC for a field one cannot type
    // in.
    HBRUSH brush = nullptr;
    if (HWND parent = GetParent(e.hwnd))
        brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, quiet ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                                      reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(e.hwnd)));
    if (!brush) {
        brush = GetSysColorBrush(quiet ? COLOR_BTNFACE : COLOR_WINDOW);
        SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        SetBkColor(dc, GetSysColor(quiet ? COLOR_BTNFACE : COLOR_WINDOW));
    }
    // Read after the parent has had its say, because DrawRun overwrites both colours for a
    // selected run and they are put back after it.
    COLORREF textColor = GetTextColor(dc), bkColor = GetBkColor(dc);
    RECT client = ClientArea(e);
    FillRect(dc, &client, brush);
    RECT f = FormatRect(e);
    RECT clip{f.left, client.top, f.right, client.bottom};
    if (!e.Multi()) clip.left = std::max<LONG>(client.left, f.left - e.caretWidth);
    // Without the focus the selection is kept but not shown, unless ES_NOHIDESEL asks for it.
    bool showSel = e.HasSel() && (e.focused || (e.Style() & ES_NOHIDESEL));
    size_t selA = e.SelStart(), selB = e.SelEnd();
    SetBkMode(dc, TRANSPARENT);
    // One line more than the whole visible ones, for a line partly shown at the bottom.
    size_t last = std::min(e.lines.size(), e.firstLine + size_t(VisibleLines(e)) + 1);
    for (size_t li = e.Multi() ? e.firstLine : 0; li < last; ++li) {
        const EditLine& l = e.lines[li];
        int y = LineTop(e, li);
        int left = LineLeft(e, li);
        if (y >= client.bottom) break;
        // Runs split at tabs and at the selection's ends, each drawn at its laid-out position.
        size_t a = l.start;
        int x = 0;
        while (a < l.end) {
            // A run ends where the selected state changes or a tab begins. In "ab<tab>cd" with
            // 1..4 selected, this draws "a" plain, "b" highlighted, fills the tab, then draws "c"
            // highlighted and "d" plain.
            bool selected = showSel && a >= selA && a < selB;
            size_t b = a;
            int runX = x;
            while (b < l.end && (showSel && b >= selA && b < selB) == selected && e.text[b] != u'\t') {
                x += Advance(e, b, x);
                ++b;
            }
            if (b > a) {
                DrawRun(e, dc, left + runX, y, a, b, clip, selected);
                SetTextColor(dc, textColor);
                SetBkColor(dc, bkColor);
            }
            if (b < l.end && e.text[b] == u'\t') {
                // A tab is not drawn as text; when it is selected its space is filled by hand,
                // clipped to the text area.
                int w = Advance(e, b, x);
                if (showSel && b >= selA && b < selB) {
                    RECT tab{left + x, y, left + x + w, y + e.lineHeight};
                    tab.left = std::max(tab.left, clip.left);
                    tab.right = std::min(tab.right, clip.right);
                    HBRUSH hl = GetSysColorBrush(COLOR_HIGHLIGHT);
                    if (tab.right > tab.left) FillRect(dc, &tab, hl);
                }
                x += w;
                ++b;
            }
            a = b;
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(e.hwnd, &ps);
    if (hid) ShowCaret(e.hwnd);
}

// ---- fonts and focus ----

void ApplyFont(Edit& e, HFONT font) {
    e.font = font;
    // The font goes into the measuring DC first, since the metrics below and Remeasure are read
    // from that DC. A null font stands for the system font.
    SelectObject(e.measure, font ? font : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(e.measure, &tm);
    e.lineHeight = std::max<int>(1, tm.tmHeight);
    e.avgChar = std::max<int>(1, tm.tmAveCharWidth);
    int dpi = GetDeviceCaps(e.measure, LOGPIXELSX);
    // Whole steps only: 96 and 144 dpi give 1, 192 gives 2.
    e.scale = std::max(1, dpi / 96);
    e.caretWidth = e.scale;
    if (!e.customMargins) e.leftMargin = e.rightMargin = 2 * e.scale;
    Remeasure(e);
    // A caret keeps the size it was created with, so a new line height needs a new caret. A new
    // one starts hidden, hence ShowCaret.
    if (e.focused) {
        DestroyCaret();
        CreateCaret(e.hwnd, nullptr, e.caretWidth, e.lineHeight);
        PlaceCaret(e);
        ShowCaret(e.hwnd);
    }
}

// The caret is created here and not with the control because a message queue has just one. The
// notice comes last, when the control's state is complete.
void FocusIn(Edit& e) {
    e.focused = true;
    CreateCaret(e.hwnd, nullptr, e.caretWidth, e.lineHeight);
    PlaceCaret(e);
    ShowCaret(e.hwnd);
    Repaint(e);
    Notify(e, EN_SETFOCUS);
}

void FocusOut(Edit& e) {
    e.focused = false;
    DestroyCaret();
    Repaint(e);
    Notify(e, EN_KILLFOCUS);
}

LRESULT VScroll(Edit& e, WORD code, int thumb) {
    if (!e.Multi()) return 0;
    long long first = (long long)e.firstLine;
    long long page = VisibleLines(e);
    switch (code) {
        case SB_LINEUP:
            --first;
            break;
        case SB_LINEDOWN:
            ++first;
            break;
        case SB_PAGEUP:
            first -= page;
            break;
        case SB_PAGEDOWN:
            first += page;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            first = thumb;
            break;
        case SB_TOP:
            first = 0;
            break;
        case SB_BOTTOM:
            // Deliberately past the end; ClampScroll brings it back to the last full page.
            first = (long long)e.lines.size();
            break;
        default:
            return 0;
    }
    size_t before = e.firstLine;
    e.firstLine = size_t(std::max<long long>(0, first));
    ClampScroll(e);
    UpdateScrollBar(e);
    if (e.firstLine != before) {
        Repaint(e);
        PlaceCaret(e);
    }
    return LRESULT(static_cast<long long>(e.firstLine) - static_cast<long long>(before));
}

LRESULT LineLength(const Edit& e, WPARAM wp) {
    // For -1 the result is the number of unselected characters on the lines the selection touches:
    // on a line of 10 with 3..7 selected, 3 + 3 = 6. Without a selection it is the length of the
    // caret's line.
    if (int(wp) == -1) {
        size_t a = e.SelStart(), b = e.SelEnd();
        const EditLine& la = e.lines[LineOf(e, a)];
        const EditLine& lb = e.lines[LineOf(e, b)];
        if (a == b) return LRESULT(la.end - la.start);
        return LRESULT((a - la.start) + (lb.end > b ? lb.end - b : 0));
    }
    size_t index = std::min<size_t>(size_t(wp), e.text.size());
    const EditLine& l = e.lines[LineOf(e, index)];
    return LRESULT(l.end - l.start);
}

LRESULT Message(Edit& e, UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = e.hwnd;
    switch (msg) {
        case WM_PAINT:
            Paint(e);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT fills the whole field
        case WM_SIZE:
            // The advances do not depend on the window's width, so laying out again is enough.
            Relayout(e);
            ScrollToCaret(e);
            Repaint(e);
            PlaceCaret(e);
            return 0;
        case WM_STYLECHANGED:
            e.style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
            // The new style may turn masking on or off, which changes the widths themselves, so
            // the text is measured again and not just laid out.
            Remeasure(e);
            ScrollToCaret(e);
            Repaint(e);
            PlaceCaret(e);
            return 0;
        case WM_ENABLE:
            Repaint(e);
            return 0;
        case WM_SETFOCUS:
            FocusIn(e);
            return 0;
        case WM_KILLFOCUS:
            FocusOut(e);
            return 0;
        case WM_SETFONT:
            ApplyFont(e, reinterpret_cast<HFONT>(wp));
            ScrollToCaret(e);
            if (LOWORD(lp)) Repaint(e);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(e.font);
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (e.Multi() ? DLGC_WANTALLKEYS : 0);
        case WM_SETTEXT:
            // The window manager's copy of the title follows what programs set (the password too, as there).
            DefWindowProcW(hwnd, msg, wp, lp);
            SetText(e, lp ? std::u16string_view(reinterpret_cast<LPCWSTR>(lp)) : std::u16string_view());
            return TRUE;
        case WM_GETTEXT: {
            if (wp == 0 || !lp) return 0;
            auto* out = reinterpret_cast<WCHAR*>(lp);
            // One unit of the caller's buffer is kept for the terminator; wp of 0 has been turned
            // away above, so the subtraction cannot wrap.
            size_t n = std::min(e.text.size(), size_t(wp) - 1);
            std::memcpy(out, e.text.data(), n * sizeof(WCHAR));
            out[n] = 0;
            return LRESULT(n);
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(e.text.size());
        case WM_CHAR:
            Char(e, WCHAR(wp));
            return 0;
        case WM_KEYDOWN:
            KeyDown(e, wp);
            return 0;
        case WM_LBUTTONDOWN: {
            if (!e.focused) SetFocus(hwnd);
            // Moving the focus runs code of other windows and of the parent, which may destroy
            // this control. After that e must not be touched.
            if (!IsWindow(hwnd)) return 0;
            MoveTo(e, CharFromPos(e, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), (wp & MK_SHIFT) != 0);
            // A tap that a program sends without the button flag (to place the caret) starts no drag.
            if (wp & MK_LBUTTON) {
                // Capture keeps the moves and the pen-up coming when the pen leaves the control,
                // so a drag can go on outside it and still end.
                SetCapture(hwnd);
                e.penCaptured = true;
                e.tracking = true;
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            if (!e.focused) SetFocus(hwnd);
            if (!IsWindow(hwnd)) return 0;
            auto [first, last] = WordAt(e.text, CharFromPos(e, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}));
            e.desiredX = -1;
            SetSelection(e, first, last);
            if (wp & MK_LBUTTON) {
                SetCapture(hwnd);
                e.penCaptured = true;
                e.tracking = false;  // the word stays selected until the pen is lifted
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            // Moves after a double tap are ignored because tracking is off then, though the pen is
            // still captured.
            if (e.tracking && (wp & MK_LBUTTON))
                MoveTo(e, CharFromPos(e, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
            return 0;
        case WM_LBUTTONUP:
            if (e.tracking) MoveTo(e, CharFromPos(e, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
            if (e.penCaptured) {
                // The flags are cleared before the release, because ReleaseCapture brings
                // WM_CAPTURECHANGED to this control while this handler is still running.
                e.tracking = e.penCaptured = false;
                if (GetCapture() == hwnd) ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            e.tracking = e.penCaptured = false;
            return 0;
        case WM_VSCROLL: {
            LRESULT moved = VScroll(e, LOWORD(wp), short(HIWORD(wp)));
            if (moved) Notify(e, EN_VSCROLL);
            return 0;
        }
        case WM_COPY:
            CopySelection(e);
            return 0;
        case WM_CUT:
            if (!e.ReadOnly() && CopySelection(e)) Clear(e);
            return 0;
        case WM_PASTE:
            Paste(e);
            return 0;
        case WM_CLEAR:
            Clear(e);
            return 0;
        case WM_UNDO:
        case EM_UNDO:
            if (!e.canUndo) return FALSE;
            Undo(e);
            return TRUE;
        case EM_CANUNDO:
            return e.canUndo ? TRUE : FALSE;
        case EM_EMPTYUNDOBUFFER:
            e.canUndo = false;
            e.undoText.clear();
            return 0;
        case EM_GETSEL: {
            size_t a = e.SelStart(), b = e.SelEnd();
            if (wp) *reinterpret_cast<DWORD*>(wp) = DWORD(a);
            if (lp) *reinterpret_cast<DWORD*>(lp) = DWORD(b);
            // Positions above 65535 do not fit the two halves of the result, so -1 is returned;
            // the pointers still receive the full values.
            return a > 0xFFFF || b > 0xFFFF ? -1 : MAKELRESULT(WORD(a), WORD(b));
        }
        case EM_SETSEL: {
            int start = int(wp), end = int(lp);
            e.desiredX = -1;
            // A start of -1 drops the selection and leaves the caret where it is. A negative end
            // means the end of the text, so (0, -1) selects everything. The view does not scroll;
            // programs send EM_SCROLLCARET for that.
            if (start == -1) {
                e.anchor = e.caret;
            } else {
                size_t n = e.text.size();
                e.anchor = start < 0 ? 0 : std::min<size_t>(size_t(start), n);
                e.caret = end < 0 ? n : std::min<size_t>(size_t(end), n);
            }
            Repaint(e);
            PlaceCaret(e);
            return 0;
        }
        case EM_REPLACESEL:
            ReplaceSelection(e, lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string(),
                             wp != 0);
            return 0;
        case EM_LIMITTEXT:
            e.limit = wp == 0 ? kMaxLimit : std::min<size_t>(size_t(wp), kMaxLimit);
            return 0;
        case EM_GETLIMITTEXT:
            return LRESULT(e.limit);
        case EM_SETREADONLY: {
            DWORD style = e.Style();
            DWORD want = wp ? (style | ES_READONLY) : (style & ~DWORD(ES_READONLY));
            if (want != style) SetWindowLongW(hwnd, GWL_STYLE, LONG_PTR(want));
            // The style is read back from the window, so the cached copy agrees with it whatever
            // the change above led to.
            e.style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
            Repaint(e);
            return TRUE;
        }
        case EM_GETLINECOUNT:
            return LRESULT(e.lines.size());
        case EM_LINEINDEX: {
            size_t line = int(wp) == -1 ? LineOf(e, e.caret) : size_t(wp);
            return line < e.lines.size() ? LRESULT(e.lines[line].start) : -1;
        }
        case EM_LINELENGTH:
            return LineLength(e, wp);
        case EM_LINEFROMCHAR:
            return LRESULT(LineOf(e, int(wp) == -1 ? e.caret : std::min<size_t>(size_t(wp), e.text.size())));
        case EM_GETLINE: {
            if (!lp || wp >= e.lines.size()) return 0;
            auto* out = reinterpret_cast<WCHAR*>(lp);
            // The caller passes the buffer's size in its first word, which must be read before the
            // text overwrites it. No terminator is written; the returned count tells the length.
            WORD max = 0;
            std::memcpy(&max, out, sizeof max);
            const EditLine& l = e.lines[wp];
            size_t n = std::min<size_t>(l.end - l.start, max);
            std::memcpy(out, e.text.data() + l.start, n * sizeof(WCHAR));
            return LRESULT(n);
        }
        case EM_GETFIRSTVISIBLELINE:
            if (e.Multi()) return LRESULT(e.firstLine);
            // In a single line the answer is a character, the one at the left edge of the scrolled
            // view.
            return LRESULT(CharFromX(e, 0, e.xOffset));
        case EM_LINESCROLL: {
            if (!e.Multi()) return FALSE;
            // The horizontal amount is in average character widths, the vertical one in lines.
            // Both may go out of range here and are clamped below.
            e.xOffset += int(wp) * e.avgChar;
            long long first = (long long)e.firstLine + (long long)int(lp);
            e.firstLine = size_t(std::max<long long>(0, first));
            ClampScroll(e);
            UpdateScrollBar(e);
            Repaint(e);
            PlaceCaret(e);
            return TRUE;
        }
        case EM_SCROLL: {
            // Only the line and page steps are taken, whose codes are 0 to 3; thumb positions have
            // no place in this message.
            if (!e.Multi() || wp > SB_PAGEDOWN) return FALSE;
            LRESULT moved = VScroll(e, WORD(wp), 0);
            return MAKELRESULT(WORD(short(moved)), TRUE);
        }
        case EM_SCROLLCARET:
            ScrollToCaret(e);
            Repaint(e);
            PlaceCaret(e);
            return TRUE;
        case EM_GETMODIFY:
            return e.modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            e.modified = wp != 0;
            return 0;
        case EM_SETPASSWORDCHAR: {
            e.passwordChar = WCHAR(wp);
            DWORD style = e.Style();
            DWORD want = wp ? (style | ES_PASSWORD) : (style & ~DWORD(ES_PASSWORD));
            if (want != style) SetWindowLongW(hwnd, GWL_STYLE, LONG_PTR(want));
            e.style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
            Remeasure(e);
            ScrollToCaret(e);
            Repaint(e);
            PlaceCaret(e);
            return 0;
        }
        case EM_GETPASSWORDCHAR:
            return (e.Style() & ES_PASSWORD) ? LRESULT(e.passwordChar) : 0;
        case EM_SETMARGINS:
            if (wp & EC_LEFTMARGIN) e.leftMargin = LOWORD(lp) == EC_USEFONTINFO ? 2 * e.scale : LOWORD(lp);
            if (wp & EC_RIGHTMARGIN) e.rightMargin = HIWORD(lp) == EC_USEFONTINFO ? 2 * e.scale : HIWORD(lp);
            // From now on ApplyFont keeps the margins, even if just one side was set here.
            e.customMargins = true;
            Relayout(e);
            ScrollToCaret(e);
            Repaint(e);
            PlaceCaret(e);
            return 0;
        case EM_GETMARGINS:
            return MAKELRESULT(WORD(e.leftMargin), WORD(e.rightMargin));
        case EM_GETRECT:
            if (lp) *reinterpret_cast<RECT*>(lp) = FormatRect(e);
            return 0;
        case EM_SETRECT:
        case EM_SETRECTNP:
            if (lp)
                e.formatRect = *reinterpret_cast<const RECT*>(lp);
            else
                e.formatRect.reset();
            Relayout(e);
            ScrollToCaret(e);
            if (msg == EM_SETRECT) Repaint(e);
            PlaceCaret(e);
            return 0;
        case EM_POSFROMCHAR: {
            // An index equal to the text's length is allowed and gives the place behind the last
            // character, where the caret can stand.
            if (wp > e.text.size()) return -1;
            POINT p = PosFromChar(e, size_t(wp));
            return MAKELRESULT(WORD(short(p.x)), WORD(short(p.y)));
        }
        case EM_CHARFROMPOS: {
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            size_t index = CharFromPos(e, p);
            return MAKELRESULT(WORD(index), WORD(LineOf(e, index)));
        }
        case EM_FMTLINES:
        case EM_SETTABSTOPS:
            return FALSE;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void FreeEdit(Edit& e) {
    if (e.measure) DeleteDC(e.measure);
    // Cleared so that a second call does nothing.
    e.measure = nullptr;
}

// Builds the control's state for WM_CREATE. Without a measuring DC it returns -1, which makes the
// window's creation fail, and the state is freed on return as nothing refers to it yet.
LRESULT Create(HWND hwnd, const CREATESTRUCTW* cs) {
    auto owned = std::make_unique<Edit>();
    Edit& e = *owned;
    e.hwnd = hwnd;
    e.style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
    e.measure = CreateCompatibleDC(nullptr);
    if (!e.measure) return -1;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // The registry takes ownership. Moving the pointer does not move the object, so e and the
    // address stored in the window stay valid.
    Registry().byWindow[hwnd] = {pid, std::move(owned)};
    SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(&e));
    // Needed before the first text and scroll: it sets the line height, average width and margins
    // from the real font in place of the starting values of 1 and 0.
    ApplyFont(e, nullptr);
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        // The window's initial name is taken without notices and without marking the text as
        // modified.
        e.text = cs->lpszName;
        Remeasure(e);
    }
    ScrollToCaret(e);
    return 0;
}

void Destroy(HWND hwnd) {
    Edit* e = EditOf(hwnd);
    if (!e) return;
    // The slot is cleared before the state goes, so messages that still arrive find no control and
    // get the default handling.
    SetWindowLongW(hwnd, 0, 0);
    if (e->focused) DestroyCaret();
    FreeEdit(*e);
    // This deletes the object e points to, so it has to be the last step.
    Registry().byWindow.erase(hwnd);
}

}  // namespace

// The entry point for the class. Exceptions are caught here and become the thread's last error, so
// they do not run on through the window manager's code that called this procedure.
LRESULT EditWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        if (msg == WM_CREATE) return Create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lp));
        if (msg == WM_DESTROY) {
            Destroy(hwnd);
            return 0;
        }
        Edit* e = EditOf(hwnd);
        if (!e) return DefWindowProcW(hwnd, msg, wp, lp);
        return Message(*e, msg, wp, lp);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return 0;
}

// Adds the class once: a second call finds it, comparing names without regard to case, and leaves
// the list alone. A class that a process registered under the same name does not count, since its
// pid is not 0.
void RegisterEditClass(UserState& s) {
    for (auto& c : s.classes)
        if (c->pid == 0 && Lower(c->name) == Lower(WC_EDIT)) return;
    auto c = std::make_shared<WindowClass>();
    c->name = WC_EDIT;
    c->atom = s.nextAtom++;
    c->style = CS_DBLCLKS;
    c->proc = EditWindowProc;
    c->wndExtra = 4;  // one slot: the control's state
    c->pid = 0;       // a system class: every process finds it
    s.classes.push_back(c);
}

// Takes hold of the device while the class list is changed, for callers that are not already
// inside it.
bool RegisterEditClass(Device& device) {
    WithDeviceHeld(device, [&] { RegisterEditClass(StateOf(device)); });
    return true;
}

// Reads the text straight from the registry, without sending the window a message. Nullopt means
// that the window is not a live edit control, which differs from an empty text. A masked field
// yields one mask character per unit, so its length shows but not its content.
std::optional<std::u16string> HeldEditText(Device& device, HWND hwnd) {
    auto& slot = device.Kern().PartState(&kEditKey);
    if (!slot) return std::nullopt;
    const auto& windows = static_cast<EditRegistry*>(slot.get())->byWindow;
    auto it = windows.find(hwnd);
    if (it == windows.end()) return std::nullopt;
    const Edit& e = *it->second.second;
    return e.Password() ? std::u16string(e.text.size(), e.passwordChar) : e.text;
}

}  // namespace lx::user
