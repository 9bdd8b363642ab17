// End-to-end tests of lxdev: the built executable runs as a subprocess on temporary device images, the
// way a person uses it from a shell.

#include <unistd.h>

#include <algorithm>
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

using Result = lxdevtest::LxdevResult;

using lxdevtest::Contains;
using lxdevtest::ReadHostFile;
using lxdevtest::WriteHostFile;

// The lines of an lxdev listing that name a file, for presence checks that do not match on prefixes.
bool ListsName(const std::string& listing, const std::string& name) {
    // getline drops the line break, so the name must stand at the very end of a line with a blank
    // before it. Asking for "note.txt" thus does not match a line that ends in "mynote.txt".
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (line.size() >= name.size() + 1 && line.ends_with(" " + name)) return true;
    return false;
}

// Adds the failing counterpart of the fixture's Ok. The aliases further down reuse this class
// under other names: TEST_F takes the suite's name from the word it is given, and the fixture puts
// that name into the temporary folder's name.
class LxdevTest : public lxdevtest::LxdevFixture {
  protected:
    // A command that must fail with one `lxdev:` line; its error output.
    std::string Fails(const std::vector<std::string>& args, int code = 1) {
        Result r = Lxdev(args);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot stand in a function that returns a string. A mismatch is recorded and the caller
        // goes on with whatever the error output holds.
        EXPECT_EQ(r.code, code) << "lxdev " << ::testing::PrintToString(args) << "\n" << r.out << r.err;
        EXPECT_TRUE(r.err.starts_with("lxdev: ")) << r.err;
        return r.err;
    }
};

// ---- create

using LxdevCreate = LxdevTest;

TEST_F(LxdevCreate, RefusesToOverwriteWithoutForceAndFailsCleanly) {
    Ok({"create"});
    ASSERT_TRUE(fs::exists(image_ / "profile.ini"));
    // A file of the user's own marks the image: if the refused create rebuilt it, the listing
    // below would no longer show note.txt.
    WriteHostFile(dir_ / "note.txt", "mine");
    Ok({"fs", "put", (dir_ / "note.txt").string(), "\\My Documents\\note.txt"});

    std::string err = Fails({"create"});
    EXPECT_TRUE(Contains(err, "already exists")) << err;
    EXPECT_TRUE(ListsName(Ok({"fs", "ls", "\\My Documents"}), "note.txt"))
        << "a refused create changed the image";

    // With --force the image is replaced as a whole, not merged: the new profile shows in info and
    // the file put before is gone.
    Ok({"create", "--force", "--profile", "vga"});
    EXPECT_TRUE(Contains(Ok({"info"}), "profile   vga"));
    Fails({"fs", "ls", "\\My Documents\\note.txt"});

    // A failed create leaves neither the image nor a half-built temporary folder.
    const fs::path other = dir_ / "other";
    // The --device option points the command at a second path, since the fixture's environment
    // names image_, which exists by now and would be refused for that reason instead.
    Fails({"--device", other.string(), "create", "--profile", "nosuch"});
    EXPECT_FALSE(fs::exists(other));
    // dir_ is the folder that holds the failed image's path, so a temporary folder built next to
    // that image would turn up in this listing.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".lexora")) << entry.path();
}

TEST_F(LxdevCreate, CommandsOnAMissingImageSayHowToMakeOne) {
    // One command each for the image's summary, registry, files and restart. The test runs no
    // create first, so image_ is a path with nothing at it.
    for (auto args : std::vector<std::vector<std::string>>{
             {"info"}, {"reg", "query", "HKLM\\nls"}, {"fs", "ls", "\\"}, {"reset"}}) {
        std::string err = Fails(args);
        EXPECT_TRUE(Contains(err, "lxdev create")) << err;
    }
    // Opening a missing image must not create it as a side effect, or the next command would find
    // a half-made device instead of giving this advice.
    EXPECT_FALSE(fs::exists(image_));
}

// ---- the factory profiles

