// lxloc.dll's exports as its callers use them: loaded by name into the device, looked up by name.
#include <string>
#include <vector>

#include "loc_fixture.h"
#include "lx/modules.h"

namespace lxloc::test {
namespace {

using LocalizeFn = HRESULT (*)(int, const WCHAR*);
using LocalizeExFn = HRESULT (*)(int, const WCHAR*, const WCHAR*);
using LocalizePathFn = HRESULT (*)(int, const WCHAR*, const WCHAR*, const WCHAR*);
using SwitchFn = HRESULT (*)(LCID);
using VoidFn = void (*)();

// Scheduled requests are read back from this key under HKCU, and the tests of immediate runs
// expect it to hold no values afterwards.
constexpr const char16_t* kLocKey = u"SOFTWARE\\Talvero\\Lexora\\LxLoc";
constexpr const char16_t* kProductKey = u"SOFTWARE\\Talvero\\Lexora";
constexpr const char16_t* kLocDir = u"\\Program Files\\Talvero\\Lexora\\Loc";

// A script whose one registry line records that it ran when on: HKCU\Ran[<name>] := "on".
std::u16string MarkerScript(std::u16string_view name) {
    // The last two fields are the off and on data, so the direction of a run picks what is
    // written. With the name "one" the line is "HKCU;Ran;one;off;on": direction 1 leaves Ran[one]
    // as "on", direction 0 leaves "off", and a value still absent shows that the script never ran.
    return Script({u"@registry", u"HKCU;Ran;" + std::u16string(name) + u";off;on"});
}

class ApiTest : public LocTest {
protected:
    void SetUp() override {
        LocTest::SetUp();
        // Has to come before any test body, since each of them loads the library by name on the
        // device.
        Install("lxloc.dll", u"\\Windows\\lxloc.dll");
        // Test scripts and logs go into this folder. The result is ignored, so a folder that
        // already exists does no harm.
        Device([] { CreateDirectoryW(u"\\Temp", nullptr); });
    }
    // Looks an export of the engine up; the library stays loaded for the device process.
    template <class Fn>
    static Fn Export(const char* name) {
        // Each call takes another reference that is never released, which keeps the returned
        // pointer valid after this function ends.
        HMODULE lib = LoadLibraryW(u"lxloc");
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns a value.
        EXPECT_NE(lib, nullptr);
        auto fn = reinterpret_cast<Fn>(GetProcAddress(lib, name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    // Returns the whole file as bytes. The placeholder keeps a missing log distinct from an empty
    // one and makes it readable in a failed comparison.
    static std::string Log(const std::u16string& path) { return GetBytes(path).value_or("<no log>"); }
};

TEST_F(ApiTest, LoadsUnderEveryNameItsCallersUse) {
    Device([] {
        // A bare name, a name with extension and a full path. The path is in lower case although
        // the file was installed under \Windows, so the lookup must ignore case.
        for (const char16_t* name : {u"lxloc", u"lxloc.dll", u"\\windows\\lxloc.dll"}) {
            HMODULE lib = LoadLibraryW(name);
            ASSERT_NE(lib, nullptr) << Utf8(name);
            for (const char* fn : {"Localize", "LocalizeEx", "LocalizePath", "ScheduleLocalize",
                                   "ScheduleLocalize2", "SwitchToLanguage", "SwitchToLanguageImmediate",
                                   "RegisterAsDriver", "LXL_Init", "LXL_Deinit", "LXL_Open", "LXL_Close",
                                   "LXL_Read", "LXL_Write", "LXL_Seek", "LXL_PowerUp", "LXL_PowerDown",
                                   "LXL_IOControl"})
                EXPECT_NE(GetProcAddress(lib, fn), nullptr) << fn;
            // Balances the load of this pass, so no reference taken under one name carries over to
            // the next.
            FreeLibrary(lib);
        }
    });
}

TEST_F(ApiTest, DriverEntryPointsGiveTheirFixedResults) {
    Device([] {
        auto init = Export<DWORD_PTR (*)(DWORD_PTR, LPCVOID)>("LXL_Init");
        DWORD_PTR context = init(0, nullptr);
        // The device manager takes a zero context from an Init entry point as a failed load, so
        // the value must be nonzero even for null arguments.
        EXPECT_NE(context, 0u);
        // Open hands back the context it was given, so calls on the opened handle carry the value
        // from Init.
        EXPECT_EQ(Export<DWORD_PTR (*)(DWORD_PTR, DWORD, DWORD)>("LXL_Open")(context, 0, 0), context);
        EXPECT_EQ(Export<DWORD (*)(DWORD_PTR, LONG, DWORD)>("LXL_Seek")(context, 0, 0), 0xFFFFFFFFu);
        // Deinit runs before the calls below, which still pass the same context. Their results
        // must therefore not depend on it being live.
        EXPECT_EQ(Export<BOOL (*)(DWORD_PTR)>("LXL_Deinit")(context), TRUE);
        EXPECT_EQ(Export<BOOL (*)(DWORD_PTR)>("LXL_Close")(context), TRUE);
        EXPECT_EQ((Export<BOOL (*)(DWORD_PTR, DWORD, PBYTE, DWORD, PBYTE, DWORD, PDWORD)>("LXL_IOControl")(
                      context, 0, nullptr, 0, nullptr, 0, nullptr)),
                  TRUE);
        BYTE buffer[4];
        // Read and Write report 0 bytes moved although 4 are offered.
        EXPECT_EQ(Export<DWORD (*)(DWORD_PTR, LPVOID, DWORD)>("LXL_Read")(context, buffer, 4), 0u);
        EXPECT_EQ(Export<DWORD (*)(DWORD_PTR, LPCVOID, DWORD)>("LXL_Write")(context, buffer, 4), 0u);
        EXPECT_EQ(Export<DWORD (*)(DWORD_PTR)>("LXL_PowerUp")(context), 0u);
        EXPECT_EQ(Export<DWORD (*)(DWORD_PTR)>("LXL_PowerDown")(context), 0u);
    });
}

TEST_F(ApiTest, LocalizeRunsOneScriptWithoutALog) {
    Device([] {
        ASSERT_TRUE(PutScript(u"\\Temp\\one.scr", MarkerScript(u"one")));
        EXPECT_EQ(Export<LocalizeFn>("Localize")(1, u"\\Temp\\one.scr"), 0);
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Ran", u"one"), u"on");
        // 0x80070002 is Win32 error 2, file not found, wrapped as an HRESULT. The cast is needed
        // because HRESULT is signed and the literal is not.
        EXPECT_EQ(Export<LocalizeFn>("Localize")(1, u"\\Temp\\missing.scr"), HRESULT(0x80070002));
    });
}

TEST_F(ApiTest, LocalizeExLogsTheRunOrFailsBeforeIt) {
    Device([] {
        ASSERT_TRUE(PutScript(u"\\Temp\\one.scr", MarkerScript(u"one")));
        auto localizeEx = Export<LocalizeExFn>("LocalizeEx");
        EXPECT_EQ(localizeEx(0, u"\\Temp\\one.scr", u"\\Temp\\ex.log"), 0);
        // The whole file is compared, so any extra line fails the test. Direction 0 picks the
        // third field after the hive, hence "off" after the := sign.
        EXPECT_EQ(Log(u"\\Temp\\ex.log"),
                  "PROCESSING SECTION: registry\r\nfnProcessRegistry HKCU\\Ran[one] := off -> OK\r\n\r\n");
        // A log that cannot be created fails the call before the script runs.
        HRESULT rc = localizeEx(1, u"\\Temp\\one.scr", u"\\NoSuchFolder\\ex.log");
        // The mask drops the low 16 bits, so any Win32 error code passes: 0x80070003, for
        // instance, becomes 0x80070000.
        EXPECT_EQ(rc & 0xFFFF0000, HRESULT(0x80070000));
        // The first call left "off" here. Had the failing call run the script with direction 1,
        // the value would now be "on".
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Ran", u"one"), u"off");
    });
}

TEST_F(ApiTest, LocalizePathRunsTheSetAndReportsOnlyALogFailure) {
    Device([] {
        // The set is chosen by file extension: a.0405 in the folder matches the argument "0405".
        ASSERT_TRUE(PutScript(std::u16string(kLocDir) + u"\\a.0405", MarkerScript(u"a")));
        auto localizePath = Export<LocalizePathFn>("LocalizePath");
        EXPECT_EQ(localizePath(1, kLocDir, u"0405", nullptr), 0);
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Ran", u"a"), u"on");
        // A missing script folder still gives 0, and the log is still written.
        EXPECT_EQ(localizePath(1, u"\\NoSuchFolder", u"0405", u"\\Temp\\p.log"), 0);
        // The device has no TaskSwitch key: there is nothing to delete, which is no error.
        EXPECT_EQ(Log(u"\\Temp\\p.log"), "Deleted TaskSwitch entries -> OK\r\n");
        EXPECT_NE(localizePath(1, kLocDir, u"0405", u"\\NoSuchFolder\\p.log"), 0);
    });
}

// ---- scheduling ----

struct Request {
    // An empty optional means the registry value is absent, which must stay distinct from
    // direction 0, a valid off request.
    std::optional<DWORD> direction;
    std::optional<std::u16string> path, extension, log;
};

// Slot 2 uses the same value names with a "2" appended, such as Path2 and LxlocScheduled2. Any
// other number reads slot 1.
Request ReadSlot(int slot) {
    std::u16string n = slot == 2 ? u"2" : u"";
    return {RegDword(HKEY_CURRENT_USER, kLocKey, u"LxlocScheduled" + n),
            RegString(HKEY_CURRENT_USER, kLocKey, u"Path" + n),
            RegString(HKEY_CURRENT_USER, kLocKey, u"Extension" + n),
            RegString(HKEY_CURRENT_USER, kLocKey, u"Log" + n)};
}

// The device manager joins Prefix to the entry point names, so LXL leads it to LXL_Init and the
// other LXL_ exports. Drivers under this key are loaded at boot.
void ExpectDriverKey() {
    const std::u16string key = u"drivers\\BuiltIn\\lxloc";
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, u"Dll"), u"lxloc.dll");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, u"Prefix"), u"LXL");
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, key, u"Index"), 1u);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, key, u"Order"), 1u);
}

