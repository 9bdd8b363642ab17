// The preload list reader on its own: sections, skipped lines, fields and their limits, and the resource
// path format; and the manager's path and text helpers.
#include <gtest/gtest.h>

#include <string>

#include "manager.h"
#include "preload.h"

using lx::intl::PreloadEntry;

namespace {

// Feeds literal inputs to the list reader and the manager's path and text helpers and compares the
// results, with no device behind them. The parameterised cases each hold the bytes of a list and
// the entries ReadPreload must return; the plain tests call one helper directly. No state is
// shared, so the tests can run in any order.
struct ListCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Raw bytes rather than a C string, because one case carries a zero byte inside a field.
    std::string file;
    // Library and resource format in file order; nullopt stands for a line with no second field,
    // which is not equal to an empty format.
    std::vector<std::pair<std::u16string, std::optional<std::u16string>>> entries;
};

std::string Field(size_t n) { return std::string(n, 'a'); }
std::u16string WideField(size_t n) { return std::u16string(n, u'a'); }

class PreloadListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(PreloadListTest, ReadsTheEntries) {
    const ListCase& c = GetParam();
    std::vector<std::pair<std::u16string, std::optional<std::u16string>>> got;
    // Entries are copied into pairs so that one comparison covers their number, order and both
    // fields.
    for (const PreloadEntry& e : lx::intl::ReadPreload(c.file)) got.emplace_back(e.library, e.resourceFormat);
    EXPECT_EQ(got, c.entries);
}

// A refused line costs only its own entry and reading goes on with the next. The limit counts the
// unexpanded field: %s plus 258 letters is 260 and is refused, while 259 passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreloadListTest,
    ::testing::Values(
        ListCase{"OneFieldAndTwo", "@preload;\r\na.dll;\r\nb.dll;b.%s.mui;\r\n",
                 {{u"a.dll", std::nullopt}, {u"b.dll", u"b.%s.mui"}}},
        ListCase{"TheFirstPreloadSectionOnly",
                 "@other;\r\nx.dll;\r\n@preload;\r\na.dll;\r\n@preload;\r\nb.dll;\r\n", {{u"a.dll", std::nullopt}}},
        ListCase{"HeaderNeedsItsSemicolon", "@preload\r\na.dll;\r\n", {}},
        ListCase{"HeaderOnlyAtALineStart", "x@preload;\r\na.dll;\r\n", {}},
        ListCase{"CommentsAndEmptyLinesSkipped", "@preload;\r\n// a.dll;\r\n\r\nb.dll;\r\n",
                 {{u"b.dll", std::nullopt}}},
        ListCase{"HashMakesTheNextByteLiteral", "@preload;\r\na#;b.dll;c##.%s;\r\n", {{u"a;b.dll", u"c#.%s"}}},
        ListCase{"ALineWithoutItsEndingRunsOn", "@preload;\r\na.dll;b\r\nc.%s;\r\nd.dll;\r\n",
                 {{u"a.dll", u"b\r\nc.%s"}, {u"d.dll", std::nullopt}}},
        ListCase{"HighBytesWidenByZeroExtension", "@preload;\r\n\xE8.dll;\r\n", {{u"\u00E8.dll", std::nullopt}}},
        ListCase{"AFieldOf259Characters", "@preload;\r\n" + Field(259) + ";\r\n", {{WideField(259), std::nullopt}}},
        ListCase{"AFieldOf260IsRefused", "@preload;\r\n" + Field(260) + ";\r\nb.dll;\r\n", {{u"b.dll", std::nullopt}}},
        ListCase{"ALongFormatIsRefused", "@preload;\r\na.dll;%s" + Field(258) + ";\r\n", {}},
        ListCase{"FormatsWithOtherDirectivesAreRefused",
                 "@preload;\r\na.dll;%s%s;\r\nb.dll;%d;\r\nc.dll;x%;\r\nd.dll;%%s;\r\ne.dll;%s;\r\n",
                 {{u"e.dll", u"%s"}}},
        ListCase{"AZeroByteIsRefused", std::string("@preload;\r\na") + '\0' + "b.dll;\r\nc.dll;\r\n",
                 {{u"c.dll", std::nullopt}}},
        ListCase{"AnEmptyLibraryIsSkipped", "@preload;\r\n;x.%s;\r\nb.dll;\r\n", {{u"b.dll", std::nullopt}}},
        ListCase{"AnUnendedLastFieldIsDropped", "@preload;\r\na.dll;\r\nb.dll", {{u"a.dll", std::nullopt}}},
        ListCase{"EmptyFile", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreloadFormatTest, PutsTheLocaleInAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(lx::intl::FormatResourcePath(u"\\Windows\\a.dll.%s.mui", u"0405"), u"\\Windows\\a.dll.0405.mui");
    // The two characters of %s give way to four, so a format of 257 yields 259; one more x makes
    // 260 and no path.
    std::u16string fits = u"%s" + std::u16string(255, u'x');  // 4 + 255 = 259
    EXPECT_EQ(lx::intl::FormatResourcePath(fits, u"0405")->size(), 259u);
    EXPECT_EQ(lx::intl::FormatResourcePath(fits + u"x", u"0405"), std::nullopt);
    EXPECT_EQ(lx::intl::FormatResourcePath(u"%s.%s", u"0405"), std::nullopt);
}

TEST(ManagerTextTest, JoinsPathsWithOneBackslash) {
    struct {
        std::u16string dir, rel, joined;
    } cases[] = {
        {u"\\Program Files\\Lexora", u"about.xht", u"\\Program Files\\Lexora\\about.xht"},
        {u"\\Program Files\\Lexora\\", u"about.xht", u"\\Program Files\\Lexora\\about.xht"},
        {u"\\Program Files\\Lexora", u"\\about.xht", u"\\Program Files\\Lexora\\about.xht"},
        {u"", u"about.xht", u"about.xht"},
    };
    // An empty folder adds no backslash, so the relative path stays relative.
    for (const auto& c : cases) EXPECT_EQ(lx::intl::JoinInstallPath(c.dir, c.rel), c.joined);
}

TEST(ManagerTextTest, WidensThroughCodePage1250) {
    // The literal is split after \xEC because d and a are hex digits and would otherwise join the
    // escape.
    EXPECT_EQ(lx::intl::Widen1250("N\xE1pov\xEC" "da \x8A\x9E\xE8"), u"N\u00E1pov\u011Bda \u0160\u017E\u010D");
    EXPECT_EQ(lx::intl::Widen1250(std::string("\x80\x81\x83\x88\x90\x98", 6)), std::u16string(6, u'\uFFFE'));
}

// Only the last byte is checked against the slot: 1 + 0x1F = 0x20 and 10 + 0x1F = 0x29.
TEST(ManagerTextTest, SlotClassesEndInTheSlotPlus0x1F) {
    CLSID slot1 = lx::intl::SlotClass(1), slot10 = lx::intl::SlotClass(10);
    EXPECT_EQ(slot1.Data1, 0x9E4EC450u);
    EXPECT_EQ(slot1.Data4[7], 0x20);
    EXPECT_EQ(slot10.Data4[7], 0x29);
}

}  // namespace