struct ProfileCase {
    // Passed to --profile, expected back from info, and turned into the test's name, so it has to
    // be unique among the cases.
    const char* name;
    // Compared without a line end, so info may print more after it on the same line; os is
    // compared up to the line break.
    const char* screen;
    const char* os;
    // Whether \Windows lists shellres.dll, uspce.dll and the three .wav files; false means that
    // they must be absent, not that the check is skipped. shellres also decides the expected MUI
    // setting.
    bool shellres, uspce, sounds;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one LxdevTest already has.
class LxdevProfile : public LxdevTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(LxdevProfile, ImageHoldsTheProfilesScreenRomFilesAndFactoryRegistry) {
    const ProfileCase& p = GetParam();
    Ok({"create", "--profile", p.name});
    std::string info = Ok({"info"});
    // The line break closes the name: without it, an image of profile "qvga-l" would also pass for
    // "qvga".
    EXPECT_TRUE(Contains(info, std::string("profile   ") + p.name + "\n")) << info;
    EXPECT_TRUE(Contains(info, std::string("screen    ") + p.screen)) << info;
    EXPECT_TRUE(Contains(info, std::string("os        ") + p.os + "\n")) << info;

    std::string windows = Ok({"fs", "ls", "\\Windows"});
    EXPECT_EQ(ListsName(windows, "shellres.dll"), p.shellres) << windows;
    EXPECT_EQ(ListsName(windows, "uspce.dll"), p.uspce) << windows;
    for (const char* wav : {"Default.wav", "Startup.wav", "Infbeg.wav"})
        EXPECT_EQ(ListsName(windows, wav), p.sounds) << wav << "\n" << windows;
    EXPECT_TRUE(ListsName(windows, "StartUp") && ListsName(windows, "Start Menu")) << windows;
    std::string root = Ok({"fs", "ls", "\\"});
    for (const char* folder : {"My Documents", "Temp", "Program Files", "Windows"})
        EXPECT_TRUE(ListsName(root, folder)) << folder << "\n" << root;

    if (p.sounds) {
        Ok({"fs", "get", "\\Windows\\Default.wav", (dir_ / "d.wav").string()});
        std::string wav = ReadHostFile(dir_ / "d.wav");
        // 44 bytes is the size of a plain PCM WAV header, so a larger file has room for samples.
        // As an ASSERT it also ends the test before the substr calls below could throw on a short
        // file.
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    }
    if (p.shellres) {
        // It loads as a module (an export lookup is reached), it just has no code.
        std::string err = Fails({"call", "shellres.dll", "Nothing"}, 2);
        // Exit code 2 also stands for a module that is not found, so the message is what proves
        // that the module was loaded and searched.
        EXPECT_TRUE(Contains(err, "has no export")) << err;
    }

    EXPECT_EQ(Ok({"reg", "query", "HKLM\\nls", "DefaultLCID"}), "\"DefaultLCID\"=dword:00000409\n");
    EXPECT_EQ(Ok({"reg", "query", "HKLM\\nls", "UserLCID"}), "\"UserLCID\"=dword:00000409\n");
    EXPECT_EQ(Ok({"reg", "query", "HKCU\\MUI", "CurLang"}), "\"CurLang\"=dword:00000409\n");
    // Devices with the shell resources are MUI devices and ship with MUI on.
    EXPECT_EQ(Ok({"reg", "query", "HKLM\\MUI", "Enable"}),
              std::string("\"Enable\"=dword:0000000") + (p.shellres ? "1" : "0") + "\n");
    // hex(7) is a multi-string, and its two zero bytes are a single UTF-16 terminator: an empty
    // list, as distinct from a missing value.
    EXPECT_EQ(Ok({"reg", "query", "HKLM\\Loader", "SystemPath"}), "\"SystemPath\"=hex(7):00,00\n");
    EXPECT_TRUE(
        Contains(Ok({"reg", "query", "HKLM\\Drivers\\BuiltIn"}), "[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn]"));

