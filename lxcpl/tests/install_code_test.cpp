// The install code through the applet's exports on a device with the product's files in place: Install in
// its modes, the init file's sections, the slots, the Today theme, Deinstall and FinalClean, and the
// path rules that keep removal inside the product's folders.
#include <gtest/gtest.h>

#include "cpl_fixture.h"
#include "init_file.h"
#include "install.h"
#include "key_dump.h"
#include "lx/modules.h"
#include "lx/system.h"

namespace lxcpl::test {
namespace {

constexpr const char16_t* kLocKey = u"SOFTWARE\\Talvero\\Lexora\\LxLoc";
constexpr const char16_t* kActive = u"SOFTWARE\\Talvero\\Lexora\\Active";
const std::u16string kDir = kInstallDir;

// Copies the code units as they lie in memory, without a byte order mark, so the bytes match the
// device's UTF-16LE only on a little-endian host.
std::string Utf16Bytes(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// The slots differ only in the last hexadecimal digit of the class identifier, so i must lie in 0
// to 15; 16 would pick the terminating zero of the digits.
std::u16string SlotKey(int i) {
    const char16_t digits[] = u"0123456789abcdef";
    return std::u16string(u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502") + digits[i] + u"}";
}

class InstallCodeTest : public CplTest {
  protected:
    // The slot test expects this DLL's name in InprocServer32 of the classes that Install
    // registers.
    void SetUp() override {
        CplTest::SetUp();
        Install("lxkbd.dll", u"\\Windows\\lxkbd.dll");
    }
    // Calls the export by name inside a device process, with no owner window. 99 stands for a
    // module or export that could not be found, which keeps that failure apart from the 0 and 1
    // that the tests expect.
    int CallInstall() {
        return int(OnDevice([&]() -> DWORD {
            HMODULE m = LoadLibraryW(u"lxcpl.cpl");
            auto fn = m ? reinterpret_cast<int (*)(HWND)>(GetProcAddressW(m, u"Install")) : nullptr;
            DWORD r = fn ? DWORD(fn(nullptr)) : 99;
            if (m) FreeLibrary(m);
            return r;
        }));
    }
    // Deinstall and then FinalClean in one process, as the setup hook calls them.
    void CallRemoval(const char16_t* finalDir) {
        // The module stays loaded between the two calls, so anything Deinstall keeps in memory is
        // still there for FinalClean. The ASSERT macros return from the lambda only, which
        // therefore has to be void, and the test itself goes on after a failure.
        OnDeviceVoid([&] {
            HMODULE m = LoadLibraryW(u"lxcpl.cpl");
            ASSERT_TRUE(m);
            auto deinstall = reinterpret_cast<int (*)(DWORD_PTR)>(GetProcAddressW(m, u"Deinstall"));
            auto clean = reinterpret_cast<int (*)(const WCHAR*)>(GetProcAddressW(m, u"FinalClean"));
            ASSERT_TRUE(deinstall && clean);
            EXPECT_EQ(deinstall(0), 1);
            EXPECT_EQ(clean(finalDir), 1);
            FreeLibrary(m);
        });
    }
    void PutInit(const std::u16string& text, const std::u16string& name = u"init\\init.txt") {
        PutFile(kDir + u"\\" + name, Utf16Bytes(text));
    }
    // With this value set, Install returns 0 without asking about the restart. A test that queues
    // no answer sets it before calling Install, as nobody would be there to close the question.
    void NoRestart() { SetDword(HKEY_CURRENT_USER, kOptions, u"NoRestart", 1); }
};

// ---- paths ----

TEST(InstallPathsTest, NormalisesAndConfinesPaths) {
    // Normalising turns slashes into backslashes, drops doubled and trailing ones and resolves "."
    // and "..", but keeps the letter case. Relative paths, wildcards, colons and a ".." above the
    // root are refused. The product test then compares whole components without regard to case,
    // which is why LexoraOld and XTalvero do not count, and neither does a path that climbs out
    // through "..".
    struct Case {
        const char16_t* path;
        const char16_t* normal;  // null: refused
        bool product;
    } cases[] = {
        {u"\\Program Files\\Talvero\\Lexora", u"\\Program Files\\Talvero\\Lexora", true},
        {u"/program files//talvero/LEXORA/mui.x/", u"\\program files\\talvero\\LEXORA\\mui.x", true},
        {u"\\Program Files\\Talvero\\.\\Lexora\\a\\..", u"\\Program Files\\Talvero\\Lexora", true},
        {u"\\Program Files\\Talvero\\Lexora\\..\\..\\Windows", u"\\Program Files\\Windows", false},
        {u"\\Program Files\\Talvero\\LexoraOld", u"\\Program Files\\Talvero\\LexoraOld", false},
        {u"\\Program Files\\XTalvero\\Lexora", u"\\Program Files\\XTalvero\\Lexora", false},
        {u"\\Talvero\\Lexora", u"\\Talvero\\Lexora", true},
        {u"\\..\\Talvero\\Lexora", nullptr, false},
        {u"Talvero\\Lexora", nullptr, false},
        {u"\\Talvero\\Lexora\\*", nullptr, false},
        {u"\\Talvero\\Lexora:x", nullptr, false},
        {u"\\", u"\\", false},
        {u"", nullptr, false},
    };
    for (const Case& c : cases) {
        auto n = NormalisePath(c.path);
        std::string label = lx::ToUtf8(c.path);
        EXPECT_EQ(n.has_value(), c.normal != nullptr) << label;
        // Both sides must exist before they are compared: a refused path has no value to
        // dereference, and a refused row holds a null pointer that must not reach the string
        // comparison.
        if (n && c.normal) {
            EXPECT_EQ(*n, c.normal) << label;
        }
        EXPECT_EQ(InProductFolder(c.path), c.product) << label;
    }
    // Containment ignores case, compares whole components and looks at the resolved path:
    // "\A\init\..\x.txt" is really "\A\x.txt" and so lies outside.
    EXPECT_TRUE(PathWithin(u"\\A\\init\\x.txt", u"\\a\\INIT"));
    EXPECT_FALSE(PathWithin(u"\\A\\initx\\x.txt", u"\\a\\init"));
    EXPECT_FALSE(PathWithin(u"\\A\\init\\..\\x.txt", u"\\a\\init"));
}

// The folder and the sub path are judged together after resolving. In the first row three ".."
// lead from Lexora to the root and on to \Windows; in the third an allowed folder is left again by
// the sub path "..", which ends at Talvero. Only the last row may delete, and it takes just the
// sub folder, not the install folder around it.
TEST_F(InstallCodeTest, GuardedRemovalDeletesOnlyInsideTheProductsFolders) {
    PutFile(kDir + u"\\sub\\deep\\a.txt", "a");
    PutFile(u"\\Program Files\\Talvero\\LexoraOld\\keep.txt", "k");
    PutFile(u"\\Windows\\keep.txt", "k");
    // Windows refuses to delete a read-only file, so this one shows that the removal clears the
    // attribute first.
    OnDeviceVoid([] { SetFileAttributesW((kDir + u"\\sub\\deep\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY); });
    struct Case {
        const char16_t* folder;
        const char16_t* sub;
        bool removes;
    } cases[] = {
        {u"\\Program Files\\Talvero\\Lexora\\..\\..\\..\\Windows", u"", false},
        {u"\\Program Files\\Talvero\\LexoraOld", u"", false},
        {u"\\Program Files\\Talvero\\Lexora", u"..", false},
        {u"\\Program Files\\talvero\\lexora", u"sub", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnDevice([&]() -> DWORD { return RemoveProductFolder(c.folder, c.sub); }), DWORD(c.removes))
            << lx::ToUtf8(c.folder);
    EXPECT_FALSE(FileExists(kDir + u"\\sub"));
    EXPECT_TRUE(FileExists(kDir));
    EXPECT_TRUE(FileExists(u"\\Program Files\\Talvero\\LexoraOld\\keep.txt"));
    EXPECT_TRUE(FileExists(u"\\Windows\\keep.txt"));
}

// ---- Install ----

struct ModeCase {
    // A mode without a value leaves the registry value unwritten, which is a different case from a
    // stored number. The flag says whether Install should read the init file and schedule the
    // localization in that mode.
    const char* what;
    std::optional<DWORD> mode;
    bool localizes;
};

class InstallModeTest : public InstallCodeTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(InstallModeTest, OnlyTheLocalizingModeReadsTheInitFileCopiesLanguageFilesAndSchedules) {
    const ModeCase& c = GetParam();
    if (c.mode) SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode", *c.mode);
    NoRestart();
    // Starts from English, so that a change to 0x405 can only come from the @mui section.
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x409);
    PutInit(u"@mui;\r\n0405;\r\n@pie;\r\n1250;\r\n");
    PutFile(kDir + u"\\mui\\shell.0405.mui", "all devices");
    std::u16string device;
    // The folder with a model's own files is called "mui." plus the device's OEM string without
    // its spaces. The name is built here from the running device, so the test does not depend on
    // which model the profile describes.
    OnDeviceVoid([&] {
        WCHAR oem[16] = {};
        SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0);
        for (const WCHAR* p = oem; *p; ++p)
            if (*p != u' ') device += *p;
    });
    ASSERT_FALSE(device.empty());
    PutFile(kDir + u"\\mui." + device + u"\\model.0405.mui", "this model");
    PutFile(kDir + u"\\mui.Other\\other.0405.mui", "another model");

    // The result is 0 because NoRestart is set, whichever mode is tested.
    EXPECT_EQ(CallInstall(), 0);
    EXPECT_EQ(FileExists(u"\\Windows\\shell.0405.mui"), c.localizes);
    EXPECT_EQ(FileExists(u"\\Windows\\model.0405.mui"), c.localizes);
    EXPECT_FALSE(FileExists(u"\\Windows\\other.0405.mui"));
    // The language folders are cleared away in both modes, including those for other models, so
    // the sources are gone even when nothing was copied from them.
    EXPECT_FALSE(FileExists(kDir + u"\\mui\\shell.0405.mui"));
    EXPECT_FALSE(FileExists(kDir + u"\\mui." + device));
    EXPECT_FALSE(FileExists(kDir + u"\\mui.Other"));
    // Where nothing was localized the start value must still be there, and the values below must
    // not exist at all; an empty optional stands for a missing value, not for zero.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), c.localizes ? 0x405u : 0x409u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Internet Explorer\\International",
                       u"Default_CodePage"),
              c.localizes ? std::optional<DWORD>(1250) : std::nullopt);
    // The scheduled language, the one the General page shows and the one the removal reverts.
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, kLocKey, u"Extension"),
              c.localizes ? std::optional<std::u16string>(u"0405") : std::nullopt);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, kOptions, u"Locale"),
              c.localizes ? std::optional<std::u16string>(u"0405") : std::nullopt);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kProduct, u"Enable"), c.localizes ? std::optional<DWORD>(1) : std::nullopt);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kOptions, u"TalveroTurnOn"),
              c.localizes ? std::optional<DWORD>(1) : std::nullopt);
}