TEST_F(ApiTest, ScheduleWritesBothSlotsAndTheDriverKey) {
    Device([] {
        // The two requests differ in every field, so a value written to the wrong slot shows up
        // below.
        EXPECT_EQ(Export<LocalizePathFn>("ScheduleLocalize")(0, u"\\F1", u"0405", u"\\L1"), 0);
        EXPECT_EQ(Export<LocalizePathFn>("ScheduleLocalize2")(1, u"\\F2", u"0407", u"\\L2"), 0);
        Request one = ReadSlot(1), two = ReadSlot(2);
        EXPECT_EQ(one.direction, 0u);
        EXPECT_EQ(one.path, u"\\F1");
        EXPECT_EQ(one.extension, u"0405");
        EXPECT_EQ(one.log, u"\\L1");
        EXPECT_EQ(two.direction, 1u);
        EXPECT_EQ(two.path, u"\\F2");
        EXPECT_EQ(two.extension, u"0407");
        EXPECT_EQ(two.log, u"\\L2");
        ExpectDriverKey();
    });
}

TEST_F(ApiTest, ScheduleWithoutALogKeepsTheOlderOne) {
    Device([] {
        auto schedule = Export<LocalizePathFn>("ScheduleLocalize");
        schedule(1, u"\\F1", u"0405", u"\\Old.log");
        // The null extension and null log leave the stored values alone, while direction and path
        // are replaced. Slot 1 ends as 0, \F3, 0405, \Old.log.
        schedule(0, u"\\F3", nullptr, nullptr);
        Request one = ReadSlot(1);
        EXPECT_EQ(one.direction, 0u);
        EXPECT_EQ(one.path, u"\\F3");
        EXPECT_EQ(one.extension, u"0405");
        EXPECT_EQ(one.log, u"\\Old.log");
    });
}

