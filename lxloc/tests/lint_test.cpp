// The script checker: which lines it reports, with which kind and line number, and that a clean script
// (or a messy but harmless one) gives nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lint.h"
#include "loc_fixture.h"

namespace lxloc::test {
namespace {

using Found = std::vector<std::pair<size_t, LintKind>>;

// Reduces the findings to line and kind, so the cases do not depend on wording. The messages are
// checked here instead: each must be one non-empty line.
Found Lint(std::u16string_view text) {
    Found found;
    for (const LintFinding& f : LintScript(text.data(), text.size())) {
        EXPECT_FALSE(f.message.empty());
        EXPECT_EQ(f.message.find('\n'), std::string::npos);
        // The order is kept, so expected lists must follow the order of reporting.
        found.emplace_back(f.line, f.kind);
    }
    return found;
}

// The lines are views, so any text built at run time must outlive the case.
struct LintCase {
    const char* name;
    std::vector<std::u16string_view> lines;
    Found found;
};

TEST(Lint, ReportsWhatTheEngineWouldSkip) {
    // One unit more than the 1024 allowed.
    const std::u16string longField(1025, u'x');
    // The rest of the line is well formed, so the length is its one finding. It is a named
    // variable because a view of a temporary would dangle.
    const std::u16string longLine = longField + u";#>\\w\\a";
    const LintCase cases[] = {
        {"clean script",
         {u"\xFEFF@copyfiles", u"// comment", u"", u"%installdir%\\a;#>\\Windows\\a;R", u"a;#<b",
          u"@registry", u"HKCU;Software\\x;Name;off#@home;on", u"Software\\x;Name;;on", u"@wait;250",
          u"@registry_rename_keys;HKCU;Software", u"Old*;New*", u"@lcid", u"0405", u"@tzone", u"-60",
          u"Central Europe Standard Time", u"0;10;0;5;3"},
         {}},
        {"unknown keyword and trailing blank",
         {u"@copyfile", u"a;#>b", u"@copyfiles ", u"a;#>b", u"@Registry", u"HKCU;k;n;a;b"},
         {{1, LintKind::UnknownSection}, {3, LintKind::TrailingBlank}}},
        {"too few fields per section",
         {u"@registry", u"HKCU;Software\\x;Name;off", u"Software\\x;Name;off;on", u"@swapfiles", u"a;b",
          u"@templates", u"a;b;c;d;e", u"@setup", u"HKLM;k;v;0x00010001"},
         {{2, LintKind::TooFewFields}, {5, LintKind::TooFewFields}, {9, LintKind::TooFewFields}}},
        {"copyfiles without a direction marker",
         {u"@copyfiles", u"a;\\Windows\\a", u"a;>b", u"a;#>b", u"a"},
         {{2, LintKind::MissingDirection}, {3, LintKind::MissingDirection}, {5, LintKind::TooFewFields}}},
        {"unescaped at-sign inside a line",
         {u"@registry", u"HKCU;k;Mail;;me@example.com", u"HKCU;k;Mail;;me#@example.com",
          u"HKCU;k;n;a;b@copyfiles;c"},
         {{2, LintKind::UnescapedAt}, {4, LintKind::UnescapedAt}}},
        {"field over 1024 units",
         {u"@copyfiles", std::u16string_view(longLine), u"a;#>b"},
         {{2, LintKind::FieldTooLong}}},
        {"renamepaths line that ends its section",
         {u"@renamepaths", u"\\a;\\b", u"\\c", u"\\d;\\e", u"@renameitems", u"x"},
         {{3, LintKind::SectionEndedEarly}, {6, LintKind::SectionEndedEarly}}},
        {"pattern header without a root",
         {u"@registry_change_values;hkcu;Software", u"a;b"},
         {{1, LintKind::TooFewFields}}},
    };
    for (const LintCase& c : cases) {
        std::u16string text;
        for (auto line : c.lines) text += std::u16string(line) + u"\r\n";
        // The name tells which case failed, and EXPECT lets the loop go on to the rest.
        EXPECT_EQ(Lint(text), c.found) << c.name;
    }
}

// For these texts it is enough that the checker returns and gives usable line numbers; which
// findings it makes is left open.
TEST(Lint, OddInputNeverBreaksIt) {
    // No final CR LF, lone CR and LF, a dangling escape, an at-sign at the very end.
    for (std::u16string_view text :
         {std::u16string_view(u"@renamepaths\r\na;b"), std::u16string_view(u"@"), std::u16string_view(u"#"),
          std::u16string_view(u"@copyfiles\r\na;#"), std::u16string_view(u"@copyfiles\ra;#>b\nc@"),
          std::u16string_view(u"\r\n\r\n@")}) {
        std::vector<LintFinding> findings = LintScript(text.data(), text.size());
        for (const LintFinding& f : findings) EXPECT_GE(f.line, 1u);
    }
    // A null pointer is accepted with length 0.
    EXPECT_EQ(LintScript(nullptr, 0).size(), 0u);
    EXPECT_EQ(Lint(u"@renamepaths\r\na;b\r\n\\c"), (Found{{3, LintKind::SectionEndedEarly}}));
}

TEST(Lint, DuplicateWalksReportALineOnce) {
    // The at-sign inside line 2 starts a second walk over line 3; its finding is listed once.
    Found found = Lint(Script({u"@copyfiles", u"a;#>b@copyfiles", u"c;d"}));
    EXPECT_EQ(found, (Found{{2, LintKind::UnescapedAt}, {3, LintKind::MissingDirection}}));
}

}  // namespace
}  // namespace lxloc::test