// A missing mode behaves like 3, so a device without the value still gets localized.
INSTANTIATE_TEST_SUITE_P(Modes, InstallModeTest,
                         ::testing::Values(ModeCase{"missing", std::nullopt, true}, ModeCase{"three", 3, true},
                                           ModeCase{"two", 2, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// Value "1" fills the slot ending in 0, "2" the one ending in 1, and so on up to the first missing
// number. With 1 to 4 and 6 stored, the slots 0 to 3 are made and the count stops at 5, so "6" is
// never reached. DeafultSIP lies in the same key but is no number.
TEST_F(InstallCodeTest, SlotsAreTheConsecutiveNumberedValuesOfActive) {
    NoRestart();
    const char16_t* layouts[] = {u"cz", u"de", u"en", u"fr"};
    for (int i = 0; i < 4; ++i) {
        SetString(HKEY_CURRENT_USER, kActive, std::u16string(1, char16_t(u'1' + i)), layouts[i]);
        SetString(HKEY_CURRENT_USER, std::u16string(kProduct) + u"\\Layouts\\" + layouts[i], u"Text",
                  std::u16string(u"Layout ") + layouts[i]);
    }
    SetString(HKEY_CURRENT_USER, kActive, u"DeafultSIP", u"Lexora");
    SetString(HKEY_CURRENT_USER, kActive, u"6", u"gap");  // after a missing 5: not a slot
    // A class left from an earlier installation, in a slot that this one does not fill, to show
    // that old slots are cleared and not just overwritten.
    SetString(HKEY_CLASSES_ROOT, SlotKey(9) + u"\\InprocServer32", u"", u"old");
    CallInstall();
    for (int i = 0; i < 4; ++i) {
        // The displayed name is the layout's Text value with one space in front, not the short
        // layout name stored in the Active key.
        EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, SlotKey(i), u""), std::u16string(u" Layout ") + layouts[i]);
        EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, SlotKey(i) + u"\\InprocServer32", u""), u"lxkbd.dll");
        EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, SlotKey(i) + u"\\IsSIPInputMethod", u""), u"1");
    }
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, SlotKey(4)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, SlotKey(9))) << "old slot classes are deleted";
}