    // TIME_ZONE_INFORMATION: 172 bytes, Bias 480 first and DaylightBias -60 last.
    std::string tz = Ok({"reg", "query", "HKLM\\Time", "TimeZoneInformation"});
    // Keeps what follows "hex:" and then strips the backslash, line break and indent of wrapped
    // lines, leaving bare bytes with commas between them for the checks below.
    std::string hex = tz.substr(tz.find(':') + 1);
    std::erase_if(hex, [](char c) { return c == '\\' || c == '\n' || c == ' '; });
    // There is one comma fewer than there are bytes. The 172 are three 4-byte biases, two names of
    // 32 UTF-16 units (64 bytes each) and two 16-byte dates: 12 + 128 + 32.
    EXPECT_EQ(std::count(hex.begin(), hex.end(), ',') + 1, 172) << tz;
    // The numbers are little-endian: 480 is 0x000001e0, stored as e0,01,00,00, and -60 is
    // 0xffffffc4, stored as c4,ff,ff,ff. The commas in the patterns keep a match on whole bytes.
    EXPECT_TRUE(hex.starts_with("e0,01,00,00,")) << tz;
    EXPECT_TRUE(hex.ends_with(",c4,ff,ff,ff")) << tz;
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, LxdevProfile,
    ::testing::Values(ProfileCase{"qvga", "240x320 at 96 dpi", "5.1.1700", true, true, true},
                      ProfileCase{"vga", "480x640 at 192 dpi", "5.1.1700", true, true, true},
                      ProfileCase{"qvga-l", "320x240 at 96 dpi", "5.1.1700", true, true, false},
                      ProfileCase{"square", "240x240 at 96 dpi", "5.1.1700", false, true, true},
                      ProfileCase{"ce420", "240x320 at 96 dpi", "4.20.1081", true, false, true},
                      ProfileCase{"ce410", "240x320 at 96 dpi", "4.10.908", true, false, false}),
    [](const auto& info) {
        std::string n = info.param.name;
        // gtest accepts letters, digits and underscores in a parameterized test's name, so
        // "qvga-l" has to become "qvga_l".
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

// ---- reg

using LxdevReg = LxdevTest;

TEST_F(LxdevReg, SetWritesEachTypeAsQueryReadsItBack) {
    Ok({"create"});
    // Text is stored as UTF-16 with a closing zero: "%x%" becomes 25,00,78,00,25,00 and then
    // 00,00. A dword without 0x is decimal, so "10" reads back as 0000000a. Binary data may come
    // as separate bytes or as one run of digits.
    struct Case {
        std::vector<std::string> set;  // TYPE DATA...
        std::string line;
    } cases[] = {
        {{"sz", "hello world"}, "\"V\"=\"hello world\""},
        {{"sz", ""}, "\"V\"=\"\""},
        {{"expand_sz", "%x%"}, "\"V\"=hex(2):25,00,78,00,25,00,00,00"},
        {{"dword", "10"}, "\"V\"=dword:0000000a"},
        {{"dword", "0xFFFFFFFF"}, "\"V\"=dword:ffffffff"},
        {{"multi_sz", "a", "b c"}, "\"V\"=hex(7):61,00,00,00,62,00,20,00,63,00,00,00,00,00"},
        {{"multi_sz"}, "\"V\"=hex(7):00,00"},
        {{"binary", "01", "02", "ff"}, "\"V\"=hex:01,02,ff"},
        {{"binary", "0102ff"}, "\"V\"=hex:01,02,ff"},
        {{"none"}, "\"V\"=hex(0):"},
    };
    // The rows share the value V, so a set must also replace the type the row before left there.
    // The last row's value is the one the end of the test expects to find; a row added after it
    // changes that check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = {"reg", "set", "HKCU\\Software\\LxTypes", "V"};
        args.insert(args.end(), c.set.begin(), c.set.end());
        Ok(args);
        // The set used the short root name and the query uses the long one, which shows that both
        // lead to the same key.
        EXPECT_EQ(Ok({"reg", "query", "HKEY_CURRENT_USER\\Software\\LxTypes", "V"}), c.line + "\n");
    }
    // In turn: trailing letters in a number, no data, too much data, digits that are not hex, and
    // an unknown type.
    for (auto bad : std::vector<std::vector<std::string>>{
             {"dword", "12ab"}, {"dword"}, {"sz", "a", "b"}, {"binary", "zz"}, {"bogus", "1"}}) {
        std::vector<std::string> args = {"reg", "set", "HKCU\\Software\\LxTypes", "V"};
        args.insert(args.end(), bad.begin(), bad.end());
        Fails(args);
    }
    Fails({"reg", "set", "HKXX\\Software", "V", "sz", "x"});
    // The failed sets left the last good value alone.
    EXPECT_EQ(Ok({"reg", "query", "HKCU\\Software\\LxTypes", "V"}), "\"V\"=hex(0):\n");
}

TEST_F(LxdevReg, ExportDeleteImportRoundTripAndRefusedImport) {
    Ok({"create"});
    const std::string key = "HKCU\\Software\\LxTest";
    Ok({"reg", "set", key, "@", "sz", "default text"});
    Ok({"reg", "set", key, "Count", "dword", "0x10"});
    Ok({"reg", "set", key, "Quote", "sz", "say \"hi\" \\ bye"});
    Ok({"reg", "set", key + "\\Sub", "Flag", "dword", "1"});
    EXPECT_EQ(Ok({"reg", "query", key, "@"}), "@=\"default text\"\n");

    // A query prints the key's own values but just the header of a subkey. That is why Flag in Sub
    // is checked by itself after the import.
    const std::string before = Ok({"reg", "query", key});
    EXPECT_EQ(before,
              "[HKEY_CURRENT_USER\\Software\\LxTest]\n"
              "@=\"default text\"\n"
              "\"Count\"=dword:00000010\n"
              "\"Quote\"=\"say \\\"hi\\\" \\\\ bye\"\n"
              "\n[HKEY_CURRENT_USER\\Software\\LxTest\\Sub]\n");

    for (bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "utf16" : "utf8");
        const std::string file = (dir_ / (utf16 ? "x16.reg" : "x8.reg")).string();
        std::vector<std::string> exportArgs = {"reg", "export", key, file};
        if (utf16) exportArgs.push_back("--utf16");
        Ok(exportArgs);
        std::string bytes = ReadHostFile(file);
        // Both ways count: the UTF-16 export must begin with the bytes FF FE and the default
        // export must not.
        EXPECT_EQ(utf16, bytes.starts_with("\xff\xfe")) << "byte order mark";

        // The key has to be gone, as the failing query confirms, or the comparison after the
        // import would pass on the old values. The second round starts from what the first one
        // imported.
        Ok({"reg", "delete", key});
        Fails({"reg", "query", key});
        Ok({"reg", "import", file});
        EXPECT_EQ(Ok({"reg", "query", key}), before);
        EXPECT_EQ(Ok({"reg", "query", key + "\\Sub", "Flag"}), "\"Flag\"=dword:00000001\n");
    }

