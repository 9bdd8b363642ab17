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

// ---- widths and the cell store ----

void CharWidths::Reset() {
    for (auto& page : pages_) page.reset();
}

LONG CharWidths::Fill(WCHAR c, const MeasureFn& measure) {
    auto& page = pages_[c >> 8];
    if (!page) {
        page.reset(new int32_t[256]);
        std::fill_n(page.get(), 256, -1);
    }
    const LONG w = std::max<LONG>(measure(c), 0);
    page[c & 0xFF] = int32_t(w);
    return w;
}

void EditText::Store::MoveGap(size_t index) {
    if (index < gapStart_) {
        std::move_backward(data_.begin() + ptrdiff_t(index), data_.begin() + ptrdiff_t(gapStart_),
                           data_.begin() + ptrdiff_t(gapStart_ + gap_));
    } else if (index > gapStart_) {
        std::move(data_.begin() + ptrdiff_t(gapStart_ + gap_), data_.begin() + ptrdiff_t(index + gap_),
                  data_.begin() + ptrdiff_t(gapStart_));
    }
    gapStart_ = index;
}

void EditText::Store::Replace(size_t index, size_t count, const Slot* slots, size_t n) {
    // The gap goes to the end of the replaced cells, so that they and the new ones meet it.
    MoveGap(index + count);
    gapStart_ -= count;
    gap_ += count;
    if (gap_ < n) {
        const size_t size = Size();
        const size_t gap = n + size / 8 + 64;
        std::vector<Slot> grown(size + gap);
        std::copy(data_.begin(), data_.begin() + ptrdiff_t(gapStart_), grown.begin());
        std::copy(data_.begin() + ptrdiff_t(gapStart_ + gap_), data_.end(),
                  grown.begin() + ptrdiff_t(gapStart_ + gap));
        data_ = std::move(grown);
        gap_ = gap;
    }
    std::copy(slots, slots + n, data_.begin() + ptrdiff_t(gapStart_));
    gapStart_ += n;
    gap_ -= n;
}

// ---- the text ----

EditText::EditText() {
    SetText({});
}

void EditText::SetText(std::u16string_view text) {
    std::vector<Slot> slots;
    slots.reserve(text.size() + 1);
    for (WCHAR c : text)
        if (c != 0) slots.push_back(Slot{c, 0, 0});
    slots.push_back(Slot{});
    cells_.Clear();
    cells_.Replace(0, 0, slots.data(), slots.size());
    lineStarts_.assign(1, 0);
    lineFresh_.assign(1, 1);
    caret_ = anchor_ = selEnd_ = 0;
    RequestLayout();
}

std::u16string EditText::Text() const {
    std::u16string out;
    const size_t n = cells_.Size();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (const WCHAR c = cells_.At(i).ch) out.push_back(c);
    return out;
}

size_t EditText::Length() const {
    size_t n = 0;
    for (size_t i = 0, count = cells_.Size(); i < count; ++i) n += cells_.At(i).ch != 0;
    return n;
}

bool EditText::IsHardBreak(int i) const {
    return i >= 2 && i < Last() && Char(i) == 0 && Char(i - 1) == kCharLf && Char(i - 2) == kCharCr;
}

int EditText::Logical(int i) const {
    i = Clamp(i);
    if (IsHardBreak(i)) return i - 2;
    if (i >= 1 && Char(i) == kCharLf && Char(i - 1) == kCharCr) return i - 1;
    return i;
}

int EditText::Clamp(int i) const {
    return std::clamp(i, 0, Last());
}

void EditText::Normalise(int& i) const {
    i = Clamp(i);
    const WCHAR c = Char(i);
    if (c == kCharCr && i + 1 < Last() && Char(i + 1) == kCharLf)
        i = Clamp(i + 2);
    else if (c == kCharLf && i >= 1 && Char(i - 1) == kCharCr)
        i = Clamp(i + 1);
}

RECT EditText::CellRect(int index, int line) const {
    const Slot& s = cells_.At(size_t(Clamp(index)));
    const LONG top = top_ + LONG(line) * lineHeight_;
    return {s.left, top, s.right, top + lineHeight_};
}

// ---- layout ----

void EditText::Layout(const LayoutParams& p, const MeasureFn& measure) {
    CharWidths widths;
    Layout(p, widths, measure);
}

