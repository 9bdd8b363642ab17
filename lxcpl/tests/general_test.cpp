// The General page: its modes, the language list, load and save (localization on and off, language choice,
// language support, keyboard panels) and a whole language switch through a soft reset.
#include <gtest/gtest.h>

#include "cpl_fixture.h"
#include "lx/controls.h"
#include "lx/system.h"
#include "lxcpl_res.h"

namespace lxcpl::test {
namespace {

constexpr const char16_t* kLocKey = u"SOFTWARE\\Talvero\\Lexora\\LxLoc";
constexpr const char16_t* kDriver = u"Drivers\\BuiltIn\\lxmui";

std::u16string Entry(const char16_t* name, const char16_t* id) {
    return std::u16string(name) + std::u16string(66, u' ') + u"#0x" + id;
}

// A localization script as the engine reads it: UTF-16LE, CR LF.
std::string ScriptBytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

class GeneralTest : public CplTest {
  protected:
    // Opens the sheet on the General page.
    HWND OpenGeneral() {
        sheet_ = OpenSheet();
        EXPECT_NE(sheet_, nullptr);
        return sheet_ ? Page(sheet_) : nullptr;
    }
    // Done, answering the reset question (when one is asked) with `answer`; whether one was asked. An
    // answer no box took stays pending, so a test calls this once unless no box is asked before.
    bool Done(const std::u16string& answer = u"No") {
        Answer(answer);
        TapDone();
        Finish();
        return lx::shell::PendingMessageBoxAnswers(Dev()) == 0;
    }
    void SelectLanguage(HWND page, const std::u16string& entry) {
        OnDeviceVoid([&] {
            HWND box = GetDlgItem(page, IDC_GEN_LANGUAGE);
            LRESULT at =
                SendMessageW(box, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(entry.c_str()));
            ASSERT_GE(at, 0);
            SendMessageW(box, CB_SETCURSEL, WPARAM(at), 0);
        });
    }
    LCID UserLocale() {
        return OnDevice([] { return DWORD(GetUserDefaultLCID()); });
    }
    void SetUserLocale(LCID id) {
        OnDeviceVoid([&] { SetUserDefaultLCID(id); });
    }
    HWND sheet_ = nullptr;
};

TEST_F(GeneralTest, TheLanguageListHasEachLanguageOfTheLocFolderOnceAndSelectsTheCurrentOne) {
    for (const char16_t* name : {u"x.0405", u"y.0405", u"readme.txt", u"z.0x0407", u"noext"})
        PutFile(std::u16string(kInstallDir) + u"\\Loc\\" + name, "");
    SetDword(HKEY_CURRENT_USER, kOptions, u"ChooseLng", 1);
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x407);
    HWND page = OpenGeneral();
    ASSERT_NE(page, nullptr);
    std::vector<std::u16string> entries = Entries(page, IDC_GEN_LANGUAGE);
    std::sort(entries.begin(), entries.end());
    // The device speaks German, and so do the applet's language names.
    EXPECT_EQ(entries,
              (std::vector<std::u16string>{Entry(u"Deutsch", u"0407"), Entry(u"Tschechisch", u"0405")}));
    EXPECT_EQ(Selected(page, IDC_GEN_LANGUAGE), Entry(u"Deutsch", u"0407"));
    EXPECT_TRUE(Visible(page, IDC_GEN_LANGUAGE));
    EXPECT_FALSE(Visible(page, IDC_GEN_LOCALIZE));
    Done();
}

// With neither the page's own state nor the static localization stored, the page shows localization off
// and leaving it changes nothing: no localization is scheduled and no reset is asked for.
TEST_F(GeneralTest, ShowingThePageAndTappingDoneOnAFreshDeviceChangesNothing) {
    HWND page = OpenGeneral();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Checked(page, IDC_GEN_LOCALIZE));
    EXPECT_FALSE(Done(u"Yes")) << "a reset was asked for";
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, kOptions, u"TalveroTurnOn"));
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, kLocKey, u"LxlocScheduled"));
    EXPECT_TRUE(IntlLog().empty());
    // The page did save: the default keyboard it showed is stored.
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Active", u"DeafultSIP"), u"Keyboard");
}