TEST_F(ApiTest, ImmediateSwitchRunsTheRequestAtOnceForItsDirectionOnly) {
    Device([] {
        ASSERT_TRUE(PutScript(std::u16string(kLocDir) + u"\\a.0405", MarkerScript(u"a")));
        // Present with the value 0 still counts; the off switch does not concern on requests.
        ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, kProductKey, u"LxlocOnImmediate", 0));
        auto schedule = Export<LocalizePathFn>("ScheduleLocalize");
        EXPECT_EQ(schedule(1, kLocDir, u"0405", u"\\Temp\\now.log"), 0);
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Ran", u"a"), u"on");
        EXPECT_TRUE(RegValueNames(HKEY_CURRENT_USER, kLocKey).empty());
        EXPECT_NE(Log(u"\\Temp\\now.log").find("PROCESSED SCRIPT : "), std::string::npos);
        // The request has already been carried out, so nothing is registered for the next boot.
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, u"drivers\\BuiltIn\\lxloc"));

        // A direction 0 request is still stored in slot 1. Ran[a] staying "on" below shows that
        // the script was not run again with "off".
        EXPECT_EQ(schedule(0, kLocDir, u"0405", nullptr), 0);
        EXPECT_EQ(ReadSlot(1).direction, 0u);
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Ran", u"a"), u"on");
    });
}