    // Given a value name, delete removes that value and leaves the key; a second delete of the
    // same value is an error, not a silent success.
    Ok({"reg", "delete", key, "Count"});
    Fails({"reg", "query", key, "Count"});
    Fails({"reg", "delete", key, "Count"});
    Fails({"reg", "delete", "HKCU\\Software\\NoSuchKey"});
    Fails({"reg", "export", "HKCU\\Software\\NoSuchKey", (dir_ / "none.reg").string()});
    EXPECT_FALSE(fs::exists(dir_ / "none.reg"));

    // A malformed line refuses the whole file, with its line number, and nothing of it is applied.
    WriteHostFile(dir_ / "bad.reg",
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\LxTest]\r\n"
              "\"Added\"=dword:00000001\r\n"
              "\"Broken\"=dword:xyz\r\n");
    std::string err = Fails({"reg", "import", (dir_ / "bad.reg").string()});
    EXPECT_TRUE(Contains(err, "bad.reg:5:")) << err;
    Fails({"reg", "query", key, "Added"});
}

// ---- fs

using LxdevFs = LxdevTest;

TEST_F(LxdevFs, RamFileShadowsRomFileUntilRemoved) {
    Ok({"create"});
    const std::string dll = "\\Windows\\shellres.dll";
    const std::string romLine = Ok({"fs", "ls", dll});
    ASSERT_TRUE(Contains(romLine, " rom shellres.dll")) << romLine;
    Ok({"fs", "get", dll, (dir_ / "rom.dll").string()});
    const std::string romBytes = ReadHostFile(dir_ / "rom.dll");
    // The literal is split because a hex escape takes in all hex digits that follow it, and the E
    // of ELF is one.
    ASSERT_TRUE(
        romBytes.starts_with("\x7f"
                             "ELF"));

    WriteHostFile(dir_ / "shadow.bin", "ram copy!");
    Ok({"fs", "put", (dir_ / "shadow.bin").string(), dll});
    std::string line = Ok({"fs", "ls", dll});
    // 9 is the length of "ram copy!", and "ram" has taken the place of "rom": the listing shows
    // the copy in front, not both files.
    EXPECT_TRUE(Contains(line, " 9 ram shellres.dll")) << line;
    Ok({"fs", "get", dll, dir_.string()});  // a host folder takes the device file's name
    EXPECT_EQ(ReadHostFile(dir_ / "shellres.dll"), "ram copy!");

    Ok({"fs", "attrib", dll, "RH"});
    EXPECT_EQ(Ok({"fs", "attrib", dll}), "-RH-- ram " + dll + "\n");
    Fails({"fs", "rm", dll});  // read-only
    // Signed letters change single attributes and keep the rest, so H survives from the line
    // above. R has to go before the rm below can succeed.
    Ok({"fs", "attrib", dll, "-R", "+A"});
    EXPECT_EQ(Ok({"fs", "attrib", dll}), "--H-A ram " + dll + "\n");
    Ok({"fs", "rm", dll});

    // Removing the RAM copy uncovers the ROM file, whose listing line and bytes must equal those
    // saved at the start.
    EXPECT_EQ(Ok({"fs", "ls", dll}), romLine);
    Ok({"fs", "get", dll, (dir_ / "again.dll").string()});
    EXPECT_EQ(ReadHostFile(dir_ / "again.dll"), romBytes);
    Fails({"fs", "rm", dll});            // ROM files cannot be deleted
    Fails({"fs", "attrib", dll, "+H"});  // nor have their attributes changed
    EXPECT_EQ(Ok({"fs", "ls", dll}), romLine);
}