struct ChoiceCase {
    const char* description;
    DWORD curLang;
    const char16_t* locale;
    LCID expectedUserLocale;
    std::optional<DWORD> expectedDefaultLcid;
};

class LanguageChoiceTest : public GeneralTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Language-choice mode, language support off, the language left as it is: no localization runs and the
// user default locale follows the language.
TEST_P(LanguageChoiceTest, AnUnchangedChoiceSetsOnlyTheUserLocale) {
    const ChoiceCase& c = GetParam();
    for (const char16_t* name : {u"00_base.0409", u"10_regional.0405"})
        PutFile(std::u16string(kInstallDir) + u"\\Loc\\" + name, "");
    SetDword(HKEY_CURRENT_USER, kOptions, u"ChooseLng", 1);
    SetDword(HKEY_CURRENT_USER, kOptions, u"uspce", 0);
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", c.locale);
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", c.curLang);
    SetUserLocale(0x40c);
    ASSERT_NE(OpenGeneral(), nullptr);
    EXPECT_FALSE(Done(u"Yes"));
    EXPECT_EQ(UserLocale(), c.expectedUserLocale);
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, u"nls", u"_DefaultLCID"), c.expectedDefaultLcid);
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, kLocKey, u"LxlocScheduled2"));
}

INSTANTIATE_TEST_SUITE_P(Choices, LanguageChoiceTest,
                         ::testing::Values(ChoiceCase{"English", 0x409, u"0409", 1033, std::nullopt},
                                           ChoiceCase{"Czech", 0x405, u"0x0405", 0x405, 0x405}),
                         [](const auto& info) { return std::string(info.param.description); });

TEST_F(GeneralTest, ChoosingAnotherLanguageSwitchesItAndAsksForAReset) {
    for (const char16_t* name : {u"00_base.0409", u"10_regional.0405"})
        PutFile(std::u16string(kInstallDir) + u"\\Loc\\" + name, "");
    SetDword(HKEY_CURRENT_USER, kOptions, u"ChooseLng", 1);
    HWND page = OpenGeneral();
    ASSERT_NE(page, nullptr);
    SelectLanguage(page, Entry(u"Czech", u"0405"));
    EXPECT_TRUE(Done(u"No"));
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, kOptions, u"Locale"), u"0405");
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kOptions, u"TalveroTurnOn"), 1u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kProduct, u"Enable"), 1u);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, kLocKey, u"Extension2"), u"0405");
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 0x405u);
    EXPECT_TRUE(IntlLog().empty()) << "No keeps the device running";
}

TEST_F(GeneralTest, TurningLocalizationOffRestoresTheSavedLanguages) {
    SetDword(HKEY_CURRENT_USER, kOptions, u"TalveroTurnOn", 1);
    SetDword(HKEY_CURRENT_USER, kOptions, u"UseSysLang", 1);
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x405);
    SetDword(HKEY_CURRENT_USER, u"MUI", u"Enable", 1);
    SetDword(HKEY_LOCAL_MACHINE, u"MUI", u"SysLang", 0x405);
    HWND page = OpenGeneral();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Checked(page, IDC_GEN_LOCALIZE));
    TapControl(page, IDC_GEN_LOCALIZE);
    ASSERT_FALSE(Checked(page, IDC_GEN_LOCALIZE));
    EXPECT_TRUE(Done(u"No"));
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kOptions, u"TalveroTurnOn"), 0u);
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, u"MUI", u"SysLangOld"), 1033u);
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, u"MUI", u"SysLang"), 1033u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 1033u);
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, u"MUI", u"Enable"));
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kLocKey, u"LxlocScheduled"), 0u) << "the scripts are scheduled off";
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, kLocKey, u"Extension"), u"0405");
}

