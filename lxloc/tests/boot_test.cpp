// The boot-time driver: the device manager loads lxloc.dll through the key RegisterAsDriver writes, LXL_Init
// starts the boot worker, and the worker carries out slot 1, then slot 2, removing each after its run.
#include <string>

#include "kernel/kernel.h"
#include "loc_fixture.h"
#include "lx/modules.h"

namespace lxloc::test {
namespace {

constexpr const char16_t* kLocKey = u"SOFTWARE\\Talvero\\Lexora\\LxLoc";
const std::u16string kLoc = u"\\Program Files\\Talvero\\Lexora\\Loc";

using SwitchFn = HRESULT (*)(LCID);
using ScheduleFn = HRESULT (*)(int, const WCHAR*, const WCHAR*, const WCHAR*);
using InitFn = DWORD_PTR (*)(DWORD_PTR, LPCVOID);

// A script that appends its tag to the data of HKCU\Boot[Order] when run in the given direction (the
// direction picks which field is the pattern), so the final text records the order the scripts ran in.
std::u16string OrderScript(std::u16string_view tag, bool on) {
    std::u16string appended = u"*" + std::u16string(tag);
    return Script({u"@registry_change_values;HKCU;Boot", on ? u"*;" + appended : appended + u";*"});
}

class BootTest : public LocTest {
protected:
    void SetUp() override {
        LocTest::SetUp();
        Install("lxloc.dll", u"\\Windows\\lxloc.dll");
        Dev().Boot();
    }
    template <class Fn>
    static Fn Export(const char* name) {
        HMODULE lib = LoadLibraryW(u"lxloc");
        EXPECT_NE(lib, nullptr);
        return reinterpret_cast<Fn>(GetProcAddress(lib, name));
    }
    static size_t ThreadCount() { return lx::CurrentProcess()->threads.size(); }
};

TEST_F(BootTest, InitWithNothingScheduledStartsNoThread) {
    Device([] {
        auto init = Export<InitFn>("LXL_Init");
        size_t before = ThreadCount();
        EXPECT_NE(init(0, nullptr), 0u);
        EXPECT_EQ(ThreadCount(), before);

        Export<ScheduleFn>("ScheduleLocalize2")(1, u"\\Nowhere", u"0405", nullptr);
        EXPECT_NE(init(0, nullptr), 0u);
        EXPECT_EQ(ThreadCount(), before + 1);
    });
}

TEST_F(BootTest, SoftResetRevertsTheOldLanguageThenAppliesTheNewOne) {
    Device([] {
        ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora", u"",
                                 u"\\Program Files\\Talvero\\Lexora"));
        ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x405));
        ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"Boot", u"Order", u"|"));
        // Off runs in descending name order, on in ascending order: expected "|B5A5A7B7".
        ASSERT_TRUE(PutScript(kLoc + u"\\a.0405", OrderScript(u"A5", false)));
        ASSERT_TRUE(PutScript(kLoc + u"\\b.0405", OrderScript(u"B5", false)));
        ASSERT_TRUE(PutScript(kLoc + u"\\a.0407", OrderScript(u"A7", true)));
        ASSERT_TRUE(PutScript(kLoc + u"\\b.0407", OrderScript(u"B7", true)));
        // A long wait in the first request: the boot is held until the worker has finished.
        ASSERT_TRUE(PutScript(kLoc + u"\\c.0405", Script({u"@wait;75000"})));
        EXPECT_EQ(Export<SwitchFn>("SwitchToLanguage")(0x407), 0);
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Boot", u"Order"), u"|");
    });

    Dev().SoftReset();

    Device([] {
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Boot", u"Order"), u"|B5A5A7B7");
        EXPECT_TRUE(RegValueNames(HKEY_CURRENT_USER, kLocKey).empty());
        std::string off = GetBytes(kLoc + u"\\LxLocOff.0405.txt").value_or("");
        std::string on = GetBytes(kLoc + u"\\LxLocOn.0407.txt").value_or("");
        EXPECT_NE(off.find("Waiting 75000 msec...\r\n"), std::string::npos) << off;
        EXPECT_EQ(off.find("PROCESSING SCRIPT : " + Utf8(kLoc) + "\\c.0405"), 0u) << off;
        EXPECT_EQ(on.find("PROCESSING SCRIPT : " + Utf8(kLoc) + "\\a.0407"), 0u) << on;
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 0x407u);
    });

    // Nothing is left to run: a further reset changes nothing.
    Dev().SoftReset();
    Device([] { EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Boot", u"Order"), u"|B5A5A7B7"); });
}

TEST_F(BootTest, RequestWithAnUncreatableLogIsStillRemoved) {
    Device([] {
        ASSERT_TRUE(PutScript(kLoc + u"\\a.0405", Script({u"@registry", u"HKCU;Ran;a;off;on"})));
        Export<ScheduleFn>("ScheduleLocalize")(1, kLoc.c_str(), u"0405", u"\\NoSuchFolder\\x.log");
    });
    Dev().SoftReset();
    Device([] {
        EXPECT_FALSE(RegString(HKEY_CURRENT_USER, u"Ran", u"a").has_value());
        EXPECT_TRUE(RegValueNames(HKEY_CURRENT_USER, kLocKey).empty());
    });
}

}  // namespace
}  // namespace lxloc::test
