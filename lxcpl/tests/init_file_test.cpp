// The init file reader over texts: headers, lines, fields, escapes and comments, its numbers and the
// dialing lists it builds.
#include <gtest/gtest.h>

#include "init_file.h"

namespace lxcpl {
namespace {

// A missing section and a header without lines both come back as an empty vector here, so the test
// below checks has_value() separately to tell them apart.
std::vector<std::vector<std::u16string>> Fields(const std::u16string& text, const char16_t* name) {
    std::vector<std::vector<std::u16string>> out;
    if (auto s = InitFile(text).Section(name))
        for (const InitLine& line : *s) out.push_back(line.fields);
    return out;
}

struct ReaderCase {
    const char* what;
    const char16_t* text;
    const char16_t* section;
    bool found;
    std::vector<std::vector<std::u16string>> lines;
};

class InitReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(InitReaderTest, ReadsTheSectionsLines) {
    const ReaderCase& c = GetParam();
    EXPECT_EQ(InitFile(c.text).Section(c.section).has_value(), c.found);
    EXPECT_EQ(Fields(c.text, c.section), c.lines);
}

// An escape takes the next character as plain text: "a#;b;c##d;#x;" gives the fields "a;b", "c#d"
// and "x", and "#@copy;" opens no section. A line ends only where a semicolon stands right before
// the line end. In "1;2\r\n3;\r\n" the break after 2 closes the field but not the line, so 3
// becomes the third field of the same line.
INSTANTIATE_TEST_SUITE_P(
    Texts, InitReaderTest,
    ::testing::Values(
        ReaderCase{"fields", u"@copy;\r\na.txt;\\Windows\\a.txt;D;\r\nb;c;\r\n", u"copy", true,
                   {{u"a.txt", u"\\Windows\\a.txt", u"D"}, {u"b", u"c"}}},
        ReaderCase{"header without semicolon", u"@copy\r\na;b;\r\n", u"copy", false, {}},
        ReaderCase{"name compared exactly", u"@Copy;\r\na;b;\r\n", u"copy", false, {}},
        ReaderCase{"escapes", u"@mui;\r\na#;b;c##d;#x;\r\n", u"mui", true, {{u"a;b", u"c#d", u"x"}}},
        ReaderCase{"escaped header is text", u"@x;\r\n#@copy;\r\n@copy;\r\nr;\r\n", u"copy", true, {{u"r"}}},
        ReaderCase{"blank and comment lines", u"@pie;\r\n\r\n// note;\r\n\r\n1250;\r\n", u"pie", true,
                   {{u"1250"}}},
        ReaderCase{"next header ends it", u"@lcid;\r\n405;\r\n@mui;\r\n407;\r\n", u"lcid", true, {{u"405"}}},
        ReaderCase{"later section found", u"@lcid;\r\n405;\r\n@mui;\r\n407;\r\n", u"mui", true, {{u"407"}}},
        ReaderCase{"empty fields", u"@d;\r\nn;;x;\r\n", u"d", true, {{u"n", u"", u"x"}}},
        ReaderCase{"runs on without the closing semicolon", u"@clock;\r\n1;2\r\n3;\r\n4;\r\n", u"clock",
                   true, {{u"1", u"2", u"3"}, {u"4"}}},
        ReaderCase{"last line without line end", u"@pie;\r\n1250;", u"pie", true, {{u"1250"}}},
        ReaderCase{"cut file", u"@pie;\r\n12", u"pie", true, {{u"12"}}},
        ReaderCase{"lone escape at the end", u"@pie;\r\n1#", u"pie", true, {{u"1"}}},
        ReaderCase{"header at the end", u"@pie;", u"pie", true, {}}));

// The two parsers treat foreign characters differently. The hexadecimal one shifts in a zero digit
// for each, so "4z5" is 0x405 and "+12x" is 0x0120, and of too many digits the last eight remain.
// The decimal one stops at the first foreign character, so "4z5" is 4 and "0x1F" is 0, and it
// clamps to the limits of a 32-bit long.
TEST(InitNumbersTest, HexadecimalAndDecimal) {
    struct Case {
        const char16_t* text;
        DWORD hex;
        long dec;
    } cases[] = {
        {u"0405", 0x405, 405},   {u"0x1F", 0x1F, 0},       {u"0XaB", 0xAB, 0},  {u"4z5", 0x405, 4},
        {u" -60", 0x060, -60},   {u"+12x", 0x120, 12},    {u"", 0, 0},         {u"99999999999", 0x99999999, 0x7FFFFFFF},
        {u"-99999999999", 0x99999999, long(-0x7FFFFFFF - 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInitHex(c.text), c.hex) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(ParseInitDecimal(c.text), c.dec);
    }
}

// The first field names the location and is not part of the list. Each later field gets a closing
// zero and the list one more, so "G" and "9,G" take 2 + 4 + 1 = 7 characters. The length is passed
// because the literal has zeros inside.
TEST(InitDialingTest, ListsFitOrAreRefused) {
    InitLine work{{u"Work", u"G", u"9,G"}};
    EXPECT_EQ(DialingList(work), std::u16string(u"G\0" u"9,G\0\0", 7));
    EXPECT_EQ(DialingList(InitLine{{u"Home"}}), std::u16string(1, u'\0'));
    EXPECT_FALSE(DialingList(InitLine{{u"", u"G"}})) << "no location name";
    // 258 characters, their zero and the final zero fill the 260 exactly; one more is refused.
    EXPECT_EQ(DialingList(InitLine{{u"L", std::u16string(258, u'x')}})->size(), 260u);
    EXPECT_FALSE(DialingList(InitLine{{u"L", std::u16string(259, u'x')}}));
    // 200 and 60 characters with their zeros and the final one make 263, so the limit holds for
    // the sum of the fields.
    EXPECT_FALSE(DialingList(InitLine{{u"L", std::u16string(200, u'x'), std::u16string(60, u'y')}}));
}

TEST(InitTextTest, OddLastByteIsDropped) {
    const char bytes[] = {'@', 0, 'a', 0, 'x'};
    EXPECT_EQ(InitTextOfBytes(bytes, sizeof bytes), u"@a");
}

}  // namespace
}  // namespace lxcpl