void EditText::Layout(const LayoutParams& p, CharWidths& widths, const MeasureFn& measure) {
    const LONG lh = std::max<LONG>(p.lineHeight, 1);
    const LONG tab = std::max<LONG>(p.tabWidth, 1);
    const LONG limit = p.width - p.leftMargin;
    if (p.width != laidOut_.width || p.leftMargin != laidOut_.leftMargin ||
        p.topMargin != laidOut_.topMargin || lh != std::max<LONG>(laidOut_.lineHeight, 1) ||
        tab != std::max<LONG>(laidOut_.tabWidth, 1) || p.multiLine != laidOut_.multiLine)
        wholeLayout_ = true;

    // Where to begin: the line before the first edit (its last word may now fit, or no longer), or an
    // earlier one where that line began with a word carried down that did not fit.
    int firstLine = 0;
    int lastEdit = Last() + 1;  // no line start may be taken over before this cell
    if (!wholeLayout_) {
        // The cell before the edit names its line: an edit that removed a line's closing break leaves
        // its first cell on the stale start of the line after.
        firstLine = std::max(0, LineOf(Clamp(dirtyStart_ - 1)) - 1);
        while (firstLine > 0 && !lineFresh_[size_t(firstLine)]) --firstLine;
        lastEdit = dirtyEnd_;
    }
    const size_t begin = size_t(LineStart(firstLine));
    const size_t count = cells_.Size();

    std::vector<Slot> out;
    std::vector<int> starts;     // the new lines after firstLine, as indices into out
    std::vector<uint8_t> fresh;  // and whether each starts as a fresh line would

    // The caret and the selection bounds follow their cells through the removed and inserted breaks.
    struct Tracked {
        int in;
        int out = -1;
    };
    std::array<Tracked, 3> tracked{{{Clamp(caret_)}, {Clamp(anchor_)}, {Clamp(selEnd_)}}};

    // The old lines are walked along with the new ones to find the first that starts at the same cell.
    size_t oldLine = size_t(firstLine) + 1;
    size_t matchIn = count;  // the cell of the old layout from which everything is kept
    size_t matchOut = 0;     // its place in out
    auto taken = [&](size_t lineIn, size_t lineOut, bool isFresh) {
        if (!isFresh || lineIn < size_t(std::max(lastEdit, 0))) return false;
        while (oldLine < lineStarts_.size() && size_t(lineStarts_[oldLine]) < lineIn) ++oldLine;
        if (oldLine >= lineStarts_.size() || size_t(lineStarts_[oldLine]) != lineIn || !lineFresh_[oldLine])
            return false;
        matchIn = lineIn;
        matchOut = lineOut;
        return true;
    };

    LONG x = p.leftMargin;
    size_t lineStart = 0;
    size_t wrapPoint = 0;  // 0: none on this line (a wrap point is always past the line's start)
    size_t wrapIn = 0;     // the cell of the text at the wrap point
    bool markWrap = false;
    out.reserve(std::min<size_t>(count - begin, 4096));
    for (size_t i = begin; i < count; ++i) {
        const WCHAR ch = cells_.At(i).ch;
        const bool last = i + 1 == count;
        for (Tracked& t : tracked)
            if (size_t(t.in) == i && t.out < 0) t.out = int(out.size());
        if (ch == 0 && !last) continue;  // break cells are made again below
        if (last) {
            out.push_back(Slot{0, x, x});
            break;
        }
        if (p.multiLine && ch == kCharCr) {
            out.push_back(Slot{ch, x, x});
            continue;
        }
        if (p.multiLine && ch == kCharLf && !out.empty() && out.back().ch == kCharCr) {
            out.push_back(Slot{ch, x, x});
            // A caret on the old break cell was mapped to the cell after it; it belongs on the new one.
            const bool oldBreak = i + 2 < count && cells_.At(i + 1).ch == 0;
            for (Tracked& t : tracked)
                if (oldBreak && size_t(t.in) == i + 1) t.out = int(out.size());
            out.push_back(Slot{0, x, x});
            x = p.leftMargin;
            lineStart = out.size();
            starts.push_back(int(lineStart));
            fresh.push_back(1);
            wrapPoint = 0;
            markWrap = false;
            if (taken(i + (oldBreak ? 2 : 1), lineStart, true)) break;
            continue;
        }
        if (markWrap) {
            wrapPoint = out.size();
            wrapIn = i;
            markWrap = false;
        }
        LONG w = ch == kCharTab ? p.leftMargin + ((x - p.leftMargin) / tab + 1) * tab - x
                                : widths.Get(ch, measure);
        if (x + w > limit && out.size() > lineStart) {
            const bool carried = wrapPoint > lineStart;
            const size_t at = carried ? wrapPoint : out.size();
            const size_t lineIn = carried ? wrapIn : i;
            const LONG right = out[at - 1].right;
            out.insert(out.begin() + ptrdiff_t(at), Slot{0, right, right});
            for (Tracked& t : tracked)
                if (t.out >= int(at)) ++t.out;
            x = p.leftMargin;
            lineStart = at + 1;
            wrapPoint = 0;
            // The word after the wrap point moves down with its widths; the line starts as a fresh one
            // would only if the word and this character fit it.
            bool isFresh = true;
            for (size_t k = lineStart; k < out.size(); ++k) {
                const LONG cw = out[k].right - out[k].left;
                if (k > lineStart && x + cw > limit) isFresh = false;
                out[k].left = x;
                out[k].right = x + cw;
                x = std::min(x + cw, limit);
            }
            if (ch == kCharTab) w = p.leftMargin + ((x - p.leftMargin) / tab + 1) * tab - x;
            if (out.size() > lineStart && x + w > limit) isFresh = false;
            starts.push_back(int(lineStart));
            fresh.push_back(isFresh ? 1 : 0);
            out.push_back(Slot{ch, x, x + w});
            x = std::min(x + w, limit);
            if (ch == u' ' || ch == kCharTab) markWrap = true;
            if (taken(lineIn, lineStart, isFresh)) break;
            continue;
        }
        out.push_back(Slot{ch, x, x + w});
        x = std::min(x + w, limit);
        if (ch == u' ' || ch == kCharTab) markWrap = true;
    }
    const bool matched = matchIn < count;
    const size_t keptOut = matched ? matchOut : out.size();
    const ptrdiff_t shift = ptrdiff_t(begin + keptOut) - ptrdiff_t(matchIn);

    // Cells that keep their layout map as a layout of the whole text maps them: a caret on a wrap's break
    // cell goes to the start of the line after it.
    for (Tracked& t : tracked) {
        const size_t in = size_t(t.in);
        if (in >= begin && in < matchIn) {
            t.out += int(begin);
            continue;
        }
        const bool wrapBreak = t.in < Last() && Char(t.in) == 0 && !(p.multiLine && IsHardBreak(t.in));
        const int wrapStep = wrapBreak ? 1 : 0;
        t.out = in < begin ? t.in + wrapStep : int(ptrdiff_t(in) + shift) + wrapStep;
    }

    cells_.Replace(begin, matchIn - begin, out.data(), keptOut);

    // The line starts: those up to firstLine stay, the new ones replace the old ones up to the kept line,
    // and the kept ones move along with their cells.
    std::vector<int> added;
    std::vector<uint8_t> addedFresh;
    for (size_t k = 0; k < starts.size(); ++k) {
        if (matched && size_t(starts[k]) >= keptOut) break;
        added.push_back(int(begin) + starts[k]);
        addedFresh.push_back(fresh[k]);
    }
    const auto from = ptrdiff_t(firstLine) + 1;
    const auto to = matched ? ptrdiff_t(oldLine) : ptrdiff_t(lineStarts_.size());
    lineStarts_.erase(lineStarts_.begin() + from, lineStarts_.begin() + to);
    lineFresh_.erase(lineFresh_.begin() + from, lineFresh_.begin() + to);
    lineStarts_.insert(lineStarts_.begin() + from, added.begin(), added.end());
    lineFresh_.insert(lineFresh_.begin() + from, addedFresh.begin(), addedFresh.end());
    if (shift != 0)
        for (size_t k = size_t(from) + added.size(); k < lineStarts_.size(); ++k)
            lineStarts_[k] += int(shift);
    lineFresh_[0] = 1;

    caret_ = tracked[0].out;
    anchor_ = tracked[1].out;
    selEnd_ = tracked[2].out;
    Normalise(caret_);
    anchor_ = Clamp(anchor_);
    selEnd_ = Clamp(selEnd_);
    laidOut_ = p;
    top_ = p.topMargin;
    lineHeight_ = lh;
    layoutNeeded_ = wholeLayout_ = false;
    dirtyStart_ = INT_MAX;
    dirtyEnd_ = 0;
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
        if (Char(i) != 0) out.push_back(Char(i));
    return out;
}

