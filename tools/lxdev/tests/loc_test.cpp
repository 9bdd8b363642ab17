// End-to-end tests of `lxdev loc lint`: the built lxdev checks scripts given as host files or device paths.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

using LxdevRun = lxdevtest::LxdevResult;

// The lines as a UTF-16LE script with CR LF line ends.
std::string Utf16Script(const std::vector<std::string>& lines) {
    // Each character becomes its own byte followed by a zero byte, so "x" with its line end gives
    // 78 00 0D 00 0A 00. That is right for ASCII only: a byte of 0x80 or more would need real
    // conversion. No byte order mark is put in front.
    std::string bytes;
    for (const std::string& line : lines)
        for (char c : line + "\r\n") bytes += {c, '\0'};
    return bytes;
}

class LxdevLoc : public lxdevtest::LxdevFixture {
  protected:
    // Returns the full host path, which the tests both pass to lxdev and expect back in its
    // messages.
    fs::path WriteScript(const std::string& name, const std::string& bytes) {
        fs::path file = dir_ / name;
        lxdevtest::WriteHostFile(file, bytes);
        return file;
    }
};

TEST_F(LxdevLoc, CleanScriptPassesSilently) {
    // The last field holds an escaped at-sign, `#@`, which must pass; the next test has the bare
    // one that is reported.
    fs::path script =
        WriteScript("clean.0405",
                    Utf16Script({"@copyfiles", "// help index", "%installdir%\\Loc\\a.htm;#>\\Windows\\a.htm",
                                 "@registry", "HKCU;Software\\X;Caption;old;nov#@home"}));
    LxdevRun r = Lxdev({"loc", "lint", script.string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(LxdevLoc, FindingsAreListedWithLineNumbersAndFail) {
    fs::path script =
        WriteScript("bad.0405", Utf16Script({"@copyfiles", "a;\\Windows\\a", "@registy", "x", "@renamepaths",
                                             "\\a;\\b", "\\c", "@registry", "HKCU;k;Mail;;me@example.com"}));
    LxdevRun r = Lxdev({"loc", "lint", script.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string s = script.string();
    // The whole output is compared, so the order and wording of the findings are fixed here too.
    EXPECT_EQ(
        r.out,
        s +
            ":2: missing-direction: copyfiles destination has no direction marker (#> or #<); the line "
            "never runs\n" +
            s + ":3: unknown-section: unknown section keyword 'registy'; the section is skipped\n" + s +
            ":7: section-ended-early: renamepaths line has 1 field, needs 2; it ends the section and the "
            "lines after it are not read\n" +
            s +
            ":9: unescaped-at: an unescaped @ inside a line is read as a section keyword "
            "('example.com'); write #@ for an at-sign\n");
}

TEST_F(LxdevLoc, ReadsADevicePath) {
    // The blank after `@copyfiles` is the fault looked for; the second line has its direction
    // marker.
    fs::path script = WriteScript("dev.0405", Utf16Script({"@copyfiles ", "a;#>b"}));
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    ASSERT_EQ(Lxdev({"fs", "put", script.string(), "\\Temp\\dev.0405"}).code, 0);
    LxdevRun r = Lxdev({"loc", "lint", "--device-path", "\\Temp\\dev.0405"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(r.out.starts_with("\\Temp\\dev.0405:1: trailing-blank: ")) << r.out;
    // A file that can't be read ends with 1, just as findings do, so the message on stderr is what
    // tells the two apart.
    LxdevRun missing = Lxdev({"loc", "lint", "--device-path", "\\Temp\\none.0405"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.starts_with("lxdev: ")) << missing.err;
}

// What is not a script in the engine's form is refused with what it is, never passed as clean.
TEST_F(LxdevLoc, FoldersAndTextInAnotherFormAreRefused) {
    std::string bigEndian;
    // High byte first: `@` becomes 00 40, the reverse of what Utf16Script writes.
    for (char c : std::string("@copyfiles\r\n")) bigEndian += {'\0', c};
    struct Case {
        const char* name;
        // A std::string, because the big-endian text starts with a zero byte and a C string would
        // end there.
        std::string bytes;
        const char* says;
    };
    // The Latin text is split after `\xEC` because a hex escape takes in every hex digit that
    // follows, and `da` would become part of it.
    const Case cases[] = {
        {"utf8.0405", "@copyfiles\r\na;#>b\r\n", "is 8-bit text"},
        {"bom.0405", "\xEF\xBB\xBF@copyfiles\r\n", "is 8-bit text"},
        {"latin.0405",
         "@registry\r\nHKCU;k;v;;n\xE1"
         "pov\xEC"
         "da\r\n",
         "is 8-bit text"},
        {"be.0405", bigEndian, "is UTF-16 big-endian text"},
    };
    for (const Case& c : cases) {
        fs::path script = WriteScript(c.name, c.bytes);
        LxdevRun r = Lxdev({"loc", "lint", script.string()});
        EXPECT_EQ(r.code, 1) << c.name;
        // Findings go to stdout, so a refused file must leave it empty and explain itself on
        // stderr.
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_NE(r.err.find("lxdev: loc lint: " + script.string() + " " + c.says), std::string::npos)
            << c.name << ": " << r.err;
    }
    fs::create_directories(dir_ / "scripts");
    LxdevRun folder = Lxdev({"loc", "lint", (dir_ / "scripts").string()});
    EXPECT_EQ(folder.code, 1);
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
    // The same text through the device path is refused alike.
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    // The device name differs from the host name, so the message checked below can only come from
    // the device path.
    ASSERT_EQ(Lxdev({"fs", "put", WriteScript("dev.0405", "@copyfiles\r\n").string(), "\\Temp\\u.0405"}).code,
              0);
    LxdevRun device = Lxdev({"loc", "lint", "--device-path", "\\Temp\\u.0405"});
    EXPECT_EQ(device.code, 1);
    EXPECT_NE(device.err.find("\\Temp\\u.0405 is 8-bit text"), std::string::npos) << device.err;
}

TEST_F(LxdevLoc, UsageErrors) {
    // The first element spells out its type because the loop's list type is deduced from it; the
    // bare braces after it can't supply one.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"loc"},
                                                 {"loc", "frob"},
                                                 {"loc", "lint"},
                                                 {"loc", "lint", (dir_ / "none").string()}}) {
        LxdevRun r = Lxdev(args);
        EXPECT_EQ(r.code, 1) << args.back();
        EXPECT_TRUE(r.err.starts_with("lxdev: ")) << r.err;
    }
}

}  // namespace
