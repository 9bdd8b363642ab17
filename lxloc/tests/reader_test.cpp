// The script reader, the dispatcher and the run loops: fields, lines, headers, keywords, path building, the
// log, RunScript and RunScriptSet.
#include <string>
#include <vector>

#include "loc_fixture.h"

namespace lxloc::test {
namespace {

// A context over a text in memory, for the pure field routines.
struct Text {
    explicit Text(std::u16string t) : text(std::move(t)) {
        ctx.reader.begin = text.data();
        ctx.reader.end = text.data() + text.size();
    }
    const WCHAR* At(size_t offset) const { return text.data() + offset; }
    // Every field of the line at offset, as read.
    std::vector<std::u16string> Fields(size_t offset = 0) const {
        std::vector<std::u16string> out;
        const WCHAR* pos = At(offset);
        std::u16string field;
        do {
            EXPECT_TRUE(ReadField(ctx, pos, field));
            out.push_back(field);
        } while (NextField(ctx, pos));
        return out;
    }
    std::u16string text;
    ScriptContext ctx;
};

using Fields = std::vector<std::u16string>;

TEST(ReaderFields, SplitAtSemicolonsWithEscapes) {
    struct Case {
        std::u16string line;
        Fields fields;
    } cases[] = {
        {u"a#;b;c\r\n", {u"a;b", u"c"}},
        {u"a;;b\r\n", {u"a", u"", u"b"}},
        {u"a;b;\r\n", {u"a", u"b"}},  // a trailing semicolon adds no field
        {u"a;b", {u"a", u"b"}},       // the text may end without CR LF
        {u"a;b;", {u"a", u"b"}},
        {u"##;x\r\n", {u"#", u"x"}},  // an escaped escape ends before the semicolon
        {u"#@x#y\r\n", {u"@xy"}},
        {u"a\rb;c\r\n", {u"a"}},  // a lone CR ends the field and the line's fields
        {u"a\nb;c\r\n", {u"a"}},
        {u";a\r\n", {u"", u"a"}},
        {u"a#", {u"a#"}},  // a lone escape at the very end stays
    };
    for (const Case& c : cases) {
        Text t(c.line);
        EXPECT_EQ(t.Fields(), c.fields) << Utf8(c.line);
    }
}

TEST(ReaderFields, FieldLimitIs1024RawUnits) {
    for (size_t raw : {size_t(1024), size_t(1025)}) {
        Text t(std::u16string(raw, u'x') + u";y\r\n");
        std::u16string field = u"stale";
        EXPECT_EQ(ReadField(t.ctx, t.At(0), field), raw <= 1024) << raw;
        EXPECT_EQ(field.size(), raw <= 1024 ? raw : 0u);
    }
    // Escape pairs count two raw units each, although they read as one.
    Text escaped(std::u16string(512, u'#') + std::u16string(512, u'#') + u"#;");
    std::u16string field;
    EXPECT_FALSE(ReadField(escaped.ctx, escaped.At(0), field));
    Text fits(std::u16string(1024, u'#'));
    ASSERT_TRUE(ReadField(fits.ctx, fits.At(0), field));
    EXPECT_EQ(field, std::u16string(512, u'#'));
}

TEST(ReaderLines, NextLineNeedsCrLfAndStopsAtHeaders) {
    struct Case {
        std::u16string text;
        std::vector<size_t> starts;  // the line starts NextLine visits from offset 0
    } cases[] = {
        {u"a\r\nb\r\nc", {3, 6}},
        {u"a\rb\nc\r\nd", {7}},      // lone CR and LF do not end a line
        {u"a\r\n\r\nb", {3, 5}},     // an empty line is one
        {u"a\r\n@b\r\nc", {}},       // a header ends the walk
        {u"a\r\n#@b\r\nc", {3, 8}},  // an escaped at-sign does not
        {u"a\r\n", {}},              // nothing after the last CR LF
        {u"a", {}},
    };
    for (const Case& c : cases) {
        Text t(c.text);
        std::vector<size_t> starts;
        const WCHAR* pos = t.At(0);
        while (NextLine(t.ctx, pos)) starts.push_back(size_t(pos - t.At(0)));
        EXPECT_EQ(starts, c.starts) << Utf8(c.text);
        // A failed move leaves the position where it was.
        EXPECT_EQ(pos, t.At(starts.empty() ? 0 : starts.back()));
    }
}

// The scans step eight code units at a time; a terminator, CR, at-sign or escape at every offset of a step
// (and in the tail after the last whole step) is found where it is.
TEST(ReaderScans, MarksAreFoundAtEveryOffset) {
    for (size_t n = 0; n < 26; ++n) {
        const std::u16string pad(n, u'x');
        Text fields(pad + u"#;" + pad + u";z");
        EXPECT_EQ(fields.Fields(), (Fields{pad + u";" + pad, u"z"})) << n;
        EXPECT_EQ(RawFieldLength(fields.ctx, fields.At(0)), 2 * n + 2) << n;

        Text lines(u"a" + pad + u"\r" + pad + u"\r\r\nnext");
        const WCHAR* pos = lines.At(0);
        ASSERT_TRUE(NextLine(lines.ctx, pos)) << n;
        EXPECT_EQ(pos, lines.At(2 * n + 5)) << n;
        Text unended(u"a" + pad + u"\r");
        pos = unended.At(0);
        EXPECT_FALSE(NextLine(unended.ctx, pos)) << n;

        Text sections(pad + u"#@" + pad + u"@k");
        EXPECT_EQ(FindSection(sections.ctx, sections.At(0)), sections.At(2 * n + 3)) << n;
    }
    // The field limit counts an escape pair that straddles it.
    for (size_t before : {size_t(1022), size_t(1023)}) {
        Text t(std::u16string(before, u'x') + u"#a;b");
        std::u16string field;
        EXPECT_EQ(ReadField(t.ctx, t.At(0), field), before == 1022) << before;
        EXPECT_EQ(field, before == 1022 ? std::u16string(before, u'x') + u"a" : u"");
    }
}

TEST(ReaderLines, BlankAndCommentLines) {
    struct Case {
        std::u16string line;
        bool skipped;
    } cases[] = {
        {u"   \t \r\n", true}, {u"\r\n", true},        {u"  // note\r\n", true}, {u"//x", true},
        {u"/ /x\r\n", false},  {u"x // y\r\n", false}, {u"/x\r\n", false},       {u" ;\r\n", false},
    };
    for (const Case& c : cases) {
        Text t(c.line);
        EXPECT_EQ(IsBlankOrComment(t.ctx, t.At(0)), c.skipped) << Utf8(c.line);
    }
}

TEST(ReaderSections, HeadersAndKeywords) {
    Text t(u"@CopyFiles\r\nx@registry;y\r\n#@wait\r\n@copyfiles \r\n@copyfile\r\n@wa#it;5");
    std::vector<std::string> found;
    for (const WCHAR* k = FindSection(t.ctx, t.At(0)); k; k = FindSection(t.ctx, k)) {
        const SectionEntry* e = FindSectionEntry(t.ctx, k);
        found.push_back(e ? e->keyword : "-");
    }
    // Mixed case matches; an at-sign inside a line starts a section; an escaped one does not; a trailing
    // blank or a missing letter matches nothing; an escaped keyword letter compares literally.
    EXPECT_EQ(found, (std::vector<std::string>{"copyfiles", "registry", "-", "-", "wait"}));
    Text upper(u"@WA#IT");
    EXPECT_FALSE(KeywordMatches(upper.ctx, upper.At(1), "wait"));
    Text lone(u"@");
    EXPECT_EQ(FindSectionEntry(lone.ctx, lone.At(1)), nullptr);
    EXPECT_EQ(SectionTable().size(), 21u);
}

TEST(ReaderPaths, JoinPathPutsOneBackslash) {
    struct Case {
        std::u16string base, part, joined;
    } cases[] = {
        {u"", u"a", u"a"},           {u"\\x", u"a", u"\\x\\a"},     {u"\\x\\", u"a", u"\\x\\a"},
        {u"\\x", u"\\a", u"\\x\\a"}, {u"\\x\\", u"\\a", u"\\x\\a"}, {u"\\x\\", u"\\\\a", u"\\x\\\\a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.base, c.part), c.joined) << Utf8(c.base) << "+" << Utf8(c.part);
}

class ReaderDevice : public LocTest {};

TEST_F(ReaderDevice, ExpandInstallDirReplacesTheFirstTokenOnly) {
    Device([] {
        RegSetString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora", u"", u"\\Storage\\Lexora");
        struct Case {
            std::u16string field, expanded;
        } cases[] = {
            {u"%installdir%\\Loc\\a.txt", u"\\Storage\\Lexora\\Loc\\a.txt"},
            {u"%INSTALLDIR%\\a", u"%INSTALLDIR%\\a"},
            {u"%installdir%\\a;%installdir%\\b", u"\\Storage\\Lexora\\a;%installdir%\\b"},
            {u"x%installdir%", u"x\\Storage\\Lexora"},
            {u"%installdir%/%s%d", u"\\Storage\\Lexora\\%s%d"},  // the rest is never a format
            {u"plain", u"plain"},
        };
        for (const Case& c : cases) {
            std::u16string buffer = c.field;
            EXPECT_EQ(ExpandInstallDir(buffer), c.expanded) << Utf8(c.field);
        }
    });
}

TEST_F(ReaderDevice, InstallDirectoryResetsMissingOrShortValues) {
    Device([] {
        const std::u16string key = u"SOFTWARE\\Talvero\\Lexora";
        EXPECT_EQ(InstallDirectory(), u"\\Program Files\\Talvero\\Lexora");
        RegSetString(HKEY_CURRENT_USER, key, u"", u"\\Short");  // 6 characters
        EXPECT_EQ(InstallDirectory(), u"\\Program Files\\Talvero\\Lexora");
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, u""), u"\\Program Files\\Talvero\\Lexora");
        RegSetString(HKEY_CURRENT_USER, key, u"", u"\\Lexora8");  // 8 characters stay
        EXPECT_EQ(InstallDirectory(), u"\\Lexora8");
    });
}

TEST_F(ReaderDevice, ScriptWithoutSectionsRunsNothing) {
    EXPECT_EQ(RunText(1, u"just text\r\n// and more"), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(ReaderDevice, MissingOrEmptyScriptFailsWithTheLastError) {
    HRESULT missing = 0, empty = 0;
    Device([&] {
        missing = RunFile(1, u"\\Temp\\none.scr");
        ASSERT_TRUE(PutBytes(u"\\Temp\\empty.scr", ""));
        empty = RunFile(1, u"\\Temp\\empty.scr");
    });
    EXPECT_EQ(DWORD(missing), 0x80070002u);
    EXPECT_LT(empty, 0);  // an empty file cannot be mapped
    EXPECT_EQ(log(), "");
}

TEST_F(ReaderDevice, DispatchLogsMatchedSectionsOnly) {
    EXPECT_EQ(RunText(1, Script({u"\xFEFF@RenamePaths", u"a;b", u"@renamepaths ", u"c;d", u"@renamepath",
                                 u"e;f", u"@renameitems", u"x#@y;z"})),
              0);
    // The byte-order mark is text before the first header; unknown headers leave no line; the renamepaths
    // hook skips every later section but renameitems.
    EXPECT_EQ(log(),
              "PROCESSING SECTION: renamepaths\r\n"
              "fnRenamePaths Add(a,b,) -> OK\r\n"
              "SKIPPING POST CALLBACK\r\n"
              "\r\n"
              "PROCESSING SECTION: renameitems\r\n"
              "fnRenamPathsPostCallback : a DOES NOT EXIST!\r\n"
              "Path Dicrectory Cleared\r\n"
              "\r\n");
}

TEST_F(ReaderDevice, AtSignInsideALineStartsASection) {
    RunText(1, Script({u"@renamepaths", u"a;b@renameitems;c", u"old;new"}));
    // The renamepaths walk reads both lines; the scanner then finds the at-sign inside the first line.
    EXPECT_EQ(OpLines(),
              "fnRenamePaths Add(a,b@renameitems,c) -> OK\r\n"
              "fnRenamePaths Add(old,new,) -> OK\r\n"
              "SKIPPING POST CALLBACK\r\n"
              "fnRenamPathsPostCallback : a DOES NOT EXIST!\r\n"
              "fnRenamPathsPostCallback : old DOES NOT EXIST!\r\n"
              "Path Dicrectory Cleared\r\n");
}

TEST_F(ReaderDevice, BlankCommentAndOverlongLinesNeverReachTheHandler) {
    RunText(1, Script({u"@renamepaths", u"   ", u"  // a;b", u"/ /c;d", u"", u"\t",
                       std::u16string(1025, u'x') + u";y", u"e;f"}));
    // The overlong field cannot be read, and renamepaths ends its section there, without the post hook;
    // the end of the script runs it.
    EXPECT_EQ(OpLines(),
              "fnRenamePaths Add(/ /c,d,) -> OK\r\n"
              "fnRenamPathsPostCallback : / /c DOES NOT EXIST!\r\n"
              "Path Dicrectory Cleared\r\n");
}

TEST_F(ReaderDevice, OddLengthAndMissingFinalLineEnd) {
    HRESULT result = 1;
    Device([&] {
        std::u16string text = u"@renamepaths\r\na;b";
        std::string bytes;
        for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
        bytes.push_back('\x41');  // half a code unit
        ASSERT_TRUE(PutBytes(kScript, bytes));
        result = RunFile(1, kScript);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(OpLines().starts_with("fnRenamePaths Add(a,b,) -> OK\r\n")) << OpLines();
}

TEST_F(ReaderDevice, LongLogLinesAreCutAt1024Characters) {
    std::u16string from(1000, u'f'), to(1000, u't');
    RunText(1, Script({u"@renamepaths", from + u";" + to}));
    std::string first = log().substr(log().find("fnRenamePaths"));
    first = first.substr(0, first.find("SKIPPING"));
    EXPECT_EQ(first,
              "fnRenamePaths Add(" + std::string(1000, 'f') + "," + std::string(1024 - 19 - 1000, 't'));
}

TEST_F(ReaderDevice, WaitSleepsTheHeaderField) {
    DWORD elapsed = 0;
    Device([&] {
        ASSERT_TRUE(PutScript(kScript, Script({u"@wait;250", u"ignored;line", u"@wait", u"@wait;-5"})));
        DWORD start = GetTickCount();
        RunFile(1, kScript);
        elapsed = GetTickCount() - start;
    });
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 1000u);
    EXPECT_EQ(log(),
              "PROCESSING SECTION: wait\r\nWaiting 250 msec...\r\n\r\n"
              "PROCESSING SECTION: wait\r\n\r\n"
              "PROCESSING SECTION: wait\r\nWaiting -5 msec...\r\n\r\n");
}

class ScriptSet : public LocTest {
  protected:
    void SetUp() override {
        LocTest::SetUp();
        Device([] {
            for (auto name : {u"b.0405", u"a.0405", u"c.0409"})
                ASSERT_TRUE(PutScript(std::u16string(u"\\Loc\\") + name,
                                      Script({u"@renamepaths", std::u16string(name) + u";x"})));
        });
    }
};

TEST_F(ScriptSet, RunsInNameOrderOnAndReverseOff) {
    const std::string a = "\\Loc\\a.0405", b = "\\Loc\\b.0405";
    auto expected = [&](const std::string& first, const std::string& second) {
        std::string out;
        for (const std::string& s : {first, second})
            out += "PROCESSING SCRIPT : " + s +
                   "\r\n\r\nPROCESSING SECTION: renamepaths\r\nfnRenamePaths Add(" + s.substr(5) +
                   ",x,) -> OK\r\n" + (first == a ? "SKIPPING POST CALLBACK\r\n" : "") + "\r\n" +
                   (first == a ? "fnRenamPathsPostCallback : " + s.substr(5) +
                                     " DOES NOT EXIST!\r\nPath Dicrectory Cleared\r\n"
                               : "fnRenamPathsPreCallback : x DOES NOT EXIST!\r\n") +
                   "PROCESSED SCRIPT : " + s + " RT(0)\r\n\r\n";
        return out + "Deleted TaskSwitch entries -> OK\r\n";
    };
    RunSet(1, u"\\Loc", u"0405");
    EXPECT_EQ(log(), expected(a, b));
    RunSet(0, u"\\Loc\\", u"0405");
    EXPECT_EQ(log(), expected(b, a));
}

TEST_F(ScriptSet, VanishedScriptIsLoggedAndTheSetGoesOn) {
    Device([] {
        // a runs first and deletes b, which the listing already holds.
        ASSERT_TRUE(PutScript(u"\\Loc\\a.0405", Script({u"@copyfiles", u";#>\\Loc\\b.0405"})));
        ASSERT_TRUE(PutScript(u"\\Loc\\c.0405", Script({u"@wait;1"})));
        RegSetString(HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell\\TaskSwitch\\x", u"v", u"1");
    });
    RunSet(1, u"\\Loc", u"0405");
    EXPECT_NE(
        log().find("PROCESSED SCRIPT : \\Loc\\b.0405 RT(80070002)\r\n\r\nPROCESSING SCRIPT : \\Loc\\c.0405"),
        std::string::npos)
        << log();
    EXPECT_TRUE(
        log().ends_with("Waiting 1 msec...\r\n\r\nPROCESSED SCRIPT : \\Loc\\c.0405 RT(0)\r\n\r\n"
                        "Deleted TaskSwitch entries -> OK\r\n"))
        << log();
    Device([] { EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell\\TaskSwitch")); });
}

// The clean-up deletes the task-switch entries with their subkeys; a device without them has nothing to
// delete, and the clean-up does not make the key.
TEST_F(ScriptSet, MissingFolderRunsOnlyTheCleanUp) {
    const std::u16string tasks = u"Software\\Microsoft\\Shell\\TaskSwitch";
    for (bool entries : {true, false}) {
        SCOPED_TRACE(entries ? "with entries" : "without entries");
        Device([&] {
            if (entries) RegSetString(HKEY_CURRENT_USER, tasks + u"\\0", u"1", u"Notes");
            if (entries) RegSetString(HKEY_CURRENT_USER, tasks, u"0", u"Notes");
        });
        RunSet(1, u"\\Nowhere", u"0405");
        EXPECT_EQ(log(), "Deleted TaskSwitch entries -> OK\r\n");
        Device([&] { EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, tasks)); });
    }
}

TEST_F(ReaderDevice, HResultFromLastErrorKeepsZeroAndNegativeValues) {
    Device([] {
        struct Case {
            DWORD error;
            DWORD hr;
        } cases[] = {{0, 0}, {2, 0x80070002u}, {0x12345, 0x80072345u}, {0x80004005u, 0x80004005u}};
        for (const Case& c : cases) {
            SetLastError(c.error);
            EXPECT_EQ(DWORD(HResultFromLastError()), c.hr) << c.error;
        }
    });
}

}  // namespace
}  // namespace lxloc::test