// ---- editing ----

void EditText::Touched(int start, int end) {
    dirtyStart_ = std::min(dirtyStart_, start);
    dirtyEnd_ = std::max(dirtyEnd_, end);
    layoutNeeded_ = true;
}

void EditText::ReplaceCells(int index, int count, std::u16string_view chars) {
    std::vector<Slot> add;
    add.reserve(chars.size());
    for (WCHAR c : chars) add.push_back(Slot{c, 0, 0});
    cells_.Replace(size_t(index), size_t(count), add.data(), add.size());
    const int n = int(chars.size()), delta = n - count;
    // A line start names the cell that began the line: lines whose first cell was replaced are gone (but
    // the first line, which starts at 0 whatever it holds), later ones move with their cells.
    size_t k = size_t(std::lower_bound(lineStarts_.begin(), lineStarts_.end(), index) - lineStarts_.begin());
    k = std::max<size_t>(k, 1);
    size_t gone = k;
    while (gone < lineStarts_.size() && lineStarts_[gone] < index + count) ++gone;
    if (gone > k) {
        lineStarts_.erase(lineStarts_.begin() + ptrdiff_t(k), lineStarts_.begin() + ptrdiff_t(gone));
        lineFresh_.erase(lineFresh_.begin() + ptrdiff_t(k), lineFresh_.begin() + ptrdiff_t(gone));
    }
    for (size_t i = k; i < lineStarts_.size(); ++i) lineStarts_[i] += delta;
    // The edited range so far moves the same way.
    if (dirtyStart_ <= dirtyEnd_) {
        if (dirtyEnd_ > index + count)
            dirtyEnd_ += delta;
        else if (dirtyEnd_ > index)
            dirtyEnd_ = index;
        if (dirtyStart_ > index + count)
            dirtyStart_ += delta;
        else if (dirtyStart_ > index)
            dirtyStart_ = index;
    }
    Touched(index, index + n);
}

