// The edit control's line breaking and word boundaries, with a fixed-width font: every unit 10 pixels wide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "user/edit.h"

using namespace lx::user;

namespace {

// The lines of a layout as the strings they show, with "|" where a line break ended them.
std::vector<std::u16string> Shown(std::u16string_view text, int width) {
    // The callback gets a unit's index and the pen position. Returning 10 for both makes widths
    // easy to follow: a width of 50 holds five units.
    auto lines = LayoutLines(text, width, [](size_t, int) { return 10; });
    std::vector<std::u16string> out;
    for (const EditLine& l : lines) {
        std::u16string s(text.substr(l.start, l.end - l.start));
        // A line ended by a break has next beyond end: in "a\r\nb" the first line has end 1 and
        // next 3. A wrapped line skips nothing, so the two are equal.
        if (l.next > l.end) s += u"|";
        out.push_back(s);
    }
    return out;
}

// The width is in pixels at 10 per unit, and 0 turns wrapping off.
struct WrapCase {
    const char* name;
    std::u16string text;
    int width;
    std::vector<std::u16string> lines;
};

class EditWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(EditWrap, BreaksLines) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(Shown(c.text, c.width), c.lines);
}

// In wraps_after_the_space, "abc d" just fills 50 pixels and the "e" no longer fits, so the line
// breaks back after the space. In long_word there is no space to go back to, so each line takes
// the three units that fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditWrap,
    ::testing::Values(
        WrapCase{"empty_text_has_one_line", u"", 50, {u""}}, WrapCase{"fits", u"abc de", 60, {u"abc de"}},
        WrapCase{"wraps_after_the_space", u"abc def", 50, {u"abc ", u"def"}},
        WrapCase{"spaces_hang_past_the_edge", u"ab      cd", 30, {u"ab      ", u"cd"}},
        WrapCase{"long_word_breaks_where_it_stops_fitting", u"abcdefgh", 30, {u"abc", u"def", u"gh"}},
        WrapCase{"narrower_than_a_unit_still_takes_one", u"abc", 5, {u"a", u"b", u"c"}},
        WrapCase{"crlf_lf_and_cr_end_lines", u"a\r\nb\nc\rd", 100, {u"a|", u"b|", u"c|", u"d"}},
        WrapCase{"break_at_the_end_gives_an_empty_last_line", u"ab\r\n", 100, {u"ab|", u""}},
        WrapCase{"empty_lines_between_breaks", u"a\r\n\r\nb", 100, {u"a|", u"|", u"b"}},
        WrapCase{"no_wrap_width_keeps_long_lines", u"abc def ghi", 0, {u"abc def ghi"}},
        WrapCase{"wrap_restarts_after_a_break", u"abcd\r\nab cd", 40, {u"abcd|", u"ab ", u"cd"}},
        WrapCase{"surrogate_pair_is_not_split", u"ab\U0001F600", 30, {u"ab\U0001F600"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditWrap, TabAdvanceDependsOnThePenPosition) {
    // A tab reaches the next multiple of 40; "a\tb" is 10 + 30 + 10 wide, so at 45 the b moves down.
    auto advance = [](size_t i, int x) { return i == 1 ? (x / 40 + 1) * 40 - x : 10; };
    std::u16string text = u"a\tb";
    // The tab starts at x = 10 and advances 30, so the "b" ends at exactly 50. A line as wide as
    // the limit still fits.
    auto wide = LayoutLines(text, 50, advance);
    auto narrow = LayoutLines(text, 45, advance);
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(narrow[1].start, 2u);
}

// All positions are unit indexes into text. The ends are exclusive, so first 4 and last 7 cover
// "two" in "one two three".
struct WordCase {
    const char* name;
    std::u16string text;
    size_t at;
    size_t before, after;  // WordStartBefore, NextWordStart
    size_t first, last;    // WordAt
};

class EditWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(EditWords, Boundaries) {
    const WordCase& c = GetParam();
    EXPECT_EQ(WordStartBefore(c.text, c.at), c.before);
    EXPECT_EQ(NextWordStart(c.text, c.at), c.after);
    EXPECT_EQ(WordAt(c.text, c.at), std::make_pair(c.first, c.last));
}

// In on_spaces the run of spaces 3 to 6 counts as the unit at 4. Before a line break at 3, WordAt
// gives "one" without the break, while NextWordStart skips both break units to 5.
INSTANTIATE_TEST_SUITE_P(Cases, EditWords,
                         ::testing::Values(WordCase{"inside_a_word", u"one two three", 5, 4, 8, 4, 7},
                                           WordCase{"at_a_word_start", u"one two three", 4, 0, 8, 4, 7},
                                           WordCase{"on_spaces", u"one   two", 4, 0, 6, 3, 6},
                                           WordCase{"at_the_end", u"one two", 7, 4, 7, 4, 7},
                                           WordCase{"across_a_line_break", u"one\r\ntwo", 5, 0, 8, 5, 8},
                                           WordCase{"just_before_a_line_break", u"one\r\ntwo", 3, 0, 5, 0,
                                                    3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditText, LineBreakLengths) {
    std::u16string text = u"a\r\nb\nc\r";
    EXPECT_EQ(LineBreakAt(text, 0), 0u);
    EXPECT_EQ(LineBreakAt(text, 1), 2u);
    EXPECT_EQ(LineBreakAt(text, 4), 1u);
    EXPECT_EQ(LineBreakAt(text, 6), 1u);
    // Index 7 is the length of the text; asking there is allowed and finds no break.
    EXPECT_EQ(LineBreakAt(text, 7), 0u);
}

}  // namespace
