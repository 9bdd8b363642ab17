#include "editbox_text.h"

#include <algorithm>
#include <array>

#include "lx/strings.h"

namespace lxkfull {

namespace {

// Characters that end a word for automatic capitals and word selection.
bool EndsWord(WCHAR c) {
    return c == u' ' || c == kCharTab || c == kCharCr || c == kCharLf || c == u'.' || c == u'!' || c == u'?';
}

bool EndsSentence(WCHAR c) {
    return c == u'.' || c == u'!' || c == u'?';
}

// Automatic capitals look at the word before a separator: a character up to 128 that is neither a digit
// nor in 'A' to 'z'.
bool IsSeparator(WCHAR c) {
    return c <= 128 && !(c >= 48 && c <= 57) && !(c >= 65 && c <= 122);
}

WCHAR Upper(WCHAR c) {
    WCHAR buffer[2] = {c, 0};
    CharUpperBuffW(buffer, 1);
    return buffer[0];
}

}  // namespace

EditText::EditText() : cells_(1) {}

void EditText::SetText(std::u16string_view text) {
    cells_.clear();
    cells_.reserve(text.size() + text.size() / 8 + 2);
    for (WCHAR c : text)
        if (c != 0) cells_.push_back(Cell{c, {}});
    cells_.push_back(Cell{});
    lineStarts_.assign(1, 0);
    caret_ = anchor_ = selEnd_ = 0;
    layoutNeeded_ = true;
}

std::u16string EditText::Text() const {
    std::u16string out;
    out.reserve(cells_.size());
    for (const Cell& c : cells_)
        if (c.ch != 0) out.push_back(c.ch);
    return out;
}

size_t EditText::Length() const {
    return static_cast<size_t>(
        std::count_if(cells_.begin(), cells_.end(), [](const Cell& c) { return c.ch != 0; }));
}

bool EditText::IsHardBreak(int i) const {
    return i >= 2 && i < Last() && cells_[size_t(i)].ch == 0 && cells_[size_t(i - 1)].ch == kCharLf &&
           cells_[size_t(i - 2)].ch == kCharCr;
}

int EditText::Logical(int i) const {
    i = Clamp(i);
    if (IsHardBreak(i)) return i - 2;
    if (i >= 1 && cells_[size_t(i)].ch == kCharLf && cells_[size_t(i - 1)].ch == kCharCr) return i - 1;
    return i;
}

int EditText::Clamp(int i) const {
    return std::clamp(i, 0, Last());
}

void EditText::Normalise(int& i) const {
    i = Clamp(i);
    const WCHAR c = cells_[size_t(i)].ch;
    if (c == kCharCr && i + 1 < Last() && cells_[size_t(i + 1)].ch == kCharLf)
        i = Clamp(i + 2);
    else if (c == kCharLf && i >= 1 && cells_[size_t(i - 1)].ch == kCharCr)
        i = Clamp(i + 1);
}

// ---- layout ----

void EditText::Layout(const LayoutParams& p, const MeasureFn& measure) {
    const LONG lh = std::max<LONG>(p.lineHeight, 1);
    const LONG tab = std::max<LONG>(p.tabWidth, 1);
    const LONG limit = p.width - p.leftMargin;
    std::vector<Cell> out;
    out.reserve(cells_.size() + cells_.size() / 16 + 4);
    std::vector<int> starts{0};

    // The caret and the selection bounds follow their cells through the removed and inserted breaks.
    struct Tracked {
        int in;
        int out = -1;
    };
    std::array<Tracked, 3> tracked{{{Clamp(caret_)}, {Clamp(anchor_)}, {Clamp(selEnd_)}}};

    LONG x = p.leftMargin, y = p.topMargin;
    size_t lineStart = 0;
    size_t wrapPoint = 0;  // 0: none on this line (a wrap point is always past the line's start)
    bool markWrap = false;
    const size_t count = cells_.size();
    for (size_t i = 0; i < count; ++i) {
        const WCHAR ch = cells_[i].ch;
        const bool last = i + 1 == count;
        for (Tracked& t : tracked)
            if (size_t(t.in) == i && t.out < 0) t.out = int(out.size());
        if (ch == 0 && !last) continue;  // break cells are made again below
        if (last) {
            out.push_back(Cell{0, {x, y, x, y + lh}});
            break;
        }
        if (p.multiLine && ch == kCharCr) {
            out.push_back(Cell{ch, {x, y, x, y + lh}});
            continue;
        }
        if (p.multiLine && ch == kCharLf && !out.empty() && out.back().ch == kCharCr) {
            out.push_back(Cell{ch, {x, y, x, y + lh}});
            // A caret on the old break cell was mapped to the cell after it; it belongs on the new one.
            for (Tracked& t : tracked)
                if (i + 1 < count && size_t(t.in) == i + 1 && cells_[i + 1].ch == 0 && i + 2 < count)
                    t.out = int(out.size());
            out.push_back(Cell{0, {x, y, x, y + lh}});
            y += lh;
            x = p.leftMargin;
            lineStart = out.size();
            starts.push_back(int(lineStart));
            wrapPoint = 0;
            markWrap = false;
            continue;
        }
        if (markWrap) {
            wrapPoint = out.size();
            markWrap = false;
        }
        LONG w = ch == kCharTab ? p.leftMargin + ((x - p.leftMargin) / tab + 1) * tab - x : measure(ch);
        if (x + w > limit && out.size() > lineStart) {
            const size_t at = wrapPoint > lineStart ? wrapPoint : out.size();
            const RECT& before = out[at - 1].rc;
            out.insert(out.begin() + ptrdiff_t(at),
                       Cell{0, {before.right, before.top, before.right, before.bottom}});
            for (Tracked& t : tracked)
                if (t.out >= int(at)) ++t.out;
            y += lh;
            x = p.leftMargin;
            lineStart = at + 1;
            starts.push_back(int(lineStart));
            wrapPoint = 0;
            // The word after the wrap point moves down with its widths.
            for (size_t k = lineStart; k < out.size(); ++k) {
                const LONG cw = out[k].rc.right - out[k].rc.left;
                out[k].rc = {x, y, x + cw, y + lh};
                x = std::min(x + cw, limit);
            }
            if (ch == kCharTab) w = p.leftMargin + ((x - p.leftMargin) / tab + 1) * tab - x;
        }
        out.push_back(Cell{ch, {x, y, x + w, y + lh}});
        x = std::min(x + w, limit);
        if (ch == u' ' || ch == kCharTab) markWrap = true;
    }

    cells_ = std::move(out);
    lineStarts_ = std::move(starts);
    caret_ = tracked[0].out;
    anchor_ = tracked[1].out;
    selEnd_ = tracked[2].out;
    Normalise(caret_);
    anchor_ = Clamp(anchor_);
    selEnd_ = Clamp(selEnd_);
    layoutNeeded_ = false;
}

int EditText::LineOf(int index) const {
    auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), index);
    return std::max(0, int(it - lineStarts_.begin()) - 1);
}