void EditText::Erase(int start, int end) {
    start = Clamp(start);
    end = std::clamp(end, start, Last());  // the end cell stays
    ReplaceCells(start, end - start, {});
    caret_ = anchor_ = selEnd_ = start;
}

void EditText::InsertAt(int index, std::u16string_view chars) {
    ReplaceCells(Clamp(index), 0, chars);
}

bool EditText::HasSelection() const {
    const auto [s, e] = Selection();
    return s != e;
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
        while (k >= 0 && Char(k) == 0 && !IsHardBreak(k)) --k;  // wrap breaks are no text
        if (k < 0) return;
        if (IsHardBreak(k))
            Erase(k - 2, k + 1);
        else if (Char(k) == kCharLf && k >= 1 && Char(k - 1) == kCharCr)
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
    while (k < Last() && Char(k) == 0) ++k;
    if (k >= Last()) return;
    int n = 1;
    if (Char(k) == kCharCr && Char(k + 1) == kCharLf) n = IsHardBreak(k + 2) ? 3 : 2;
    ReplaceCells(k, n, {});
    caret_ = anchor_ = selEnd_ = at;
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
    while (i >= 0 && !EndsWord(Char(i))) --i;
    // After an LF the word starts past the line break's 0 cell; wrap breaks inside a word are skipped too.
    int start = i + 1;
    while (start < at && Char(start) == 0) ++start;
    if (start >= at) return;
    int j = start - 1;
    while (j >= 0) {
        const WCHAR b = Char(j);
        if (b != 0 && b != kCharTab && b != kCharLf && b != kCharCr && b != u' ') break;
        --j;
    }
    if (j < 0 || EndsSentence(Char(j))) {
        // The capital may be wider or narrower: its line is laid out again.
        cells_.At(size_t(start)).ch = Upper(Char(start));
        Touched(start, start + 1);
    }
}

// ---- caret moves ----

void EditText::MoveLeft() {
    int c = caret_ - 1;
    if (c >= 0 && Char(c) == kCharLf) c -= 2;
    caret_ = std::max(c, 0);
}

void EditText::MoveRight() {
    int c = caret_ + 1;
    if (c <= Last() && Char(c) == kCharCr) c += 2;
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
        const Slot& r = cells_.At(size_t(k));
        if (r.right == r.left) continue;
        if (pt.x < (r.left + r.right) / 2) return k;
    }
    return end;
}

std::pair<int, int> EditText::WordAt(int index) const {
    index = Clamp(index);
    auto ends = [&](int i) { return EndsWord(Char(i)) || IsHardBreak(i); };
    int s = index;
    while (s > 0 && !ends(s - 1)) --s;
    int e = index;
    while (e < Last() && !ends(e)) ++e;
    if (e < Last()) {
        const WCHAR c = Char(e);
        if (c == u' ' || c == kCharTab || EndsSentence(c)) ++e;
    }
    return {s, e};
}

}  // namespace lxkfull
