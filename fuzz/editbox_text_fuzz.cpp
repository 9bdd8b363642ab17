// Fuzz target for the keyboard edit box's text model: the bytes are a sequence of what the box's window
// procedure does with it (WM_SETTEXT, typing, line breaks, Backspace, Delete, arrow keys, pen taps, drags
// and double taps that select words, Ctrl+A, pastes, painting the selection, new widths and tab stops).
// Like the window procedure, every caret move, hit test and paint first lays the text out when it needs
// it. After each step the cells must still end with their 0 cell, the caret and the selection must lie
// inside them, the text must hold no break cells, a layout must cover the cells line by line in order,
// and a word found under the pen must hold the cell it was found at. Every layout after edits covers only
// the lines they touched; it must give exactly what a layout of the whole text gives: the same cells with
// the same rectangles, the same line starts, caret and selection.
//
// libFuzzer: the fuzz preset (scripts/fuzz editbox_text).

#include <cstdint>
#include <string>

#include "editbox_text.h"

namespace {

// Characters from a small alphabet with the ones the rules look at: separators, sentence ends, tabs,
// line breaks, letters with a capital, one beyond Latin.
constexpr char16_t kChars[] = u"ab. !?\t\r\nxY\u00e9\u010d 0,";
constexpr size_t kCharCount = sizeof kChars / sizeof kChars[0] - 1;

void Check(const lxkfull::EditText& t) {
    const auto& cells = t.Cells();
    if (cells.empty() || cells.back().ch != 0) __builtin_trap();
    const int last = t.Last();
    for (int i : {t.Caret(), t.Anchor(), t.SelectionEnd()})
        if (i < 0 || i > last) __builtin_trap();
    const std::u16string text = t.Text();
    if (text.size() != t.Length() || text.find(u'\0') != std::u16string::npos) __builtin_trap();
    size_t chars = 0;
    for (const auto& c : cells) chars += c.ch != 0;
    if (chars != text.size()) __builtin_trap();
    const auto [selStart, selEnd] = t.Selection();
    if (selStart < 0 || selStart > selEnd || selEnd > last) __builtin_trap();
    if (t.SelectedText().size() > text.size()) __builtin_trap();
    if (t.LayoutNeeded()) return;
    int prev = -1;
    for (int line = 0; line < t.LineCount(); ++line) {
        const int start = t.LineStart(line), end = t.LineEnd(line);
        if (start <= prev || start > last || end < start || end > last) __builtin_trap();
        prev = start;
    }
    if (t.LineStart(0) != 0 || t.LineOf(t.Caret()) < 0 || t.LineOf(t.Caret()) >= t.LineCount())
        __builtin_trap();
}

bool SameLayout(const lxkfull::EditText& a, const lxkfull::EditText& b) {
    if (a.Last() != b.Last() || a.LineCount() != b.LineCount() || a.Caret() != b.Caret() ||
        a.Anchor() != b.Anchor() || a.SelectionEnd() != b.SelectionEnd())
        return false;
    for (int line = 0; line < a.LineCount(); ++line)
        if (a.LineStart(line) != b.LineStart(line)) return false;
    for (int line = 0; line < a.LineCount(); ++line) {
        for (int k = a.LineStart(line), end = a.LineEnd(line); k <= end; ++k) {
            const RECT ra = a.CellRect(k, line), rb = b.CellRect(k, line);
            if (a.Char(k) != b.Char(k) || ra.left != rb.left || ra.right != rb.right || ra.top != rb.top ||
                ra.bottom != rb.bottom)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lxkfull::EditText t;
    lxkfull::LayoutParams p;
    p.lineHeight = 10;
    p.width = 60;
    const lxkfull::MeasureFn measure = [](WCHAR c) { return LONG(c % 9); };
    lxkfull::CharWidths widths;
    auto ensureLayout = [&] {
        if (!t.LayoutNeeded()) return;
        lxkfull::EditText whole = t;
        whole.RequestLayout();
        whole.Layout(p, measure);
        t.Layout(p, widths, measure);
        if (!SameLayout(t, whole)) __builtin_trap();
    };
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i + 1 < size) {
        const uint8_t op = next(), arg = next();
        const WCHAR c = kChars[arg % kCharCount];
        switch (op % 19) {
            case 0:
                t.Type(c, (arg & 0x80) != 0);
                break;
            case 1:
                t.Type(lxkfull::kCharBackspace, true);
                break;
            case 2:
                t.Type(lxkfull::kCharCr, (arg & 1) != 0);
                break;
            case 3:
                ensureLayout();
                t.DeleteForward();
                break;
            case 4:
                ensureLayout();
                t.MoveLeft();
                break;
            case 5:
                ensureLayout();
                t.MoveRight();
                break;
            case 6:
                ensureLayout();
                t.MoveUp();
                break;
            case 7:
                ensureLayout();
                t.MoveDown();
                break;
            case 8:
                t.Select(int(arg) - 4, int(next()) - 4);
                break;
            case 9:
                t.DeleteSelection();
                break;
            case 10:
                t.Insert(std::u16string(1 + arg % 5, c));
                break;
            case 11:
                t.SetCaret(int(arg) - 8);
                break;
            case 12:
                // The box was resized, or got another font or tab stop.
                p.width = arg;
                p.tabWidth = 1 + arg % 60;
                p.multiLine = (arg & 1) != 0;
                t.RequestLayout();
                ensureLayout();
                break;
            case 13: {  // a pen tap: caret at the cell under the pen, no selection
                ensureLayout();
                const int at = t.HitTest({LONG(arg) - 20, LONG(next() % 96) - 5}, p);
                if (at < 0 || at > t.Last()) __builtin_trap();
                t.Select(at, at);
                break;
            }
            case 14: {  // WM_SETTEXT with any characters but 0, some from the alphabet, some any unit
                std::u16string text;
                for (int n = arg % 48; n > 0 && i < size; --n) {
                    const uint8_t b = next();
                    text.push_back(b & 0x80 ? char16_t((b << 8) | next()) : kChars[b % kCharCount]);
                }
                t.SetText(text);
                std::u16string expected;
                for (char16_t ch : text)
                    if (ch != 0) expected.push_back(ch);
                if (t.Text() != expected || t.Caret() != 0 || t.HasSelection()) __builtin_trap();
                break;
            }
            case 15: {  // a double tap selects the word under the pen; a drag widens it
                ensureLayout();
                const int at = t.HitTest({LONG(arg) - 20, LONG(next() % 96) - 5}, p);
                const auto [s, e] = t.WordAt(at);
                if (s < 0 || s > e || e > t.Last() || s > at || (e < at && e != t.Last())) __builtin_trap();
                t.Select(s, e);
                const auto [s2, e2] = t.WordAt(int(next()) - 4);
                if (s2 < 0 || s2 > e2 || e2 > t.Last()) __builtin_trap();
                t.Select(s2 < s ? e : s, s2 < s ? s2 : std::max(e, e2));
                break;
            }
            case 16:
                if (arg & 1)
                    t.SelectAll();
                else
                    t.DropSelection();
                break;
            case 17: {  // painting: each cell is drawn selected or not, as the range says
                ensureLayout();
                const auto [s, e] = t.Selection();
                for (int k = 0; k <= t.Last(); ++k)
                    if (t.Selected(k) != (k >= s && k < e)) __builtin_trap();
                break;
            }
            case 18:
                t.RequestLayout();
                break;
        }
        Check(t);
    }
    return 0;
}