int EditText::LineEnd(int line) const {
    return line + 1 < LineCount() ? std::min(LineStart(line + 1) - 1, Last()) : Last();
}

// ---- caret and selection ----

void EditText::SetCaret(int index) {
    caret_ = Clamp(index);
}

std::pair<int, int> EditText::Selection() const {
    int a = Logical(anchor_), b = Logical(selEnd_);
    return {std::min(a, b), std::max(a, b)};
}

bool EditText::Selected(int index) const {
    auto [s, e] = Selection();
    return index >= s && index < e;
}

void EditText::Select(int anchor, int end) {
    anchor_ = Clamp(anchor);
    selEnd_ = Clamp(end);
    caret_ = selEnd_;
}

std::u16string EditText::SelectedText() const {
    auto [s, e] = Selection();
    std::u16string out;
    for (int i = s; i < e; ++i)
        if (cells_[size_t(i)].ch != 0) out.push_back(cells_[size_t(i)].ch);
    return out;
}

// ---- editing ----

void EditText::Erase(int start, int end) {
    start = Clamp(start);
    end = std::clamp(end, start, Last());  // the end cell stays
    cells_.erase(cells_.begin() + start, cells_.begin() + end);
    caret_ = anchor_ = selEnd_ = start;
    layoutNeeded_ = true;
}

void EditText::InsertAt(int index, std::u16string_view chars) {
    std::vector<Cell> add;
    add.reserve(chars.size());
    for (WCHAR c : chars) add.push_back(Cell{c, {}});
    cells_.insert(cells_.begin() + Clamp(index), add.begin(), add.end());
    layoutNeeded_ = true;
}

bool EditText::DeleteSelection() {
    if (!HasSelection()) return false;
    auto [s, e] = Selection();
    Erase(s, e);
    return true;
}

void EditText::Type(WCHAR c, bool capitalize) {
    if (c == 0) return;
    if (DeleteSelection() && c == kCharBackspace) return;
    DropSelection();
    const int at = Logical(caret_);
    if (c == kCharBackspace) {
        int k = at - 1;
        while (k >= 0 && cells_[size_t(k)].ch == 0 && !IsHardBreak(k)) --k;  // wrap breaks are no text
        if (k < 0) return;
        if (IsHardBreak(k))
            Erase(k - 2, k + 1);
        else if (cells_[size_t(k)].ch == kCharLf && k >= 1 && cells_[size_t(k - 1)].ch == kCharCr)
            Erase(k - 1, k + 1);
        else
            Erase(k, k + 1);
        return;
    }
    if (capitalize) Capitalize(c, at);
    if (c == kCharCr) {
        InsertAt(at, std::u16string_view(u"\r\n\0", 3));
        caret_ = anchor_ = selEnd_ = at + 3;
    } else {
        InsertAt(at, std::u16string_view(&c, 1));
        caret_ = anchor_ = selEnd_ = at + 1;
    }
}