// A null answer means that none is queued, as in the row where no question may appear.
struct RestartCase {
    const char* what;
    bool noRestart;
    const char16_t* answer;
    int result;
};

class InstallRestartTest : public InstallCodeTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(InstallRestartTest, TheResultIsTheUsersAnswer) {
    const RestartCase& c = GetParam();
    // Mode 2 leaves the init file out, so the result depends on the restart question alone.
    SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode", 2);
    if (c.noRestart) NoRestart();
    if (c.answer) Answer(c.answer);
    EXPECT_EQ(CallInstall(), c.result);
    // A queued answer that no box takes stays pending, so zero shows that the "Yes" or "No" was
    // really used.
    EXPECT_EQ(lx::shell::PendingMessageBoxAnswers(Dev()), 0u) << "the question was asked";
}

INSTANTIATE_TEST_SUITE_P(Answers, InstallRestartTest,
                         ::testing::Values(RestartCase{"yes", false, u"Yes", 1}, RestartCase{"no", false, u"No", 0},
                                           RestartCase{"noRestart", true, nullptr, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

// Goes through Install three times and then the removal: without a theme file nothing changes,
// with one the user's values are saved and replaced, and a repeated Install must leave that saving
// alone. The removal then puts the user's values back.
TEST_F(InstallCodeTest, TheTodayThemeIsAppliedAndGivenBackAtRemoval) {
    NoRestart();
    const std::u16string today = u"Software\\Microsoft\\Today";
    const std::u16string color = u"Software\\Microsoft\\Color";
    SetString(HKEY_CURRENT_USER, today, u"Skin", u"\\Windows\\mine.tsk");
    SetString(HKEY_CURRENT_USER, today, u"WallFile", u"\\My Documents\\wall.jpg");
    SetDword(HKEY_CURRENT_USER, today, u"UseStartImage", 1);
    SetDword(HKEY_LOCAL_MACHINE, color, u"27", 0x123456);

    CallInstall();
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, today, u"Skin"), u"\\Windows\\mine.tsk") << "no theme file: untouched";
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, color, u"27"), 0x123456u);

    // The content is no real theme, yet the registry values are still switched, so for them it is
    // enough that the file exists.
    PutFile(kProviderTheme, "not a cabinet");
    CallInstall();
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, today, u"Skin"), kProviderTheme);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, today, u"WallFile"), u"");
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, today, u"UseStartImage"));
    EXPECT_FALSE(GetDword(HKEY_LOCAL_MACHINE, color, u"27"));
    // By now Skin already names the provider's theme. Saving it again would overwrite the user's
    // own values, and the removal below would bring back the provider's theme instead of mine.tsk.
    CallInstall();  // a reinstall keeps the first saving

    CallRemoval(nullptr);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, today, u"Skin"), u"\\Windows\\mine.tsk");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, today, u"WallFile"), u"\\My Documents\\wall.jpg");
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, today, u"UseStartImage"), 1u);
    EXPECT_FALSE(GetString(HKEY_CURRENT_USER, today, u"Wall")) << "a value the device lacked is removed again";
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, color, u"27"), 0x123456u);
}

