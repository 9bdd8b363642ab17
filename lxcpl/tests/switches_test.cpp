// The bridges to the localization engine and the default input method, through the applet's exports:
// DoStaticLoc, GetStaticLocStatus and SetDefaultSIP, with the help-file move under the switch.
#include <gtest/gtest.h>

#include "cpl_fixture.h"
#include "lx/modules.h"
#include "lx/msgbox.h"
#include "lx/sip.h"

namespace lxcpl::test {
namespace {

// The applet is driven here from outside: a test writes registry values and files, runs one export
// through Call, and then reads back what changed. Switching localization on schedules a language
// for the engine and moves help files into \Windows, leaving a marker for each; switching it off
// uses those markers to move them back. The input method tests share the same fixture but compare
// the class that is current after the call. State lives in the device's registry and files, so
// within a test the order of the calls matters.
constexpr const char16_t* kLocKey = u"SOFTWARE\\Talvero\\Lexora\\LxLoc";
constexpr const char16_t* kActive = u"SOFTWARE\\Talvero\\Lexora\\Active";

class SwitchesTest : public CplTest {
  protected:
    // Calls an export of lxcpl.cpl that takes at most one integer.
    int Call(const char16_t* name, int argument = 0) {
        return int(OnDevice([&]() -> DWORD {
            HMODULE m = LoadLibraryW(u"lxcpl.cpl");
            auto fn = m ? reinterpret_cast<int (*)(int)>(GetProcAddressW(m, name)) : nullptr;
            // 99 stands for a module or export that could not be found. It differs from the 0 and
            // 1 the tests expect, so a load failure is not taken for an answer.
            DWORD r = fn ? DWORD(fn(argument)) : 99;
            if (m) FreeLibrary(m);
            return r;
        }));
    }
    // Data1 of the current input method's class, in hexadecimal.
    std::string CurrentIm() {
        DWORD data1 = OnDevice([] {
            // Zeroed first, so a query that writes nothing gives "00000000" rather than stray
            // memory.
            CLSID id{};
            SipGetCurrentIM(&id);
            return id.Data1;
        });
        char text[16];
        std::snprintf(text, sizeof text, "%08x", unsigned(data1));
        return text;
    }
    // The product's input method, registered as the install registers it.
    void RegisterProductIm() {
        Install("lxkbd.dll", u"\\Windows\\lxkbd.dll");
        const std::u16string key = u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f5020}";
        SetString(HKEY_CLASSES_ROOT, key, u"", u"Lexora");
        SetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"", u"lxkbd.dll");
        SetString(HKEY_CLASSES_ROOT, key + u"\\IsSIPInputMethod", u"", u"1");
    }
    std::u16string Help(const std::u16string& name) {
        return std::u16string(kInstallDir) + u"\\Help\\" + name;
    }
    // Markers carry the name of the moved file, in a folder of their own beside Help.
    std::u16string Marker(const std::u16string& name) {
        return std::u16string(kInstallDir) + u"\\hph\\" + name;
    }
};

// One locale text with the expected return value. A null scheduledExtension means that no
// Extension value may exist afterwards; the description becomes the test's name.
struct LocaleCase {
    const char* description;
    const char16_t* locale;
    int result;
    const char16_t* scheduledExtension;
};

class DoStaticLocTest : public SwitchesTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(DoStaticLocTest, SchedulesTheLanguageOnlyForFourCharacters) {
    const LocaleCase& c = GetParam();
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", c.locale);
    EXPECT_EQ(Call(u"DoStaticLoc", 1), c.result);
    // Null is turned into nullopt, so a refused locale must leave the value absent, not merely
    // blank.
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, kLocKey, u"Extension"),
              c.scheduledExtension ? std::optional<std::u16string>(c.scheduledExtension) : std::nullopt);
    if (c.scheduledExtension) {
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kLocKey, u"LxlocScheduled"), 1u);
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, kLocKey, u"Path"), std::u16string(kInstallDir) + u"\\loc\\");
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, kLocKey, u"Log"),
                  std::u16string(kInstallDir) + u"\\loc\\loc_on.log");
        // Scheduling also registers the engine as a built-in driver, the key from which Windows CE
        // loads drivers at start.
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxloc", u"Dll"), u"lxloc.dll");
    }
}

