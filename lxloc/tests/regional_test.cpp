// The regional and device sections: their log lines and what they leave in the registry, in each direction.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lint.h"
#include "loc_fixture.h"
#include "lx/system.h"
#include "sections_regional.h"

namespace lxloc::test {
namespace {

using RegCheck = std::function<void()>;

// SimpleSectionTest runs the same lines twice, off and then on, so one case covers both
// directions. The lines are views of string literals, which outlive the table.
struct SectionCase {
    const char* name;
    std::vector<std::u16string_view> lines;
    std::string onLog;  // the operation lines when run on
    RegCheck onCheck;   // what the run on left in the registry
    RegCheck offCheck;  // what a run off (on a fresh device) left: the sections act only when on
};

// The failure text names the key and the value but not the root, so a case that looked under the
// wrong root shows only by its key path.
void ExpectMissingDword(HKEY root, const std::u16string& key, const std::u16string& name) {
    EXPECT_FALSE(RegDword(root, key, name).has_value()) << Utf8(key) << "[" << Utf8(name) << "]";
}

// The table is a local static, so it is built at the first call and does not depend on the order
// in which other statics are initialised. Number bases differ between the sections: lcid reads
// 0405 as hexadecimal and logs it in decimal, 0x405 = 1029, while abook and pie read decimal.
const std::vector<SectionCase>& SimpleCases() {
    static const std::vector<SectionCase> cases = {
        {"lcid",
         {u"@lcid", u"0405"},
         "fnLcid 1029 -> OK\r\n",
         [] { EXPECT_EQ(GetSystemDefaultLCID(), 0x405u); },
         [] { EXPECT_NE(GetSystemDefaultLCID(), 0x405u); }},
        {"abook",
         {u"@abook", u"420;2"},
         "fnAbook 2,420 -> OK\r\n",
         [] {
             // The line gives the country first and the area second, 420;2, but the log prints
             // 2,420. The area is stored as a string and the country as a DWORD.
             EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook", u"Default_Area"), u"2");
             EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook", u"IDefault_Country"), 420u);
         },
         [] { ExpectMissingDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook", u"IDefault_Country"); }},
        {"abook without an area code",
         {u"@abook", u"420"},
         "",
         [] { ExpectMissingDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook", u"IDefault_Country"); },
         [] {}},
        {"pie",
         {u"@pie", u"1250"},
         "fnPie 1250 -> OK\r\n",
         [] {
             EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Internet Explorer\\International",
                                u"Default_CodePage"),
                       1250u);
         },
         [] {
             ExpectMissingDword(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Internet Explorer\\International",
                                u"Default_CodePage");
         }},
        {"setup",
         {u"@setup", u"HKLM;Software\\Test;Val; 0x00010001 ;ff"},
         "fnSetup HKLM\\Software\\Test[Val](DWORD) := ff -> OK\r\n",
         [] { EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Val"), 255u); },
         [] { ExpectMissingDword(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Val"); }},
        {"dialing",
         {u"@dialing", u"Home;G;420;1;00EFG"},
         "fnDialing[Home] -> OK\r\n",
         [] {
             // The length 15 counts every zero: 2 + 4 + 2 + 6 for the four fields and 1 for the
             // zero that ends the list. Without it the constructor would stop after G. The literal
             // is split after each \0 because \0420 in one piece would be read as the octal escape
             // \042 followed by 0.
             std::u16string expected(u"G\0" u"420\0" u"1\0" u"00EFG\0\0", 15);
             HKEY key = nullptr;
             // A failed ASSERT leaves only this lambda, before the key is used; the test body
             // itself goes on.
             ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Dial\\Locations", 0, KEY_READ, &key), 0);
             WCHAR data[64] = {};
             // The size goes in as the room in the buffer, in bytes, and comes back as the length
             // of the stored data.
             DWORD type = 0, bytes = sizeof(data);
             EXPECT_EQ(RegQueryValueExW(key, u"Home", nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes), 0);
             RegCloseKey(key);
             EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
             // The string is built from the stored byte count, not up to the first zero, so a
             // missing or an extra zero at the end also fails.
             EXPECT_EQ(std::u16string(data, bytes / 2), expected);
         },
         [] { EXPECT_TRUE(RegValueNames(HKEY_CURRENT_USER, u"ControlPanel\\Dial\\Locations").empty()); }},
    };
    return cases;
}

class SimpleSectionTest : public LocTest, public ::testing::WithParamInterface<SectionCase> {};

// The operation log must match exactly in both directions, so an extra line fails as well as a
// missing one. For the case without an area code both logs are empty.
TEST_P(SimpleSectionTest, OffDoesNothingOnWritesAndLogs) {
    const SectionCase& c = GetParam();
    std::u16string text;
    // The text is joined with CR LF after every line, the last one included, because the reader
    // moves on only at that pair.
    for (auto line : c.lines) text += std::u16string(line) + u"\r\n";
    // Off first: it must leave the device as it was, so the run on then starts from a fresh device.
    EXPECT_EQ(RunText(0, text), 0);
    EXPECT_EQ(OpLines(), "");
    Device(c.offCheck);

    EXPECT_EQ(RunText(1, text), 0);
    EXPECT_EQ(OpLines(), c.onLog);
    Device(c.onCheck);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, and each name must
// be unique within the suite. The case "abook without an area code" becomes
// abook_without_an_area_code, so two names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Regional, SimpleSectionTest, ::testing::ValuesIn(SimpleCases()),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// ---- tzone ----

constexpr std::u16string_view kCzechZone[] = {
    u"-60", u"Central Europe Standard Time", u"0;10;0;5;3", u"Central Europe Daylight Time", u"0;3;0;5;2", u"-60",
};

// The six zone lines repeat in a cycle: 12 lines give two whole records and 5 give one that lacks
// its last line. The tail follows a CR LF, so a header in it starts its own line.
std::u16string ZoneScript(size_t lines, std::u16string_view tail = {}) {
    std::u16string text = u"@tzone\r\n";
    for (size_t i = 0; i < lines; ++i) text += std::u16string(kCzechZone[i % 6]) + u"\r\n";
    text += tail;
    return text;
}

using TzoneTest = LocTest;

// The lines of a record are the bias, the standard name and date, then the daylight name, date and
// bias. A date line holds year, month, day of week, day and hour, so 0;10;0;5;3 is month 10,
// weekday 0, day 5, hour 3. With year 0, Windows reads day 5 as the last such weekday of the
// month.
TEST_F(TzoneTest, SixLinesMakeOneRecord) {
    EXPECT_EQ(RunText(1, ZoneScript(6)), 0);
    EXPECT_EQ(OpLines(), "fnTzone -60,-60 -> OK\r\n");
    Device([] {
        TIME_ZONE_INFORMATION tz{};
        GetTimeZoneInformation(&tz);
        EXPECT_EQ(tz.Bias, -60);
        EXPECT_EQ(std::u16string(tz.StandardName), u"Central Europe Standard Time");
        EXPECT_EQ(std::u16string(tz.DaylightName), u"Central Europe Daylight Time");
        EXPECT_EQ(tz.StandardDate.wMonth, 10);
        EXPECT_EQ(tz.StandardDate.wDayOfWeek, 0);
        EXPECT_EQ(tz.StandardDate.wDay, 5);
        EXPECT_EQ(tz.StandardDate.wHour, 3);
        EXPECT_EQ(tz.DaylightDate.wMonth, 3);
        EXPECT_EQ(tz.DaylightDate.wHour, 2);
        EXPECT_EQ(tz.DaylightBias, -60);
        // No line of the record gives the standard bias, so it must come out as zero.
        EXPECT_EQ(tz.StandardBias, 0);
    });
}

// Exactly two log lines are expected: a walk that went on from the second line of the first
// record, or that skipped a line between the records, would give another result.
TEST_F(TzoneTest, TwelveLinesAreTwoRecordsAndThePositionMovesPastEach) {
    EXPECT_EQ(RunText(1, ZoneScript(12)), 0);
    EXPECT_EQ(OpLines(), "fnTzone -60,-60 -> OK\r\nfnTzone -60,-60 -> OK\r\n");
}

// The header that follows the fifth line must not be taken as the missing sixth line, or the pie
// section would be lost with the record.
TEST_F(TzoneTest, FiveLinesChangeNothingAndTheNextSectionStillRuns) {
    TIME_ZONE_INFORMATION before{};
    Device([&] { GetTimeZoneInformation(&before); });
    EXPECT_EQ(RunText(1, ZoneScript(5, u"@pie\r\n1250\r\n")), 0);
    EXPECT_EQ(OpLines(), "fnPie 1250 -> OK\r\n");
    Device([&] {
        TIME_ZONE_INFORMATION after{};
        GetTimeZoneInformation(&after);
        // Both structures start zeroed, so any units of the name arrays that the call does not
        // write compare equal, and the whole structure can be compared at once.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(after)), 0);
    });
}

// All six lines are there, so the count is not what stops the record: the standard date has no
// hour. One bad line must drop everything, not leave a half-filled zone.
TEST_F(TzoneTest, DateLineWithFourFieldsDropsTheRecord) {
    std::u16string text = u"@tzone\r\n-60\r\nStd\r\n0;10;0;5\r\nDay\r\n0;3;0;5;2\r\n-60\r\n";
    EXPECT_EQ(RunText(1, text), 0);
    EXPECT_EQ(OpLines(), "");
}

// StandardName has room for 32 units. 31 of the 40 letters are kept and the last unit is the
// ending zero; the record is still applied.
TEST_F(TzoneTest, OverlongNameIsCutToTheMember) {
    std::u16string longName(40, u'N');
    std::u16string text = u"@tzone\r\n60\r\n" + longName + u"\r\n0;10;0;5;3\r\nD\r\n0;3;0;5;2\r\n-60\r\n";
    EXPECT_EQ(RunText(1, text), 0);
    EXPECT_EQ(OpLines(), "fnTzone 60,-60 -> OK\r\n");
    Device([] {
        TIME_ZONE_INFORMATION tz{};
        GetTimeZoneInformation(&tz);
        EXPECT_EQ(std::u16string(tz.StandardName), std::u16string(31, u'N'));
    });
}

// ---- clock ----

std::vector<BYTE> ReadClockBlob() {
    // The result is empty when the key or the value is missing, when the type is not binary and
    // when the data exceeds the 64-byte buffer, so an empty blob alone does not tell which of
    // these happened.
    std::vector<BYTE> blob;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock", 0, KEY_READ, &key) != 0) return blob;
    BYTE data[64];
    DWORD type = 0, bytes = sizeof(data);
    if (RegQueryValueExW(key, u"AppInfo", nullptr, &type, data, &bytes) == 0 && type == REG_BINARY)
        blob.assign(data, data + bytes);
    RegCloseKey(key);
    return blob;
}

// Values 0..n-1 written as hexadecimal, perLine to a line; the first ones carry a 0x prefix or a high byte.
std::u16string ClockScript(int count, int perLine) {
    // Every value reads back as its index in the low byte, which is why the tests can expect byte
    // i to be i. Index 1 is written as 101, which is 0x101 and keeps 1; index 10 is written as A.
    std::u16string text = u"@clock\r\n";
    for (int i = 0; i < count; ++i) {
        char value[16];
        if (i == 0)
            std::snprintf(value, sizeof(value), "0x%x", i);
        else if (i == 1)
            std::snprintf(value, sizeof(value), "1%02x", i);  // only the low byte is kept
        else
            std::snprintf(value, sizeof(value), "%X", i);
        text += Utf16(value);
        // A line ends after perLine values or after the last value, and only one CR LF is written
        // when both hold. With 36 values, 5 to a line, that makes seven full lines and one line
        // with a single value.
        text += (i + 1) % perLine == 0 || i + 1 == count ? u"\r\n" : u";";
    }
    return text;
}

// The parameter is the number of values on a line; the total stays at 36.
class ClockTest : public LocTest, public ::testing::WithParamInterface<int> {};

// The pie section directly after the values shows that the handler stops at the end of its own
// lines and leaves the next header to the dispatcher.
TEST_P(ClockTest, ThirtySixValuesOverAnyNumberOfLinesGiveTheSameBlob) {
    EXPECT_EQ(RunText(1, ClockScript(36, GetParam()) + u"@pie\r\n1252\r\n"), 0);
    EXPECT_EQ(OpLines(), "fnClock -> OK\r\nfnPie 1252 -> OK\r\n");
    std::vector<BYTE> expected(36);
    for (int i = 0; i < 36; ++i) expected[i] = BYTE(i);
    Device([&] { EXPECT_EQ(ReadClockBlob(), expected); });
}

// The splits are one line, three full lines, lines that do not divide 36, and one value to a line.
INSTANTIATE_TEST_SUITE_P(Regional, ClockTest, ::testing::Values(36, 12, 5, 1));

// The lines hold 12, 12 and 11 values, one short of the record. Neither a partial blob nor one
// padded with a zero may be written.
TEST_F(LocTest, ClockWithThirtyFiveValuesWritesNothing) {
    EXPECT_EQ(RunText(1, ClockScript(35, 12)), 0);
    EXPECT_EQ(OpLines(), "");
    Device([] { EXPECT_TRUE(ReadClockBlob().empty()); });
}

// ---- dialing: the list and its final zero must fit 512 characters ----

class DialingLimitTest : public LocTest, public ::testing::WithParamInterface<std::pair<size_t, bool>> {};

// The list needs fieldChars + 4 characters: the long field and its zero, x and its zero, and the
// final zero. With 508 that is exactly 512 and fits; with 509 it is 513, and the line is dropped
// without a log line.
TEST_P(DialingLimitTest, ListFitsOrTheLineIsDropped) {
    auto [fieldChars, written] = GetParam();
    // Two fields: one of fieldChars characters and "x"; used = fieldChars + 1 + 2 + 1.
    std::u16string text = u"@dialing\r\nWork;" + std::u16string(fieldChars, u'9') + u";x\r\n";
    EXPECT_EQ(RunText(1, text), 0);
    EXPECT_EQ(OpLines(), written ? "fnDialing[Work] -> OK\r\n" : "");
    // The two names are structured bindings, which a lambda cannot capture directly before C++20,
    // so they are copied in under the same names.
    Device([&, fieldChars = fieldChars, written = written] {
        HKEY key = nullptr;
        // Creating the key opens it if it exists and makes it if it does not, so in the dropped
        // case the query below still has a key and its result speaks of the value alone.
        RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Dial\\Locations", 0, nullptr, 0, 0, nullptr, &key,
                        nullptr);
        DWORD type = 0, bytes = 0;
        // With no data buffer the query returns only the size in bytes.
        LONG rc = RegQueryValueExW(key, u"Work", nullptr, &type, nullptr, &bytes);
        RegCloseKey(key);
        EXPECT_EQ(rc == 0, written);
        if (written) {
            // Each character takes two bytes, so the longest list that fits, 508 + 4 characters,
            // is 1024 bytes.
            EXPECT_EQ(bytes, (fieldChars + 4) * 2);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Regional, DialingLimitTest,
                         ::testing::Values(std::pair<size_t, bool>{100, true}, std::pair<size_t, bool>{508, true},
                                           std::pair<size_t, bool>{509, false}));

// ---- kbdlayouts and the layouts hook ----

std::u16string SlotKey(int slot) {
    // The slot picks the last hexadecimal digit of the class id: slot 5 ends in 5025 and slot 10
    // in 502a. It must be 0 to 15, since 16 would pick the literal's ending zero.
    return u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502" + std::u16string(1, u"0123456789abcdef"[slot]) + u"}";
}
// This id differs from the one of slot 0 only in the last digit of its first group, 9e4ec451
// against 9e4ec450, which is easy to miss when editing either.
constexpr const char16_t* kRecognizer = u"CLSID\\{9e4ec451-247f-11d2-9594-204c4f4f5020}";
// The values under this key are named from 1 and hold layout ids, while the slots count from 0:
// value 1 fills slot 0.
constexpr const char16_t* kActive = u"SOFTWARE\\Talvero\\Lexora\\Active";
// Each layout has a subkey named by its id, with its display name in Text and, when it came from a
// file, the file's name in FName.
constexpr const char16_t* kLayouts = u"SOFTWARE\\Talvero\\Lexora\\Layouts";

// A layout file with no records: the word 0 and the two name strings.
std::string LayoutFile(std::u16string_view id, std::u16string_view text) {
    // Each string is one count byte, in characters and not bytes, followed by its UTF-16 units
    // with the low byte first. Czech becomes 5 and then ten bytes. A string longer than 255
    // characters would not fit the count.
    std::string bytes(4, '\0');
    for (auto s : {id, text}) {
        bytes.push_back(char(s.size()));
        for (char16_t c : s) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
    }
    return bytes;
}

class KbdlayoutsTest : public LocTest {
protected:
    // Active values 1 to 3 name the layouts L0 to L2, and each layout gets the text that
    // ExpectSlots later looks for in the slot's class key.
    void SeedLayouts() {
        Device([] {
            for (int i = 0; i < 3; ++i) {
                std::u16string id = u"L" + Utf16(std::to_string(i));
                ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, kActive, Utf16(std::to_string(i + 1)), id));
                ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, std::u16string(kLayouts) + u"\\" + id, u"Text",
                                         u"Layout " + id));
            }
            // A stale registration above the active slots must go.
            ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, SlotKey(5), u"", u" stale"));
        });
    }
    void ExpectSlots() {
        Device([] {
            for (int i = 0; i < 3; ++i) {
                std::u16string id = u"L" + Utf16(std::to_string(i));
                // The class name is the layout's text with a blank in front, so slot 0 must hold "
                // Layout L0".
                EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, SlotKey(i), u""), u" Layout " + id);
                EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, SlotKey(i) + u"\\InprocServer32", u""), u"lxkbd.dll");
                EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, SlotKey(i) + u"\\IsSIPInputMethod", u""), u"1");
            }
            // This range includes slot 5, which SeedLayouts registered, so it proves that old
            // entries are deleted and not merely left unwritten.
            for (int i = 3; i < 16; ++i) EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, SlotKey(i))) << i;
        });
    }
};

