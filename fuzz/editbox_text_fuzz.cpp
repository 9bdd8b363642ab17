// Fuzz target for the keyboard edit box's text model: the bytes are a sequence of edits (typing, line
// breaks, Backspace, Delete, caret moves, selections, pastes, taps, layouts on planes of any width) and
// after each one the cells must still end with their 0 cell, the caret and the selection must lie inside
// them, the text must hold no break cells, and a layout must cover the cells line by line in order.
//
// libFuzzer: clang++ -fsanitize=fuzzer,address,undefined with lxkfull/editbox_text.cpp and the device
// library.

#include <cstdint>
#include <string>

#include "editbox_text.h"

namespace {

void Check(const lxkfull::EditText& t, bool laidOut) {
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
    if (t.SelectedText().size() > text.size()) __builtin_trap();
    if (!laidOut) return;
    int prev = -1;
    for (int line = 0; line < t.LineCount(); ++line) {
        const int start = t.LineStart(line), end = t.LineEnd(line);
        if (start <= prev || start > last || end < start || end > last) __builtin_trap();
        prev = start;
    }
    if (t.LineStart(0) != 0 || t.LineOf(t.Caret()) < 0 || t.LineOf(t.Caret()) >= t.LineCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lxkfull::EditText t;
    lxkfull::LayoutParams p;
    p.lineHeight = 10;
    const auto measure = [](WCHAR c) { return LONG(c % 9); };
    bool laidOut = false;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i], arg = data[i + 1];
        // Characters from a small alphabet with the ones the rules look at: separators, sentence ends,
        // tabs, line breaks, letters with a capital, one beyond Latin.
        static const char16_t kChars[] = u"ab. !?\t\r\nxY\u00e9\u010d 0,";
        const WCHAR c = kChars[arg % (sizeof kChars / sizeof kChars[0] - 1)];
        switch (op % 14) {
            case 0: t.Type(c, (arg & 0x80) != 0); break;
            case 1: t.Type(lxkfull::kCharBackspace, true); break;
            case 2: t.Type(lxkfull::kCharCr, (arg & 1) != 0); break;
            case 3: t.DeleteForward(); break;
            case 4: t.MoveLeft(); break;
            case 5: t.MoveRight(); break;
            case 6: if (laidOut) t.MoveUp(); break;
            case 7: if (laidOut) t.MoveDown(); break;
            case 8: t.Select(arg % (t.Last() + 1), (arg * 7) % (t.Last() + 1)); break;
            case 9: t.DeleteSelection(); break;
            case 10: t.Insert(std::u16string(1 + arg % 5, c)); break;
            case 11: t.SetCaret(int(arg) - 8); break;
            case 12:
                p.width = arg;
                p.tabWidth = 1 + arg % 60;
                p.multiLine = (arg & 1) != 0;
                t.Layout(p, measure);
                laidOut = true;
                break;
            case 13:
                if (laidOut) t.SetCaret(t.HitTest({LONG(arg) - 20, LONG(arg % 64) - 5}, p));
                break;
        }
        // Edits change the cells; line data holds only until the next layout.
        if (op % 14 != 12 && op % 14 != 13 && op % 14 != 4 && op % 14 != 5 && op % 14 != 6 &&
            op % 14 != 7 && op % 14 != 11 && op % 14 != 8)
            laidOut = false;
        Check(t, laidOut);
    }
    return 0;
}