// Nothing was saved here, so there is no older skin to restore. The value is deleted rather than
// left pointing to the provider's theme.
TEST_F(InstallCodeTest, WithoutASavedThemeRemovalLeavesTheDefaultTheme) {
    SetString(HKEY_CURRENT_USER, u"Software\\Microsoft\\Today", u"Skin", kProviderTheme);
    CallRemoval(nullptr);
    EXPECT_FALSE(GetString(HKEY_CURRENT_USER, u"Software\\Microsoft\\Today", u"Skin"));
}

// ---- init file ----

TEST_F(InstallCodeTest, TheInitFilesInstallSectionsSetTheDevice) {
    NoRestart();
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x409);
    // TIME_ZONE_INFORMATION holds 32 characters for a name including its zero, so only 31 of these
    // 40 may arrive.
    std::u16string longName(40, u'Z');
    std::u16string clock;
    // Builds three lines of twelve fields; only each twelfth field ends its line. Most values are
    // "A" and a digit, the twelfth has a 0x prefix to show that both spellings are read. Index 0
    // gives A0, index 11 gives 0x11 and index 35 gives 0x15, the bytes checked below.
    for (int i = 0; i < 36; ++i) clock += (i % 12 == 11) ? u"0x1" + std::u16string(1, char16_t(u'0' + i % 10)) + u";\r\n"
                                                         : u"A" + std::u16string(1, char16_t(u'0' + i % 10)) + u";";
    // The @tzone lines depend on their order: bias, standard name and date, then daylight name and
    // date. In a date the second field is the month and the last the hour, so "0;10;0;5;3;" is
    // month 10 and "0;3;0;5;2;" is hour 2. Codes such as 0405 are read as hexadecimal, but the
    // country 420 as decimal.
    PutInit(u"@lcid;\r\n0405;\r\n@mui;\r\n0405;\r\n@abook;\r\n420;2;\r\n@tzone;\r\n-60;\r\n" + longName +
            u";\r\n0;10;0;5;3;\r\nSummer;\r\n0;3;0;5;2;\r\n-60;\r\n@clock;\r\n" + clock +
            u"@dialing;\r\nWork;G;9,G;\r\n;skipped;\r\nLong;" + std::u16string(300, u'x') + u";\r\n");
    // A second init file with a section of its own: if it were read as well, the code page checked
    // below would appear.
    PutFile(kDir + u"\\init.txt", Utf16Bytes(u"@pie;\r\n852;\r\n"));
    CallInstall();
    EXPECT_EQ(OnDevice([] { return DWORD(GetSystemDefaultLCID()); }), 0x405u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 0x405u);
    // Install keeps the previous language in CurLangOld, the value from which Deinstall later
    // restores CurLang.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLangOld"), 0x409u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"Enable"), 1u);
    EXPECT_FALSE(GetDword(HKEY_LOCAL_MACHINE, u"MUI", u"SysLangOld")) << "without UseSysLang";
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook", u"Default_Area"), u"2");
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook", u"IDefault_Country"), 420u);
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Internet Explorer\\International",
                          u"Default_CodePage"))
        << "init.txt is not read next to init\\init.txt";
    TIME_ZONE_INFORMATION tz{};
    OnDeviceVoid([&] { GetTimeZoneInformation(&tz); });
    EXPECT_EQ(tz.Bias, -60);
    EXPECT_EQ(std::u16string(tz.StandardName), std::u16string(31, u'Z'));
    EXPECT_EQ(std::u16string(tz.DaylightName), u"Summer");
    EXPECT_EQ(tz.StandardDate.wMonth, 10);
    EXPECT_EQ(tz.DaylightDate.wHour, 2);
    std::vector<BYTE> record;
    OnDeviceVoid([&] { record = lx::RegReadBinary(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock", u"AppInfo").value_or(std::vector<BYTE>{}); });
    ASSERT_EQ(record.size(), 36u);
    EXPECT_EQ(record[0], 0xA0);
    EXPECT_EQ(record[11], 0x11);
    EXPECT_EQ(record[35], 0x15);
    const std::u16string dial = u"ControlPanel\\Dial\\Locations";
    std::vector<BYTE> work;
    OnDeviceVoid([&] { work = lx::RegReadBinary(HKEY_CURRENT_USER, dial, u"Work").value_or(std::vector<BYTE>{}); });
    // "G" and "9,G" with their zeros and the final one are 7 characters, that is 14 bytes.
    EXPECT_EQ(work.size(), 14u);
    EXPECT_FALSE(GetString(HKEY_CURRENT_USER, dial, u"Long")) << "a list over 260 characters is refused";
}

TEST_F(InstallCodeTest, CopyAndRegistryLinesStayInsideTheInitFolder) {
    NoRestart();
    PutFile(kDir + u"\\init\\keep.txt", "keep");
    PutFile(kDir + u"\\init\\drop.txt", "drop");
    PutFile(kDir + u"\\init\\lower.txt", "lower");
    PutFile(kDir + u"\\secret.txt", "outside the init folder");
    PutFile(u"\\Windows\\victim.txt", "victim");
    // A name that fills the platform's path exactly: a longer one must not be cut down to it.
    const std::u16string fill(259 - (kDir + u"\\init\\").size(), u'f');
    PutFile(kDir + u"\\init\\" + fill, "fill");
    // Real dumps of a key with one value, made on the device, so that the @registry lines below
    // have something valid to load.
    OnDeviceVoid([] {
        lx::RegWriteString(HKEY_CURRENT_USER, u"Software\\Dumped", u"Name", u"value");
        ASSERT_EQ(CplWriteKey(HKEY_CURRENT_USER, u"Software\\Dumped", (kDir + u"\\init\\keys.dmp").c_str()), 1);
        ASSERT_EQ(CplWriteKey(HKEY_CURRENT_USER, u"Software\\Dumped", (kDir + u"\\init\\keys2.dmp").c_str()), 1);
    });
    // The relative names start in the init folder. One ".." reaches the install folder, and four
    // pass init, Lexora, Talvero and Program Files to the root, so victim.txt would be found if
    // the path were not refused. A refused line must neither copy nor delete, and the lines after
    // it must still run.
    PutInit(u"@copy;\r\nkeep.txt;\\Windows\\keep.txt;\r\ndrop.txt;\\Windows\\drop.txt;D;\r\nlower.txt;;d;\r\n"
            u"..\\secret.txt;\\Windows\\secret.txt;D;\r\n..\\..\\..\\..\\Windows\\victim.txt;;D;\r\n" +
            fill + u"x;;D;\r\n"
            u"@registry;\r\nHKLM;Software\\FromDump;keys.dmp;D;\r\nhklm;Software\\Lower;keys2.dmp;\r\n"
            u"HKLM;Software\\Out;..\\..\\..\\..\\Windows\\victim.txt;D;\r\n");
    CallInstall();
    EXPECT_EQ(GetFile(u"\\Windows\\keep.txt"), "keep");
    EXPECT_TRUE(FileExists(kDir + u"\\init\\keep.txt"));
    EXPECT_EQ(GetFile(u"\\Windows\\drop.txt"), "drop");
    EXPECT_FALSE(FileExists(kDir + u"\\init\\drop.txt")) << "upper-case D deletes the source";
    EXPECT_TRUE(FileExists(kDir + u"\\init\\lower.txt")) << "lower-case d does not";
    EXPECT_FALSE(FileExists(u"\\Windows\\secret.txt"));
    EXPECT_TRUE(FileExists(kDir + u"\\secret.txt"));
    EXPECT_TRUE(FileExists(u"\\Windows\\victim.txt"));
    EXPECT_TRUE(FileExists(kDir + u"\\init\\" + fill)) << "a path over 259 characters is skipped, not cut";
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"Software\\FromDump", u"Name"), u"value");
    // The D deletes a dump after it was loaded, just as it does with a copied file.
    EXPECT_FALSE(FileExists(kDir + u"\\init\\keys.dmp"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Lower")) << "a lower-case root is skipped";
    EXPECT_TRUE(FileExists(kDir + u"\\init\\keys2.dmp"));
}

// Removal reads other sections than Install does: @lcid_def instead of @lcid, and @delete. A file
// that cannot be deleted because it is in use is renamed with an added ending, so that its old
// name is free.
TEST_F(InstallCodeTest, RemovalLinesSetTheLocaleBackAndDeleteOrRenameFiles) {
    PutFile(u"\\Windows\\gone.dll", "g");
    PutFile(u"\\Windows\\busy.dll", "b");
    PutFile(u"\\Windows\\keep.dll", "k");
    PutInit(u"@lcid_def;\r\n0409;\r\n@delete;\r\n\\Windows\\gone.dll;\r\n\\Windows\\busy.dll;\r\n"
            u"\\Windows\\..\\Windows\\keep.dll;\r\nrelative.dll;\r\n");
    OnDeviceVoid([] {
        SetSystemDefaultLCID(0x405);
        // A file held open without sharing stands for a module in use.
        HANDLE busy = CreateFileW(u"\\Windows\\busy.dll", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(busy, INVALID_HANDLE_VALUE);
        // Must run while the handle is open; once it is closed, busy.dll could simply be deleted
        // and the renaming would not be tested.
        EXPECT_TRUE(ApplyRemovalSections(kDir));
        CloseHandle(busy);
    });
    EXPECT_EQ(OnDevice([] { return DWORD(GetSystemDefaultLCID()); }), 0x409u);
    EXPECT_FALSE(FileExists(u"\\Windows\\gone.dll"));
    EXPECT_FALSE(FileExists(u"\\Windows\\busy.dll"));
    EXPECT_TRUE(FileExists(u"\\Windows\\busy.dll.Lexora_delete.exe"));
    // The refused path would resolve to an existing file in \Windows, so it is the ".." itself
    // that rules the line out.
    EXPECT_TRUE(FileExists(u"\\Windows\\keep.dll")) << "a path with .. is refused";
}

// ---- Deinstall and FinalClean ----

TEST_F(InstallCodeTest, DeinstallGivesTheDeviceBackAndFinalCleanUsesTheGivenFolder) {
    // Enable is what makes Deinstall revert the localization, and CurLangOld supplies the language
    // that it restores.
    SetDword(HKEY_CURRENT_USER, kProduct, u"Enable", 1);
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode", 3);
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x405);
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLangOld", 0x409);
    PutFile(u"\\Windows\\shellres.dll", "s");
    SetString(HKEY_CLASSES_ROOT, SlotKey(3) + u"\\InprocServer32", u"", u"lxkbd.dll");
    SetString(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxloc", u"Dll", u"lxloc.dll");
    // Key 40C1 carries a saved command and flags under LX names, which the removal moves back to
    // ResetCmd, Flags and the default value. Key 40C2 has no LXResetCmd and must stay as it is.
    const std::u16string keys = u"SOFTWARE\\Microsoft\\Shell\\Keys\\";
    SetString(HKEY_LOCAL_MACHINE, keys + u"40C1", u"LXResetCmd", u"\\Windows\\calendar.exe");
    SetDword(HKEY_LOCAL_MACHINE, keys + u"40C1", u"LXFlags", 2);
    SetString(HKEY_LOCAL_MACHINE, keys + u"40C2", u"ResetCmd", u"mine.exe");
    // Read before the removal and compared afterwards, because the device may or may not bring a
    // Flags value of its own.
    const std::optional<DWORD> flags = GetDword(HKEY_LOCAL_MACHINE, keys + u"40C2", u"Flags");
    PutFile(u"\\Windows\\StartUp\\lxintl.lnk", "#lxintl.exe");
    PutFile(kDir + u"\\Loc\\a.0405", "");
    PutFile(kDir + u"\\thing.txt", "t");
    SetString(HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell\\TaskSwitch", u"3", u"\\Windows\\notes.exe");

    // The installer's folder for the hooks, written another way than the product key does.
    CallRemoval(u"\\program files\\talvero\\lexora\\");
    // The removal has several steps after the key is deleted, and one that wrote a setting late
    // would bring the key back. The parent SOFTWARE\Talvero has to go too, so it must be left
    // empty.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProduct)) << "nothing created again";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProduct)) << "Mode was its only value";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxloc"));
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 0x409u);
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLangOld"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, SlotKey(3)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell\\TaskSwitch"))
        << "the revert deleted the task-switch entries and the removal made no empty ones";
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, keys + u"40C1", u""), u"\\Windows\\calendar.exe");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, keys + u"40C1", u"ResetCmd"), u"\\Windows\\calendar.exe");
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, keys + u"40C1", u"Flags"), 2u);
    EXPECT_FALSE(GetString(HKEY_LOCAL_MACHINE, keys + u"40C1", u"LXResetCmd"));
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, keys + u"40C2", u"ResetCmd"), u"mine.exe");
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, keys + u"40C2", u"Flags"), flags) << "a key without LXResetCmd stays";
    EXPECT_FALSE(FileExists(u"\\Windows\\StartUp\\lxintl.lnk"));
    EXPECT_FALSE(FileExists(kDir));
    // Only the product's own folder is deleted; the parent folder stays, even though its registry
    // counterpart goes.
    EXPECT_TRUE(FileExists(u"\\Program Files\\Talvero"));
}