TEST_F(LxdevFs, FoldersAndTransfersIntoThem) {
    Ok({"create"});
    Ok({"fs", "mkdir", "\\My Documents\\Notes"});
    Fails({"fs", "mkdir", "\\My Documents\\Notes"});
    WriteHostFile(dir_ / "note.txt", "text\r\n");
    // The target is an existing folder, so the file goes into it under its host name, note.txt.
    // The listing's size of 6 counts "text" plus CR and LF.
    Ok({"fs", "put", (dir_ / "note.txt").string(), "\\my documents\\notes"});  // names ignore letter case
    std::string listing = Ok({"fs", "ls", "\\My Documents\\Notes"});
    EXPECT_TRUE(Contains(listing, " 6 ram note.txt")) << listing;
    std::string parent = Ok({"fs", "ls", "\\My Documents"});
    EXPECT_TRUE(parent.starts_with("D----") && Contains(parent, " <DIR> ram Notes\n")) << parent;
    Fails({"fs", "rm", "\\My Documents\\Notes"});  // not empty
    // A folder can be removed once it is empty, so the file goes first, again in another letter
    // case than it was written in.
    Ok({"fs", "rm", "\\My Documents\\Notes\\NOTE.TXT"});
    Ok({"fs", "rm", "\\My Documents\\Notes"});
    Fails({"fs", "ls", "\\My Documents\\Notes"});
    Fails({"fs", "put", (dir_ / "missing.txt").string(), "\\Temp\\x.txt"});
    Fails({"fs", "get", "\\Temp\\missing.txt", (dir_ / "out.txt").string()});
    // A get that fails for want of a source must not leave an empty host file behind.
    EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
}

// ---- call and run

class LxdevCall : public LxdevTest {
  protected:
    void SetUp() override {
        // The base must run first: it makes the folder and sets image_, which both commands below
        // need. The library then lies in \Windows, where the tests reach it by bare name as well
        // as by full path.
        LxdevTest::SetUp();
        Ok({"create"});
        Ok({"fs", "put", LXDEV_TEST_LIB, "\\Windows"});
    }
};

