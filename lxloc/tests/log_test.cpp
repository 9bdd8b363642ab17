// The script log's two ways of writing a line: the printf-style WriteLine and the joined pieces of
// WriteLineParts, which the hot handlers use, must give the same bytes; and the UTF-8 conversion and the
// block buffering must keep every byte.
#include <cstdio>
#include <string>
#include <vector>

#include "loc_fixture.h"

namespace lxloc::test {
namespace {

using namespace std::string_literals;

class ScriptLogTest : public LocTest {
  protected:
    // The bytes a log holds after write has run on it.
    template <class Write>
    std::string Logged(Write&& write) {
        std::string bytes;
        Device([&] {
            CreateDirectoryW(u"\\Temp", nullptr);
            ScriptLog log;
            ASSERT_TRUE(log.Open(kLog));
            write(log);
            log.Close();
            bytes = GetBytes(kLog).value_or("<no log>");
        });
        return bytes;
    }
};

TEST_F(ScriptLogTest, LinePartsWriteWhatTheFormattedLineWrites) {
    const std::u16string longRun(1020, u'r');
    struct Case {
        const char* what;
        std::vector<std::u16string> parts;  // four pieces, for "%s%s%s%s"
        std::string expected;               // the bytes, where the case pins them down
    } cases[] = {
        {"ascii",
         {u"fnProcessRegistry ", u"HKCU", u"\\", u"Key[Value] := text\r\n"},
         "fnProcessRegistry HKCU\\Key[Value] := text\r\n"},
        {"a zero ends its piece only", {u"ab\0cd"s, u"-", u"\0"s, u"ef"}, "ab-ef"},
        {"two- and three-byte characters past a long ASCII run",
         {u"0123456789abcdef", u"\u00e9t\u00e9", u"0123456789\u65e5\u672c", u"."},
         "0123456789abcdef\xc3\xa9t\xc3\xa9"
         "0123456789\xe6\x97\xa5\xe6\x9c\xac."},
        {"a pair split between pieces is one character",
         {u"x\xD83D", u"\xDE00y", u"", u""},
         "x\xf0\x9f\x98\x80y"},
        {"an unpaired high surrogate",
         {u"\xD83D", u"abcdefghij", u"\xD83D", u""},
         "\xef\xbf\xbd"
         "abcdefghij\xef\xbf\xbd"},
        {"an unpaired low surrogate", {u"abcdefgh\xDE00", u"", u"", u""}, "abcdefgh\xef\xbf\xbd"},
        {"cut at 1024 characters", {longRun, u"1234", u"5678", u"9"}, std::string(1020, 'r') + "1234"},
        {"a pair cut in two at the end",
         {longRun, u"abc\xD83D", u"\xDE00", u""},
         std::string(1020, 'r') + "abc\xef\xbf\xbd"},
        {"a zero before the cut lets later pieces in",
         {longRun, u"a\0bbbb"s, u"cdefgh", u""},
         std::string(1020, 'r') + "acde"},
    };
    for (const Case& c : cases) {
        const auto& p = c.parts;
        std::string formatted = Logged([&](ScriptLog& log) {
            log.WriteLine(u"%s%s%s%s", p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str());
        });
        std::string joined = Logged([&](ScriptLog& log) { log.WriteLineParts({p[0], p[1], p[2], p[3]}); });
        EXPECT_EQ(joined, formatted) << c.what;
        EXPECT_EQ(joined, c.expected) << c.what;
    }
}

TEST_F(ScriptLogTest, WideTextKeepsZerosAndNonAsciiAtEveryOffset) {
    // Non-ASCII characters at every position of the eight- and four-unit steps of the conversion.
    std::u16string text;
    std::string expected;
    for (size_t run = 0; run < 20; ++run) {
        text += std::u16string(run, u'a') + u"\u00fc";
        expected += std::string(run, 'a') + "\xc3\xbc";
    }
    text += u"z\0z"s;
    expected += "z\0z"s;
    EXPECT_EQ(Logged([&](ScriptLog& log) { log.Write(std::u16string_view(text)); }), expected);
}

TEST_F(ScriptLogTest, BlocksJoinUpToTheWholeText) {
    // Far more than one block, in lines that do not divide it, with narrow texts in between.
    std::string expected;
    std::string bytes = Logged([&](ScriptLog& log) {
        for (int i = 0; i < 3000; ++i) {
            std::string line = "line " + std::to_string(i) + " " + std::string(size_t(i % 97), 'x') + "\r\n";
            log.WriteLineParts({Utf16(line)});
            log.Write("|");
            log.WriteHex(DWORD(i));
            char hex[16];
            std::snprintf(hex, sizeof(hex), "%x", unsigned(i));
            expected += line + "|" + hex;
        }
    });
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
}

TEST_F(ScriptLogTest, ARunCutShortByAResetDuringAWaitKeepsTheLogOfItsFinishedSections) {
    Device([&] {
        CreateDirectoryW(u"\\Temp", nullptr);
        ASSERT_TRUE(PutScript(kScript, Script({u"@registry", u"HKCU;Software\\Cut;Before;;yes", u"@wait;600000",
                                               u"@registry", u"HKCU;Software\\Cut;After;;no"})));
    });
    // The run is left in its ten-minute wait: the device is driven for one second only.
    Dev().RunInProcess(
        u"runner.exe",
        []() -> DWORD {
            ScriptContext ctx;
            if (!ctx.log.Open(kLog)) return 1;
            RunScript(ctx, 1, kScript);
            ctx.log.Close();
            return 0;
        },
        1000);
    std::string during;
    Device([&] { during = GetBytes(kLog).value_or("<no log>"); });
    EXPECT_NE(during.find("[Before] := yes -> OK"), std::string::npos) << during;
    // A reader sees it while the run waits, and the reset that ends the run leaves it in the file.
    Dev().SoftReset(lx::BootOptions{false, false});
    std::string after;
    Device([&] { after = GetBytes(kLog).value_or("<no log>"); });
    EXPECT_EQ(after, during);
    EXPECT_EQ(after.find("After"), std::string::npos) << after;
}

}  // namespace
}  // namespace lxloc::test