TEST_F(GeneralTest, TheInternationalPanelBoxWritesOnlyTheActiveLayoutsIdentifiers) {
    const std::u16string base = u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502";
    for (char16_t x : {u'0', u'1', u'2'})
        SetString(HKEY_CLASSES_ROOT, base + x + u"}\\IsSipInputMethod", u"", u"1");
    HWND page = OpenGeneral();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Checked(page, IDC_GEN_INTERNATIONAL));
    TapControl(page, IDC_GEN_INTERNATIONAL);
    Done();
    for (char16_t x : {u'0', u'1', u'2'})
        EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, base + x + u"}\\IsSipInputMethod", u""), u"0") << char(x);
    for (char16_t x : std::u16string(u"3456789abcdef"))
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, base + x + u"}")) << char(x);
    EXPECT_EQ(
        GetString(HKEY_CLASSES_ROOT, u"CLSID\\{9e4ec451-247f-11d2-9594-204c4f4f5020}\\IsSIPInputMethod", u""),
        u"0");
    EXPECT_EQ(
        GetString(HKEY_CLASSES_ROOT, u"CLSID\\{42429667-ae04-11d0-a4f8-00aa00a749b9}\\IsSIPInputMethod", u""),
        u"1");
}

// The whole switch: the box turned on, Done, the reset question answered Yes; the manager restarts the
// device, the engine runs the language's scripts at boot, and the applet comes back in Czech.
TEST_F(GeneralTest, ALanguageSwitchRunsTheScriptsAtTheNextBootAndTheAppletSpeaksTheNewLanguage) {
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    PutFile(std::u16string(kInstallDir) + u"\\Loc\\50_test.0405",
            ScriptBytes(u"@registry\r\nHKCU;Software\\LxTest;Marker;off;on\r\n"));
    HWND page = OpenGeneral();
    ASSERT_NE(page, nullptr);
    TapControl(page, IDC_GEN_LOCALIZE);
    ASSERT_TRUE(Checked(page, IDC_GEN_LOCALIZE));
    EXPECT_TRUE(Done(u"Yes"));
    EXPECT_EQ(IntlLog(), (std::vector<std::string>{"HAL"}));
    // The reset has happened and the boot is over: the scheduled run is gone and its work is done.
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, kLocKey, u"LxlocScheduled"));
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\LxTest", u"Marker"), u"on");
    auto log = GetFile(std::u16string(kInstallDir) + u"\\loc\\loc_on.log");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("OK"), std::string::npos) << *log;
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 0x405u);
    HWND czech = OpenSheet();
    ASSERT_NE(czech, nullptr);
    EXPECT_EQ(Text(Page(czech), IDC_GEN_TITLE), u"Obecné");
    Screenshot("general-czech");
    Done();
}

class DriverModeTest : public GeneralTest {
  protected:
    bool HookMode() const override { return false; }
};

TEST_F(DriverModeTest, TheBoxesFollowTheDriverKeyAndSaveKeepsItsOtherBits) {
    SetDword(HKEY_LOCAL_MACHINE, kDriver, u"Enable", 2);
    SetString(HKEY_LOCAL_MACHINE, kDriver, u"Locale", u"0407");
    HWND page = OpenGeneral();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Checked(page, IDC_GEN_LOCALIZE));
    EXPECT_TRUE(Visible(page, IDC_GEN_STATIC));
    EXPECT_FALSE(Visible(page, IDC_GEN_LANGUAGE));
    TapControl(page, IDC_GEN_LOCALIZE);
    TapControl(page, IDC_GEN_STATIC);
    EXPECT_TRUE(Done(u"No"));
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, kDriver, u"Enable"), 3u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kProduct, u"Enable"), 1u);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, kLocKey, u"Extension"), u"0407");
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 0x407u);
}

}  // namespace
}  // namespace lxcpl::test