// ---- language switch ----

struct SwitchCase {
    const char* name;
    // Empty means that CurLang is absent when the switch starts.
    std::optional<DWORD> curLang;
    LCID argument;
    // Empty means that no off request is expected, as when the old language is absent or 0x409.
    std::optional<Request> slot1;
    Request slot2;
    DWORD newLang;
};

// A string object rather than a pointer, so that file names can be joined to it with +. It is
// defined before the code that uses it, so it is constructed before later globals of this file.
const std::u16string kLoc = u"\\Program Files\\Talvero\\Lexora\\Loc";

const std::vector<SwitchCase>& SwitchCases() {
    // The extension is the language id as four hex digits. Going from 0x405 with argument 0
    // selects 0x409, with 0405 off in slot 1 and 0409 on in slot 2. Going from 0x409 to 0x407
    // fills slot 2 alone.
    static const std::vector<SwitchCase> cases = {
        {"from0405to0409",
         0x405,
         0,
         Request{0u, kLoc, u"0405", kLoc + u"\\LxLocOff.0405.txt"},
         {1u, kLoc, u"0409", kLoc + u"\\LxLocOn.0409.txt"},
         0x409},
        {"withoutCurLangTo0405", std::nullopt, 0x405, std::nullopt, {1u, kLoc, u"0405", kLoc + u"\\LxLocOn.0405.txt"}, 0x405},
        {"from0409to0407", 0x409, 0x407, std::nullopt, {1u, kLoc, u"0407", kLoc + u"\\LxLocOn.0407.txt"}, 0x407},
        {"from0407to0405",
         0x407,
         0x405,
         Request{0u, kLoc, u"0407", kLoc + u"\\LxLocOff.0407.txt"},
         {1u, kLoc, u"0405", kLoc + u"\\LxLocOn.0405.txt"},
         0x405},
    };
    return cases;
}

// ApiTest already brings in the test base class, so the parameter comes from WithParamInterface
// rather than TestWithParam.
class SwitchTest : public ApiTest, public ::testing::WithParamInterface<SwitchCase> {};

// Compares field by field so that a failure names the one that differs. Two absent values count as
// equal.
void ExpectRequest(const Request& got, const Request& want) {
    EXPECT_EQ(got.direction, want.direction);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.extension, want.extension);
    EXPECT_EQ(got.log, want.log);
}

