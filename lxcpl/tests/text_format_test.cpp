// Texts filled from translatable formats: counted, string arguments only, and a translation whose
// directives differ from the original's is not used.
#include <gtest/gtest.h>

#include "loc_switch.h"
#include "text_format.h"

namespace {

// Checks the three text helpers behind the applet's messages, all on plain values without a
// device. FormatText is run from a table of these cases, each giving a format, its arguments, a
// length limit and the text expected. FormatDirectives reduces a format to a short signature, so
// that a translation can be compared with its original before it is filled. The language id
// functions convert between text and number.
struct FillCase {
    const char* description;
    std::u16string format;
    std::vector<std::u16string> args;
    size_t max;
    std::u16string expected;
};

class FillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTest, FillsOnlyStringsAndStopsAtTheLimit) {
    const FillCase& c = GetParam();
    std::u16string out;
    // A braced list has its length fixed in the source, so the arguments are spelled out by count.
    // Two is the most a case can use: a third would be dropped by the default branch.
    switch (c.args.size()) {
        case 0:
            out = lxcpl::FormatText(c.format, {}, c.max);
            break;
        case 1:
            out = lxcpl::FormatText(c.format, {c.args[0]}, c.max);
            break;
        default:
            out = lxcpl::FormatText(c.format, {c.args[0], c.args[1]}, c.max);
            break;
    }
    EXPECT_EQ(out, c.expected);
}

// The limit counts the finished text: "Talvero " takes 8 of 10 characters, leaving room for two of
// the 600. Directives that are not filled, for want of an argument or because of their type, stay
// as written, and %p does not use up the argument meant for %s.
INSTANTIATE_TEST_SUITE_P(
    Formats, FillTest,
    ::testing::Values(
        FillCase{"product_line", u"Talvero %s", {u"Lexora Pro 9.5"}, 260, u"Talvero Lexora Pro 9.5"},
        FillCase{"count_as_text", u"the %i layout(s)", {u"2"}, 260, u"the 2 layout(s)"},
        FillCase{"percent_sign", u"100%% %s", {u"done"}, 260, u"100% done"},
        FillCase{"more_directives_than_arguments", u"%s and %s", {u"one"}, 260, u"one and %s"},
        FillCase{"pointer_directive_stays_text", u"%p %n %s", {u"x"}, 260, u"%p %n x"},
        FillCase{"cut_at_the_limit", u"Talvero %s", {std::u16string(600, u'a')}, 10, u"Talvero aa"},
        FillCase{"cut_inside_the_format", u"abcdefgh", {}, 3, u"abc"},
        FillCase{"width_and_length_ignored", u"[%-20ls]", {u"x"}, 260, u"[x]"},
        FillCase{"unfinished_directive", u"50%", {u"x"}, 260, u"50%"}),
    [](const auto& info) { return std::string(info.param.description); });

// A string directive gives 's', %% gives nothing and %x gives '?'. Unequal signatures show that a
// translation would read other arguments.
TEST(FormatDirectivesTest, TellsATranslationThatReadsOtherArguments) {
    EXPECT_EQ(lxcpl::FormatDirectives(u"Talvero %s"), "s");
    EXPECT_EQ(lxcpl::FormatDirectives(u"Talvero %s 100%%"), "s");
    EXPECT_EQ(lxcpl::FormatDirectives(u"%s %s"), "ss");
    EXPECT_EQ(lxcpl::FormatDirectives(u"%x"), "?");
    EXPECT_NE(lxcpl::FormatDirectives(u"%s %d"), lxcpl::FormatDirectives(u"%s"));
}

TEST(LanguageIdTest, ReadsHexadecimalWithOrWithoutItsPrefixAndCountsOtherCharactersAsZero) {
    EXPECT_EQ(lxcpl::ParseLanguageId(u"0405"), 0x405u);
    EXPECT_EQ(lxcpl::ParseLanguageId(u"0x0405"), 0x405u);
    EXPECT_EQ(lxcpl::ParseLanguageId(u"0X040a"), 0x40au);
    EXPECT_EQ(lxcpl::ParseLanguageId(u"txt"), 0u);
    // The 'g' holds its place as a zero digit: 4 * 256 + 0 * 16 + 5 = 0x405.
    EXPECT_EQ(lxcpl::ParseLanguageId(u"4g5"), 0x405u);
    EXPECT_EQ(lxcpl::ParseLanguageId(u""), 0u);
    EXPECT_EQ(lxcpl::LanguageText(0x405), u"0405");
    // Only the low 16 bits are written, as four digits, so the leading 1 is lost.
    EXPECT_EQ(lxcpl::LanguageText(0x1040c), u"040c");
}

}  // namespace