// The length decides, not the number: "0x0405" names the same language as "0405" but has six
// characters and is refused.
INSTANTIATE_TEST_SUITE_P(Locales, DoStaticLocTest,
                         ::testing::Values(LocaleCase{"three", u"405", 0, nullptr},
                                           LocaleCase{"four", u"0405", 1, u"0405"},
                                           LocaleCase{"six", u"0x0405", 0, nullptr}),
                         [](const auto& info) { return std::string(info.param.description); });

TEST_F(SwitchesTest, WithoutTheEngineTheSwitchWarnsInTheStandardAndProEditionsOnly) {
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    // The locale above is a valid one, so the 0 returned below is due to the missing engine.
    OnDeviceVoid([] { DeleteFileW(u"\\Windows\\lxloc.dll"); });
    for (DWORD edition : {1u, 2u, 3u, 4u}) {
        SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode2", edition);
        Answer(u"OK");
        EXPECT_EQ(Call(u"DoStaticLoc", 1), 0);
        // The answer queued above is used up only if a message box was shown, so none pending
        // means the warning appeared. That must hold for editions 2 and 3, while 1 and 4 fail
        // silently.
        bool warned = lx::shell::PendingMessageBoxAnswers(Dev()) == 0;
        EXPECT_EQ(warned, edition == 2 || edition == 3) << "edition " << edition;
        if (!warned) {
            // Take the unused answer with a box of our own, so that it does not answer the next edition's.
            OnDeviceVoid([] { MessageBoxW(nullptr, u"flush", u"t", MB_OK); });
        }
    }
}

// The status is read from the registry on request: it follows the value without any call to
// DoStaticLoc.
TEST_F(SwitchesTest, GetStaticLocStatusIsTheEnableValue) {
    EXPECT_EQ(Call(u"GetStaticLocStatus"), 0);
    SetDword(HKEY_CURRENT_USER, kProduct, u"Enable", 1);
    EXPECT_EQ(Call(u"GetStaticLocStatus"), 1);
}

// Switching on moves both help files to \Windows and writes their markers. Switching off returns a
// file only if it is still the one that was moved: TalNls.htm comes back, while the replaced
// TalNls_cs.htm stays where it is.
TEST_F(SwitchesTest, TheHelpMoveTakesBackOnlyTheFilesItMoved) {
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    PutFile(Help(u"TalNls.htm"), "help text");
    PutFile(Help(u"TalNls_cs.htm"), "czech help");
    ASSERT_EQ(Call(u"DoStaticLoc", 1), 1);
    EXPECT_EQ(GetFile(u"\\Windows\\TalNls.htm"), "help text");
    EXPECT_FALSE(FileExists(Help(u"TalNls.htm")));
    EXPECT_TRUE(FileExists(Marker(u"TalNls.htm")));
    // Someone replaced one moved file since, and a marker names a file the move never put there.
    PutFile(u"\\Windows\\TalNls_cs.htm", "someone else's");
    // Were the marker's name enough, switching off would carry the engine's own DLL from \Windows
    // into Help. The file must stay.
    PutFile(Marker(u"lxloc.dll"), "00000010 00000001");
    ASSERT_EQ(Call(u"DoStaticLoc", 0), 1);
    EXPECT_EQ(GetFile(Help(u"TalNls.htm")), "help text");
    EXPECT_FALSE(FileExists(u"\\Windows\\TalNls.htm"));
    EXPECT_EQ(GetFile(u"\\Windows\\TalNls_cs.htm"), "someone else's");
    EXPECT_FALSE(FileExists(Help(u"TalNls_cs.htm")));
    EXPECT_TRUE(FileExists(u"\\Windows\\lxloc.dll"));
    EXPECT_FALSE(FileExists(Marker(u"TalNls.htm")));
    // The marker folder goes as well, including the marker that matched nothing, so the next
    // switch starts without leftovers.
    EXPECT_FALSE(FileExists(std::u16string(kInstallDir) + u"\\hph"));
}