struct RevertCase {
    const char* what;
    std::optional<DWORD> enable;
    bool reverted;
};

class DeinstallRevertTest : public InstallCodeTest, public ::testing::WithParamInterface<RevertCase> {};

// The log file is the sign that the revert ran the script, so its existence tells the cases apart.
// A missing Enable counts as zero.
TEST_P(DeinstallRevertTest, TheLocalizationIsRevertedOnlyWhenEnabled) {
    const RevertCase& c = GetParam();
    if (c.enable) SetDword(HKEY_CURRENT_USER, kProduct, u"Enable", *c.enable);
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    PutFile(kDir + u"\\Loc\\a.0405", Utf16Bytes(u"@pie;\r\n1250;\r\n"));
    // Calls Deinstall alone, since FinalClean would delete the install folder and the log in it.
    OnDeviceVoid([] {
        HMODULE m = LoadLibraryW(u"lxcpl.cpl");
        auto deinstall = reinterpret_cast<int (*)(DWORD_PTR)>(GetProcAddressW(m, u"Deinstall"));
        EXPECT_EQ(deinstall(0), 1);
        FreeLibrary(m);
    });
    EXPECT_EQ(FileExists(kDir + u"\\deinst.log"), c.reverted);
}

INSTANTIATE_TEST_SUITE_P(Enable, DeinstallRevertTest,
                         ::testing::Values(RevertCase{"missing", std::nullopt, false}, RevertCase{"zero", 0, false},
                                           RevertCase{"one", 1, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// No folder is passed, so the only one named is the default value of the product key, and that
// lies outside the product's folders. The files there stay, but the registry is still cleaned up.
TEST_F(InstallCodeTest, FinalCleanOutsideTheProductsFoldersDeletesNothing) {
    const std::u16string elsewhere = u"\\Storage\\Apps";
    PutFile(elsewhere + u"\\file.txt", "x");
    SetString(HKEY_CURRENT_USER, kProduct, u"", elsewhere);
    CallRemoval(nullptr);
    EXPECT_TRUE(FileExists(elsewhere + u"\\file.txt"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProduct));
}

}  // namespace
}  // namespace lxcpl::test

namespace lxcpl::test {
namespace {

// The restart question on the screen, asked by a program that calls Install as the setup hook does, in the
// localization's language.
class InstallQuestionTest : public InstallCodeTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // Each parameter is a screen profile, so the question is shown and captured once per screen
    // size.
    std::string Profile() const override { return GetParam(); }
};

TEST_P(InstallQuestionTest, TheQuestionIsInTheLocalizationsLanguage) {
    struct Case {
        const char16_t* locale;
        const char16_t* caption;
        const char* shot;
    } cases[] = {{u"0405", u"Talvero - aktivace", "install-question-cs"},
                 {u"", u"Talvero - activation", "install-question-en"}};
    Install("lxintl.exe", u"\\Windows\\runner.exe");  // its command runner calls the export named
    SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode", 2);
    // The order matters: the program is started without waiting because the question blocks it,
    // Idle lets the box appear, and only after the check and the screenshot is it answered.
    // Waiting before the answer would never return. The second round needs the first program ended
    // and its box gone.
    for (const Case& c : cases) {
        SetString(HKEY_CURRENT_USER, kOptions, u"Locale", c.locale);
        auto runner = Dev().Start(u"\\Windows\\runner.exe", u"Install");
        ASSERT_TRUE(runner);
        Idle();
        EXPECT_TRUE(Find(nullptr, c.caption)) << lx::ToUtf8(c.caption);
        Screenshot(c.shot);
        Answer(u"No");
        Dev().Wait(runner);
        Idle();
        EXPECT_FALSE(Find(nullptr, c.caption));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, InstallQuestionTest, ::testing::Values("qvga", "vga"));

}  // namespace
}  // namespace lxcpl::test