TEST_F(KbdlayoutsTest, OnSetsTheValueAndRegistersTheActiveSlots) {
    SeedLayouts();
    // The type field is the same number as in the setup case, written with one zero less, but this
    // section logs it as int where setup logs DWORD.
    EXPECT_EQ(RunText(1, u"@kbdlayouts\r\nHKCU;Software\\Talvero\\Lexora\\Options;Kbd;0x0010001;7\r\n"), 0);
    EXPECT_EQ(OpLines(), "fnKbdLayouts HKCU\\Software\\Talvero\\Lexora\\Options[Kbd](int) := 7 -> OK\r\n");
    ExpectSlots();
    Device([] {
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"Software\\Talvero\\Lexora\\Options", u"Kbd"), 7u);
        EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kRecognizer, u""), u"Lexora Recognizer");
        EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, std::u16string(kRecognizer) + u"\\InprocServer32", u""),
                  u"lxkbd.dll");
    });
}

// The value is written beforehand so that its deletion can be seen. Off leaves no operation line,
// and the slots must still be registered, as that step does not depend on the direction.
TEST_F(KbdlayoutsTest, OffDeletesTheValueAndStillRegisters) {
    SeedLayouts();
    Device([] { ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, u"Software\\Talvero\\Lexora\\Options", u"Kbd", 7)); });
    EXPECT_EQ(RunText(0, u"@kbdlayouts\r\nHKCU;Software\\Talvero\\Lexora\\Options;Kbd;0x0010001;7\r\n"), 0);
    EXPECT_EQ(OpLines(), "");
    ExpectSlots();
    Device([] {
        EXPECT_FALSE(RegDword(HKEY_CURRENT_USER, u"Software\\Talvero\\Lexora\\Options", u"Kbd").has_value());
    });
}