TEST_F(LxdevCall, PassesIntegersStringsAndNull) {
    // A word that reads as a number is passed as an integer and other text as a string; "s:"
    // forces a string, so "s:42" has length 2. The UTF-8 bytes c3 a9 arrive as the single unit
    // 0xe9, 233. Weighted8 gives 1+4+9+16+25+36+49+64 = 204, which swapped arguments would change.
    // 0x100000000 plus 5 shows as 5, the low 32 bits.
    struct Case {
        std::vector<std::string> args;
        const char* result;
    } cases[] = {
        {{"lxdevtest", "Add", "2", "-5"}, "-3"},
        {{"lxdevtest.dll", "Add", "0x10", "1"}, "17"},
        {{"\\Windows\\lxdevtest.dll", "StrLen", "s:hello"}, "5"},
        {{"lxdevtest", "StrLen", "s:42"}, "2"},
        {{"lxdevtest", "StrLen", "s:"}, "0"},
        {{"lxdevtest", "StrLen", "word"}, "4"},
        {{"lxdevtest", "StrLen", "null"}, "-1"},
        {{"lxdevtest", "FirstUnit", "s:\xc3\xa9t\xc3\xa9"}, "233"},
        {{"lxdevtest", "Weighted8", "1", "2", "3", "4", "5", "6", "7", "8"}, "204"},
        {{"lxdevtest", "Add", "0xffffffff", "0"}, "-1"},  // the result is shown as 32-bit signed
        {{"lxdevtest", "Add", "0x100000000", "5"}, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = {"call"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Ok(args), std::string("result: ") + c.result + "\n");
    }
}

TEST_F(LxdevCall, MissingModuleOrExportExitsWithTwo) {
    EXPECT_TRUE(Contains(Fails({"call", "nosuch", "Add"}, 2), "nosuch"));
    EXPECT_TRUE(Contains(Fails({"call", "lxdevtest", "NoSuchExport"}, 2), "NoSuchExport"));
    // Wrong argument counts exit with 1, the default of Fails, which sets them apart from the 2
    // for something the device does not have.
    Fails({"call", "lxdevtest", "Add", "1", "2", "3", "4", "5", "6", "7", "8", "9"});  // more than 8
    Fails({"call", "lxdevtest"});
}

TEST_F(LxdevCall, RunStartsAProgramAndReportsItsExitCode) {
    Ok({"fs", "put", LXDEV_TEST_PROG, "\\Windows"});
    // The program adds up the numbers on its command line, 20 + 22 = 42, so the exit code also
    // proves that both arguments got there. Without arguments the sum is 0.
    EXPECT_EQ(Ok({"run", "lxdevtest.exe", "20", "22"}), "exit code: 42\n");
    EXPECT_EQ(Ok({"run", "\\Windows\\lxdevtest.exe"}), "exit code: 0\n");
    Fails({"run", "nosuch.exe"}, 2);
}

// ---- reset and help

using LxdevReset = LxdevTest;

TEST_F(LxdevReset, SoftResetKeepsChangesAndHardResetRestoresTheFactoryImage) {
    Ok({"create"});
    WriteHostFile(dir_ / "f.txt", "x");
    Ok({"fs", "put", (dir_ / "f.txt").string(), "\\Temp\\f.txt"});
    // 0x405 differs from the factory's 0x409, so the two resets below can be told apart by this
    // value.
    Ok({"reg", "set", "HKLM\\nls", "DefaultLCID", "dword", "0x405"});

    EXPECT_TRUE(Contains(Ok({"reset"}), "boot: done"));
    EXPECT_EQ(Ok({"reg", "query", "HKLM\\nls", "DefaultLCID"}), "\"DefaultLCID\"=dword:00000405\n");
    EXPECT_TRUE(ListsName(Ok({"fs", "ls", "\\Temp"}), "f.txt"));

    EXPECT_TRUE(Contains(Ok({"reset", "--hard"}), "hard reset: done"));
    EXPECT_EQ(Ok({"reg", "query", "HKLM\\nls", "DefaultLCID"}), "\"DefaultLCID\"=dword:00000409\n");
    EXPECT_FALSE(ListsName(Ok({"fs", "ls", "\\Temp"}), "f.txt"));
    // A hard reset drops the RAM file and the registry change but must leave the ROM files in
    // place.
    EXPECT_TRUE(ListsName(Ok({"fs", "ls", "\\Windows"}), "shellres.dll"));
}

TEST_F(LxdevTest, EveryCommandHasHelpAndUnknownWordsAreRefused) {
    // No image is created in this test, so help has to work without a device.
    for (const char* command : {"create", "reset", "info", "reg", "fs", "call", "run", "log", "ps", "exports",
                                "completion"}) {
        std::string out = Ok({command, "--help"});
        EXPECT_TRUE(out.starts_with(std::string("usage: lxdev ") + command)) << out;
    }
    EXPECT_TRUE(Ok({"--help"}).starts_with("usage: lxdev"));
    Fails({"frobnicate"});
    Fails({"reg", "frobnicate"});
    Fails({"fs", "frobnicate"});
    Fails({"create", "--bogus"});
    // The command list names every command there is.
    const std::string list = Ok({"--help"});
    // The blanks around a name tie the match to its entry in the list, so that "log" or "ps"
    // inside another word does not count.
    for (const char* command : {"  log ", "  ps ", "  exports ", "  completion ", "fs put|get|cat|"})
        EXPECT_TRUE(Contains(list, command)) << command;
}

}  // namespace