// A help file with a familiar name but no marker is not the applet's to move, so it stays in
// \Windows, and the call still reports success.
TEST_F(SwitchesTest, TheHelpMoveOffWithoutMarkersMovesNothing) {
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    PutFile(u"\\Windows\\TalNls.htm", "not moved by us");
    ASSERT_EQ(Call(u"DoStaticLoc", 0), 1);
    EXPECT_TRUE(FileExists(u"\\Windows\\TalNls.htm"));
    EXPECT_FALSE(FileExists(Help(u"TalNls.htm")));
}

TEST_F(SwitchesTest, AHelpFileHeldInRomStaysButItsMarkerGoes) {
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    // ctlpnl.exe is in ROM: a move that put a RAM copy over it, later deleted, leaves the ROM file behind.
    PutFile(Help(u"ctlpnl.exe"), "copy");
    ASSERT_EQ(Call(u"DoStaticLoc", 1), 1);
    // The marker proves that the move took place; without this the checks after switching off
    // could pass for a file that was never moved.
    auto marker = GetFile(Marker(u"ctlpnl.exe"));
    ASSERT_TRUE(marker);
    // Deleting the RAM copy uncovers the ROM file of the same name, so the name still exists in
    // \Windows although the moved file is gone.
    OnDeviceVoid([] { DeleteFileW(u"\\Windows\\ctlpnl.exe"); });
    ASSERT_EQ(Call(u"DoStaticLoc", 0), 1);
    EXPECT_FALSE(FileExists(Help(u"ctlpnl.exe")));
    EXPECT_FALSE(FileExists(Marker(u"ctlpnl.exe")));
    EXPECT_TRUE(FileExists(u"\\Windows\\ctlpnl.exe"));
}

// One DeafultSIP text and the input method it should lead to; nullopt leaves the value unwritten.
struct SipCase {
    const char* description;
    std::optional<std::u16string> defaultSip;
    const char* expected;  // Data1 of the current input method afterwards
};

class SetDefaultSipTest : public SwitchesTest, public ::testing::WithParamInterface<SipCase> {};

TEST_P(SetDefaultSipTest, MakesTheNamedOrTheProductsInputMethodCurrent) {
    const SipCase& c = GetParam();
    RegisterProductIm();
    // Start from the letter recognizer, so that every case shows a change.
    OnDeviceVoid([] {
        CLSID lr{0x42429690, 0xae04, 0x11d0, {0xa4, 0xf8, 0x00, 0xaa, 0x00, 0xa7, 0x49, 0xb9}};
        SipSetCurrentIM(&lr);
    });
    if (c.defaultSip) SetString(HKEY_CURRENT_USER, kActive, u"DeafultSIP", *c.defaultSip);
    // The return value is ignored; the outcome is judged by the current input method alone.
    Call(u"SetDefaultSIP");
    EXPECT_EQ(CurrentIm(), c.expected);
}

// Without a value the product's own method is chosen. "Keyboard" selects the platform's, while
// "keyboard" differs only in case, matches nothing and leaves the letter recognizer from the start
// of the test.
INSTANTIATE_TEST_SUITE_P(Names, SetDefaultSipTest,
                         ::testing::Values(SipCase{"missing", std::nullopt, "9e4ec450"},
                                           SipCase{"empty", u"", "9e4ec450"},
                                           SipCase{"platform_keyboard", u"Keyboard", "42429667"},
                                           SipCase{"no_match_keeps_the_current", u"keyboard", "42429690"}),
                         [](const auto& info) { return std::string(info.param.description); });

}  // namespace
}  // namespace lxcpl::test