void EditText::DeleteForward() {
    if (DeleteSelection()) return;
    const int at = Logical(caret_);
    int k = at;
    while (k < Last() && cells_[size_t(k)].ch == 0) ++k;
    if (k >= Last()) return;
    int n = 1;
    if (cells_[size_t(k)].ch == kCharCr && cells_[size_t(k + 1)].ch == kCharLf)
        n = IsHardBreak(k + 2) ? 3 : 2;
    cells_.erase(cells_.begin() + k, cells_.begin() + k + n);
    caret_ = anchor_ = selEnd_ = at;
    layoutNeeded_ = true;
}

void EditText::Insert(std::u16string_view text) {
    DeleteSelection();
    std::u16string chars;
    chars.reserve(text.size());
    for (WCHAR c : text)
        if (c != 0) chars.push_back(c);
    const int at = Logical(caret_);
    InsertAt(at, chars);
    caret_ = anchor_ = selEnd_ = at + int(chars.size());
}

void EditText::Capitalize(WCHAR c, int at) {
    if (!IsSeparator(c)) return;
    int i = at - 1;
    while (i >= 0 && !EndsWord(cells_[size_t(i)].ch)) --i;
    // After an LF the word starts past the line break's 0 cell; wrap breaks inside a word are skipped too.
    int start = i + 1;
    while (start < at && cells_[size_t(start)].ch == 0) ++start;
    if (start >= at) return;
    int j = start - 1;
    while (j >= 0) {
        const WCHAR b = cells_[size_t(j)].ch;
        if (b != 0 && b != kCharTab && b != kCharLf && b != kCharCr && b != u' ') break;
        --j;
    }
    if (j < 0 || EndsSentence(cells_[size_t(j)].ch))
        cells_[size_t(start)].ch = Upper(cells_[size_t(start)].ch);
}

// ---- caret moves ----

void EditText::MoveLeft() {
    int c = caret_ - 1;
    if (c >= 0 && cells_[size_t(c)].ch == kCharLf) c -= 2;
    caret_ = std::max(c, 0);
}

void EditText::MoveRight() {
    int c = caret_ + 1;
    if (c <= Last() && cells_[size_t(c)].ch == kCharCr) c += 2;
    caret_ = std::min(c, Last());
}

// Characters of a line before its break (CR LF 0, a wrap's 0 or the end cell).
int EditText::RealLength(int line) const {
    const int start = LineStart(line), end = LineEnd(line);
    return IsHardBreak(end) ? end - 2 - start : end - start;
}

int EditText::Column(int index, int line) const {
    return std::clamp(index - LineStart(line), 0, RealLength(line));
}

int EditText::AtColumn(int line, int column) const {
    const int length = RealLength(line);
    return column >= length ? LineEnd(line) : LineStart(line) + column;
}

void EditText::MoveUp() {
    const int line = LineOf(caret_);
    if (line == 0) return;
    caret_ = AtColumn(line - 1, Column(caret_, line));
}

void EditText::MoveDown() {
    const int line = LineOf(caret_);
    if (line + 1 >= LineCount()) return;
    caret_ = AtColumn(line + 1, Column(caret_, line));
}

int EditText::HitTest(POINT pt, const LayoutParams& p) const {
    const LONG lh = std::max<LONG>(p.lineHeight, 1);
    const LONG row = pt.y < p.topMargin ? 0 : (pt.y - p.topMargin) / lh;
    if (row >= LineCount()) return Last();
    const int line = int(row);
    const int end = LineEnd(line);
    for (int k = LineStart(line); k < end; ++k) {
        const RECT& r = cells_[size_t(k)].rc;
        if (r.right == r.left) continue;
        if (pt.x < (r.left + r.right) / 2) return k;
    }
    return end;
}

std::pair<int, int> EditText::WordAt(int index) const {
    index = Clamp(index);
    auto ends = [&](int i) { return EndsWord(cells_[size_t(i)].ch) || IsHardBreak(i); };
    int s = index;
    while (s > 0 && !ends(s - 1)) --s;
    int e = index;
    while (e < Last() && !ends(e)) ++e;
    if (e < Last()) {
        const WCHAR c = cells_[size_t(e)].ch;
        if (c == u' ' || c == kCharTab || EndsSentence(c)) ++e;
    }
    return {s, e};
}

}  // namespace lxkfull