TEST_P(SwitchTest, SchedulesTheOldOffAndTheNewOn) {
    const SwitchCase& c = GetParam();
    Device([&] {
        // The product key exists, so no bootstrap run happens.
        ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, kProductKey, u"", u"\\Program Files\\Talvero\\Lexora"));
        HKEY mui = nullptr;
        // Opens the key or creates it, then clears CurLang so that each case starts without one.
        // The delete may find nothing, so its result is not checked.
        RegCreateKeyExW(HKEY_CURRENT_USER, u"MUI", 0, nullptr, 0, 0, nullptr, &mui, nullptr);
        RegDeleteValueW(mui, u"CurLang");
        RegCloseKey(mui);
        if (c.curLang) {
            ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", *c.curLang));
        }

        EXPECT_EQ(Export<SwitchFn>("SwitchToLanguage")(c.argument), 0);
        if (c.slot1) {
            ExpectRequest(ReadSlot(1), *c.slot1);
        } else {
            EXPECT_FALSE(ReadSlot(1).direction.has_value());
        }
        ExpectRequest(ReadSlot(2), c.slot2);
        // CurLang changes during the call itself, while the scripts are still waiting in the
        // slots.
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), c.newLang);
        EXPECT_FALSE(RegDword(HKEY_LOCAL_MACHINE, u"MUI", u"SysLang").has_value());
        EXPECT_FALSE(Exists(kLoc + u"\\bstrap.txt"));
        ExpectDriverKey();
    });
}

// The suffix comes from the case name, which must be unique and made of letters, digits or
// underscores for the framework to accept it.
INSTANTIATE_TEST_SUITE_P(Api, SwitchTest, ::testing::ValuesIn(SwitchCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiTest, SwitchSetsSysLangOnlyWhenAskedTo) {
    Device([] {
        // Without this value the switch leaves SysLang unset, as the cases of SwitchTest check.
        ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Options", u"UseSysLang", 1));
        Export<SwitchFn>("SwitchToLanguage")(0x407);
        EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, u"MUI", u"SysLang"), 0x407u);
    });
}

TEST_F(ApiTest, FirstSwitchRunsTheBaseScriptsOnceAtOnce) {
    Device([] {
        ASSERT_TRUE(PutScript(kLoc + u"\\00_base.0409", MarkerScript(u"base")));
        // The missing product key is what triggers the base run. The script has extension 0409
        // although the switch goes to 0x405, so the base set does not follow the target language.
        RegDeleteKeyW(HKEY_CURRENT_USER, kProductKey);
        auto switchTo = Export<SwitchFn>("SwitchToLanguage");
        EXPECT_EQ(switchTo(0x405), 0);
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Ran", u"base"), u"on");
        // rfind with position 0 tests for a prefix, so the log must begin with this line.
        EXPECT_EQ(Log(kLoc + u"\\bstrap.txt").rfind("PROCESSING SCRIPT : " + Utf8(kLoc) + "\\00_base.0409\r\n", 0),
                  0u);
        // The run wrote the install directory, so the key exists from now on.
        EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, kProductKey));
        ExpectRequest(ReadSlot(2), {1u, kLoc, u"0405", kLoc + u"\\LxLocOn.0405.txt"});

        // With the old log gone, a second base run would show itself by creating the file again.
        ASSERT_TRUE(DeleteFileW((kLoc + u"\\bstrap.txt").c_str()));
        switchTo(0x407);
        EXPECT_FALSE(Exists(kLoc + u"\\bstrap.txt"));
    });
}

TEST_F(ApiTest, ImmediateLanguageSwitchRunsOffThenOnAtOnce) {
    Device([] {
        ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, kProductKey, u"", u"\\Program Files\\Talvero\\Lexora"));
        ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x405));
        ASSERT_TRUE(PutScript(kLoc + u"\\a.0405", MarkerScript(u"cz")));
        ASSERT_TRUE(PutScript(kLoc + u"\\a.0407", MarkerScript(u"de")));
        EXPECT_EQ(Export<SwitchFn>("SwitchToLanguageImmediate")(0x407), 0);
        // Ran[cz] did not exist before, so "off" proves that the old language's script really ran
        // with direction 0.
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Ran", u"cz"), u"off");
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Ran", u"de"), u"on");
        // Immediate runs log to LxLocImmOff and LxLocImmOn, names distinct from the LxLocOff and
        // LxLocOn used by scheduled ones.
        EXPECT_TRUE(Exists(kLoc + u"\\LxLocImmOff.0405.txt"));
        EXPECT_TRUE(Exists(kLoc + u"\\LxLocImmOn.0407.txt"));
        EXPECT_TRUE(RegValueNames(HKEY_CURRENT_USER, kLocKey).empty());
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 0x407u);
    });
}

}  // namespace
}  // namespace lxloc::test