TEST_F(KbdlayoutsTest, NoJotHookLeavesTheRecognizerOut) {
    // The value is set to 0 and the recognizer is still left out: what counts is that the value
    // exists, not what it holds.
    Device([] { ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora", u"NoJotHook", 0)); });
    EXPECT_EQ(RunText(1, u"@kbdlayouts\r\nHKCU;Software\\T;V;0x00000000;x\r\n"), 0);
    Device([] {
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, kRecognizer));
        // Without any active layout no slot is registered.
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, SlotKey(0)));
    });
}

// The layout's key comes from the id inside the file, and FName from the name of the file. The
// name with percent signs must arrive unchanged, so it may not pass through a format string.
TEST_F(KbdlayoutsTest, LayoutFilesOfTheInstallDirectoryAreRecorded) {
    Device([] {
        std::u16string dir(kInstallDir);
        ASSERT_TRUE(PutBytes(dir + u"\\cz.ppk", LayoutFile(u"Czech", u"Czech QWERTZ")));
        ASSERT_TRUE(PutBytes(dir + u"\\%s%n.ppk", LayoutFile(u"Fmt", u"Format name")));
        ASSERT_TRUE(PutBytes(dir + u"\\bad.ppk", LayoutFile(std::u16string(64, u'x'), u"too long")));
        ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, kActive, u"1", u"Czech"));
    });
    EXPECT_EQ(RunText(1, u"@kbdlayouts\r\nHKCU;Software\\T;V;0x00000000;x\r\n"), 0);
    Device([] {
        std::u16string czech = std::u16string(kLayouts) + u"\\Czech";
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, czech, u"Text"), u"Czech QWERTZ");
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, czech, u"FName"), u"cz.ppk");
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, std::u16string(kLayouts) + u"\\Fmt", u"FName"), u"%s%n.ppk");
        // Only Czech and Fmt may be there; the file with the 64-character id is refused whole.
        EXPECT_EQ(RegSubkeys(HKEY_CURRENT_USER, kLayouts).size(), 2u);
        // The active layout was known only from its file, so the files must be recorded before the
        // slots are registered in the same run.
        EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, SlotKey(0), u""), u" Czech QWERTZ");
    });
}

