// Line breaking and word boundaries of the edit control, apart from any window so that tests, benchmarks and
// fuzz targets run the same code.
#include <algorithm>

#include "user/edit.h"

namespace lx::user {

namespace {
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
bool IsSpaceOrBreak(char16_t c) {
    return IsBlank(c) || c == u'\r' || c == u'\n';
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}
}  // namespace

size_t LineBreakAt(std::u16string_view text, size_t i) {
    if (i >= text.size()) return 0;
    if (text[i] == u'\r') return i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    return text[i] == u'\n' ? 1 : 0;
}

std::vector<EditLine> LayoutLines(std::u16string_view text, int wrapWidth, const AdvanceFn& advance) {
    std::vector<EditLine> lines;
    const size_t n = text.size();
    size_t i = 0;
    for (;;) {
        const size_t start = i;
        size_t lastBreak = 0;  // where a wrap may end the line (after a run of blanks), 0 for none yet
        int x = 0;
        size_t j = start;
        for (;; ++j) {
            if (j == n) {
                lines.push_back(EditLine{start, n, n});
                return lines;
            }
            if (size_t br = LineBreakAt(text, j)) {
                lines.push_back(EditLine{start, j, j + br});
                i = j + br;
                break;
            }
            char16_t c = text[j];
            int adv = advance(j, x);
            // Blanks hang past the edge; the second half of a surrogate pair never starts a line.
            if (wrapWidth > 0 && !IsBlank(c) && !IsLowSurrogate(c) && j > start && x + adv > wrapWidth) {
                size_t end = lastBreak > start ? lastBreak : j;
                lines.push_back(EditLine{start, end, end});
                i = end;
                break;
            }
            x += adv;
            if (IsBlank(c)) lastBreak = j + 1;
        }
    }
}

size_t WordStartBefore(std::u16string_view text, size_t i) {
    i = std::min(i, text.size());
    while (i > 0 && IsSpaceOrBreak(text[i - 1])) --i;
    while (i > 0 && !IsSpaceOrBreak(text[i - 1])) --i;
    return i;
}

size_t NextWordStart(std::u16string_view text, size_t i) {
    const size_t n = text.size();
    i = std::min(i, n);
    while (i < n && !IsSpaceOrBreak(text[i])) ++i;
    while (i < n && IsSpaceOrBreak(text[i])) ++i;
    return i;
}

std::pair<size_t, size_t> WordAt(std::u16string_view text, size_t i) {
    const size_t n = text.size();
    if (n == 0) return {0, 0};
    if (i >= n || (LineBreakAt(text, i) && i > 0 && !LineBreakAt(text, i - 1))) i = std::min(i, n) - 1;
    if (LineBreakAt(text, i) || (text[i] == u'\n' && i > 0 && text[i - 1] == u'\r')) return {i, i};
    bool blank = IsBlank(text[i]);
    auto same = [&](char16_t c) { return blank ? IsBlank(c) : !IsSpaceOrBreak(c); };
    size_t first = i, last = i + 1;
    while (first > 0 && same(text[first - 1])) --first;
    while (last < n && same(text[last])) ++last;
    return {first, last};
}

}  // namespace lx::user