// ---- defaultskin ----

TEST(DensityTest, ScreenDensityComesFirst) {
    // A density of 0 means that the screen gave none, and the standard order applies. A density
    // already in the list moves to the front and is not repeated; another one, such as 131, is
    // tried before both.
    EXPECT_EQ(DensityOrder(0), (std::vector<int>{96, 192}));
    EXPECT_EQ(DensityOrder(96), (std::vector<int>{96, 192}));
    EXPECT_EQ(DensityOrder(192), (std::vector<int>{192, 96}));
    EXPECT_EQ(DensityOrder(131), (std::vector<int>{131, 96, 192}));
}

// Only %i and %d count, with their width kept: %05d gives 00192. Everything else stays as typed,
// even %%, which is not reduced to one sign. A pattern without such a conversion gives no name at
// all, rather than a name without a density.
TEST(DensityTest, OnlyTheFirstIntegerConversionTakesTheDensity) {
    struct Case {
        std::u16string_view pattern;
        std::optional<std::u16string> filled;
    } cases[] = {
        {u"themes\\black%i.lxt", u"themes\\black192.lxt"},
        {u"themes\\black%d.lxt", u"themes\\black192.lxt"},
        {u"100%%\\%s\\k%i_%i.lxt", u"100%%\\%s\\k192_%i.lxt"},
        {u"k%05d.lxt", u"k00192.lxt"},
        {u"k%n%x.lxt", std::nullopt},
        {u"plain.lxt", std::nullopt},
        {u"tail%", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FillDensity(c.pattern, 192), c.filled) << Utf8(c.pattern);
}

class DefaultskinTest : public LocTest {
protected:
    // Each file's content names its density, so the copied bytes tell which variant was chosen.
    void Skins(std::initializer_list<int> densities) {
        Device([&] {
            for (int d : densities)
                ASSERT_TRUE(PutBytes(std::u16string(kInstallDir) + u"\\themes\\black" + Utf16(std::to_string(d)) +
                                         u".lxt",
                                     "skin " + std::to_string(d)));
        });
    }
    std::string Copied() {
        std::string bytes;
        Device([&] { bytes = GetBytes(u"\\Windows\\lxkbdth.lxt").value_or("<none>"); });
        return bytes;
    }
    // The source is taken from the install directory and the target from \Windows, as the expected
    // log lines show.
    static constexpr const char16_t* kLine = u"@defaultskin\r\nthemes\\black%i.lxt;lxkbdth.lxt\r\n";
};

TEST_F(DefaultskinTest, CopiesTheNinetySixVariantOnANinetySixScreenInBothDirections) {
    Skins({96, 192});
    for (int on : {1, 0}) {
        // An existing target is kept, so without this deletion the second direction would copy
        // nothing.
        Device([] { DeleteFileW(u"\\Windows\\lxkbdth.lxt"); });
        EXPECT_EQ(RunText(on, kLine), 0);
        EXPECT_EQ(OpLines(),
                  "fnDefaultSkin \\Program Files\\Talvero\\Lexora\\themes\\black96.lxt -> \\Windows\\lxkbdth.lxt\r\n");
        EXPECT_EQ(Copied(), "skin 96");
    }
}

// With the 96 file absent the next density in the order is tried; a missing variant must not end
// the search.
TEST_F(DefaultskinTest, FallsBackToTheOtherVariant) {
    Skins({192});
    EXPECT_EQ(RunText(1, kLine), 0);
    EXPECT_EQ(Copied(), "skin 192");
}

TEST_F(DefaultskinTest, ExistingTargetIsKept) {
    Skins({96});
    Device([] { ASSERT_TRUE(PutBytes(u"\\Windows\\lxkbdth.lxt", "mine")); });
    EXPECT_EQ(RunText(1, kLine), 0);
    EXPECT_EQ(OpLines(), "fnDefaultSkin \\Windows\\lxkbdth.lxt ALREADY EXISTS\r\n");
    EXPECT_EQ(Copied(), "mine");
}

// Finding no variant is not an error: there is no operation line, unlike the overlong path, which
// does log one.
TEST_F(DefaultskinTest, NoVariantLogsNothing) {
    EXPECT_EQ(RunText(1, kLine), 0);
    EXPECT_EQ(OpLines(), "");
    EXPECT_EQ(Copied(), "<none>");
}

// In k%%%i the pair %% stays as two signs and %i becomes 96, giving k%%96.lxt, the very name
// written to the device.
TEST_F(DefaultskinTest, PercentSignsOtherThanTheConversionStayLiteral) {
    Device([] { ASSERT_TRUE(PutBytes(std::u16string(kInstallDir) + u"\\t%s\\k%%96.lxt", "odd")); });
    EXPECT_EQ(RunText(1, u"@defaultskin\r\nt%s\\k%%%i.lxt;lxkbdth.lxt\r\n"), 0);
    EXPECT_EQ(Copied(), "odd");
}

// The install directory, a backslash, 250 letters and 96.lxt come to 286 characters, more than the
// 260 of MAX_PATH. A cut path would name another file, so the copy must fail with an error line.
TEST_F(DefaultskinTest, OverlongSourceIsRefusedNotCut) {
    std::u16string longName(250, u'a');
    EXPECT_EQ(RunText(1, u"@defaultskin\r\n" + longName + u"%i.lxt;lxkbdth.lxt\r\n"), 0);
    EXPECT_NE(OpLines().find("-> ERROR"), std::string::npos) << OpLines();
    EXPECT_EQ(Copied(), "<none>");
}

class HighResDefaultskinTest : public DefaultskinTest {
protected:
    // The profile sets the screen's density, so the 192 variant should now come first even though
    // the 96 one exists too.
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

TEST_F(HighResDefaultskinTest, PrefersTheVariantOfTheScreen) {
    int density = 0;
    Device([&] { density = ScreenDensity(); });
    // With density 0 the order would start with 96 and the last check would fail, so the test is
    // skipped. The skip stands outside Device because it returns only from the function it is in.
    if (density == 0) GTEST_SKIP() << "the device reports no screen density yet";
    EXPECT_EQ(density, 192);
    Skins({96, 192});
    EXPECT_EQ(RunText(1, kLine), 0);
    EXPECT_EQ(Copied(), "skin 192");
}

// ---- the product's scripts ----

const std::filesystem::path kProductLoc = std::filesystem::path(LEXORA_SOURCE_DIR) / "product" / "Loc";

// A file that cannot be opened gives an empty string and no error. Binary mode keeps CR LF and the
// UTF-16 bytes as they are.
std::string HostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The names come from the src folder but the paths point to the built scripts one level up. A
// source whose script was never built is therefore listed and fails the comparison, while a script
// without a source is not visited.
std::vector<std::filesystem::path> ProductScripts() {
    std::vector<std::filesystem::path> scripts;
    for (const auto& entry : std::filesystem::directory_iterator(kProductLoc / "src"))
        scripts.push_back(kProductLoc / entry.path().filename());
    // A directory listing has no fixed order, so sorting keeps the runs and their messages the
    // same on every host.
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

// The bytes are joined low byte first whatever the host's order, and the casts stop a signed char
// from spreading its sign into the high byte. An odd last byte is dropped, and a byte-order mark
// stays as the first unit.
std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return text;
}

TEST(ProductScripts, EachMatchesItsSourceAndLintsClean) {
    auto scripts = ProductScripts();
    // An empty or half-filled folder would let the loop pass without checking much, so a least
    // number is required first.
    ASSERT_GE(scripts.size(), 7u);
    for (const auto& script : scripts) {
        std::string source = HostFile(kProductLoc / "src" / script.filename());
        std::string crlf;
        for (char c : source) {
            // Sources are kept with plain LF, and the scripts need CR LF. A source saved with CR
            // LF would get a second CR here and fail the comparison.
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        std::u16string text = FromUtf16Le(HostFile(script));
        EXPECT_EQ(text, Utf16(crlf)) << script << " differs from its source; regenerate it (README.md)";
        // Every finding becomes a failure of its own, so one run shows all the lines to mend.
        for (const auto& finding : LintScript(text.data(), text.size()))
            ADD_FAILURE() << script.filename() << ":" << finding.line << ": " << finding.message;
    }
}

class ProductScriptRun : public LocTest {
protected:
    void SetUp() override {
        LocTest::SetUp();
        Device([] {
            std::u16string loc = std::u16string(kInstallDir) + u"\\Loc";
            for (const auto& script : ProductScripts())
                ASSERT_TRUE(PutBytes(loc + u"\\" + Utf16(script.filename().string()), HostFile(script)));
            for (const char* lang : {"0405", "0407", "0409"})
                ASSERT_TRUE(PutBytes(loc + u"\\" + Utf16(lang) + u"\\TalNls.htm",
                                     HostFile(kProductLoc / lang / "TalNls.htm")));
            // One byte of content is enough, because the tests check only that the skins reach
            // \Windows. Both densities are written, so the result does not depend on the device's
            // screen.
            for (int d : {96, 192}) {
                std::u16string n = Utf16(std::to_string(d));
                ASSERT_TRUE(PutBytes(std::u16string(kInstallDir) + u"\\themes\\lxkbdblack" + n + u".lxt", "k"));
                ASSERT_TRUE(
                    PutBytes(std::u16string(kInstallDir) + u"\\LXFull\\themes\\lxfkbdmblack" + n + u".lxt", "f"));
            }
        });
    }
    // Each language's help page carries its own title, so searching these bytes tells which
    // language is in place.
    std::string Help() {
        std::string bytes;
        Device([&] { bytes = GetBytes(u"\\Windows\\TalNls.htm").value_or("<none>"); });
        return bytes;
    }
    std::u16string Loc() const { return std::u16string(kInstallDir) + u"\\Loc"; }
    // The log's failed operations.
    std::string Errors() const {
        // The search is for ERROR in capitals anywhere in a line, so a script line that contained
        // the word in a path would count too.
        std::string errors;
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);)
            if (line.find("ERROR") != std::string::npos) errors += line;
        return errors;
    }
};

TEST_F(ProductScriptRun, CzechOnSetsTheRegionAndOffRestoresTheEnglishFiles) {
    // The English set goes first so that the device has English files for the off run to return
    // to.
    RunSet(1, Loc(), u"0409");
    EXPECT_NE(Help().find("Lexora Help"), std::string::npos);
    Device([] {
        EXPECT_TRUE(Exists(u"\\Windows\\lxkbdth.lxt"));
        EXPECT_TRUE(Exists(u"\\Windows\\lxfkbdth.lxt"));
    });

    RunSet(1, Loc(), u"0405");
    EXPECT_EQ(Errors(), "") << log();
    // The search compares bytes, so this source and the help page must both be in UTF-8.
    EXPECT_NE(Help().find("Nápověda Lexora"), std::string::npos);
    Device([] {
        EXPECT_EQ(GetSystemDefaultLCID(), 0x405u);
        TIME_ZONE_INFORMATION tz{};
        GetTimeZoneInformation(&tz);
        EXPECT_EQ(tz.Bias, -60);
        EXPECT_EQ(std::u16string(tz.StandardName), u"Central Europe Standard Time");
        EXPECT_EQ(tz.DaylightDate.wMonth, 3);
        EXPECT_EQ(tz.StandardDate.wMonth, 10);
        EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook", u"IDefault_Country"), 420u);
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Internet Explorer\\International",
                           u"Default_CodePage"),
                  1250u);
        EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, u"CLSID\\{9e4ec451-247f-11d2-9594-204c4f4f5020}", u""),
                  u"Lexora rozpoznávání písma");
    });

    // The off run is checked only for the files and the recognizer's name. The locale, zone and
    // code page are left out, because the regional sections act only when on.
    RunSet(0, Loc(), u"0405");
    EXPECT_EQ(Errors(), "") << log();
    EXPECT_NE(Help().find("Lexora Help"), std::string::npos);
    Device([] {
        // No help page under the name with the language suffix may be left beside TalNls.htm once
        // the off run has finished.
        EXPECT_FALSE(Exists(u"\\Windows\\TalNls.0409.htm"));
        EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, u"CLSID\\{9e4ec451-247f-11d2-9594-204c4f4f5020}", u""),
                  u"Lexora Recognizer");
    });
}

TEST_F(ProductScriptRun, GermanOnSetsItsRegion) {
    // As in the Czech test, English comes first, so the German run has to replace an existing help
    // page and not just fill an empty place.
    RunSet(1, Loc(), u"0409");
    RunSet(1, Loc(), u"0407");
    EXPECT_EQ(Errors(), "") << log();
    EXPECT_NE(Help().find("Lexora-Hilfe"), std::string::npos);
    Device([] {
        EXPECT_EQ(GetSystemDefaultLCID(), 0x407u);
        TIME_ZONE_INFORMATION tz{};
        GetTimeZoneInformation(&tz);
        EXPECT_EQ(std::u16string(tz.StandardName), u"W. Europe Standard Time");
        EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook", u"IDefault_Country"), 49u);
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Internet Explorer\\International",
                           u"Default_CodePage"),
                  1252u);
    });
}

}  // namespace
}  // namespace lxloc::test
