// The applet's protocol with the control panel, the sheet it opens and the clean-up when it is left.
#include <gtest/gtest.h>

#include "cpl_fixture.h"
#include "lx/cpl.h"
#include "lx/icons.h"
#include "lx/modules.h"
#include "lx/sip.h"
#include "lxcpl_res.h"
#include "pages.h"

namespace lxcpl::test {
namespace {

using Applet = LONG (*)(HWND, UINT, LPARAM, LPARAM);

// Adds nothing to CplTest but a suite name of its own, since the test loads the applet itself
// instead of opening the sheet.
class AppletTest : public CplTest {};

TEST_F(AppletTest, AnswersTheControlPanelsMessagesAndDescribesItself) {
    // Answers are gathered on the device and judged afterwards. The record starts zeroed, so a
    // failed load leaves init and count at 0 and the checks below report it; a help file name the
    // applet does not write also reads as empty.
    struct Answers {
        LONG init, count, inquire, other, exit;
        NEWCPLINFOW info;
        bool icon;
    } a{};
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"lxcpl.cpl");
        // An ASSERT inside the lambda leaves the lambda alone, not the test, so the EXPECTs after
        // it still run.
        ASSERT_NE(m, nullptr);
        auto applet = reinterpret_cast<Applet>(GetProcAddressW(m, u"CPlApplet"));
        ASSERT_NE(applet, nullptr);
        // The calls keep the control panel's order: CPL_INIT first, then the questions, CPL_EXIT
        // last, and the library is freed only after that. The icon is reduced to a yes or no here,
        // while the module is still loaded.
        a.init = applet(nullptr, CPL_INIT, 0, 0);
        a.count = applet(nullptr, CPL_GETCOUNT, 0, 0);
        a.inquire = applet(nullptr, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&a.info));
        a.icon = a.info.hIcon != nullptr;
        a.other = applet(nullptr, CPL_STOP, 0, 0);
        a.exit = applet(nullptr, CPL_EXIT, 0, 0);
        FreeLibrary(m);
    });
    EXPECT_EQ(a.init, 1);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.inquire, 0);
    EXPECT_EQ(a.other, 0);
    EXPECT_EQ(a.exit, 0);
    // The size is pinned as a number: five fields of 4 bytes make 20, and the texts of 32 + 64 +
    // 128 two-byte units make 448, together 468. A sizeof would change with the width of pointers
    // and handles.
    EXPECT_EQ(a.info.dwSize, 468u);
    EXPECT_EQ(a.info.lData, 101);
    EXPECT_TRUE(a.icon);
    EXPECT_EQ(std::u16string(a.info.szName), u"Talvero Lexora");
    EXPECT_EQ(std::u16string(a.info.szInfo), u"International keyboard settings.");
    EXPECT_EQ(a.info.szHelpFile[0], 0);
}

// One value of Mode2 and the sheet title it must give. An empty mode2 leaves the registry value
// unwritten, which is a different case from writing 0. The description becomes the test's name, so
// it may hold just letters, digits and underscores.
struct EditionCase {
    const char* description;
    std::optional<DWORD> mode2;
    const char16_t* title;
};

class EditionTest : public CplTest, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(EditionTest, TheEditionNamesTheSheet) {
    const EditionCase& c = GetParam();
    if (c.mode2) SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode2", *c.mode2);
    // The title is the whole check: the sheet is looked up by it, so a wrong edition name shows as
    // a null window. Mode2 has to be written before this call.
    HWND sheet = OpenSheet(-1, c.title);
    ASSERT_NE(sheet, nullptr) << "no sheet titled " << lx::ToUtf8(c.title);
    TapDone();
    EXPECT_EQ(Finish(), 0u);
}

// A missing value, 0 and 5 fall back to the Pro title, while 1, 2 and 4 have titles of their own.
INSTANTIATE_TEST_SUITE_P(Editions, EditionTest,
                         ::testing::Values(EditionCase{"missing", std::nullopt, u"Lexora Pro 9.5"},
                                           EditionCase{"zero", 0, u"Lexora Pro 9.5"},
                                           EditionCase{"five", 5, u"Lexora Pro 9.5"},
                                           EditionCase{"keyboard", 1, u"Lexora Keyboard"},
                                           EditionCase{"standard", 2, u"Lexora Standard 9.5"},
                                           EditionCase{"fullscreen", 4, u"Lexora Fullscreen"}),
                         [](const auto& info) { return std::string(info.param.description); });

// The parameter is the device profile, so the same steps run once on the qvga screen and once on
// the vga one.
class SheetLookTest : public CplTest, public ::testing::WithParamInterface<const char*> {
  protected:
    std::string Profile() const override { return GetParam(); }
};

TEST_P(SheetLookTest, TheSheetOpensOnTheGeneralPage) {
    HWND sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    HWND page = Page(sheet);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(page, IDC_GEN_PRODUCT), u"Talvero Lexora Pro 9.5");
    Screenshot("general");
    // The version dialog is modal over the sheet, so the first TapDone() below closes the dialog
    // and the second the sheet. The null check between them proves that the dialog took the first
    // tap.
    TapControl(page, IDC_GEN_VERSION);
    HWND version = Find(u"Dialog", u"LXInfo");
    ASSERT_NE(version, nullptr);
    Screenshot("version");
    TapDone();
    EXPECT_EQ(Find(u"Dialog", u"LXInfo"), nullptr);
    TapDone();
    EXPECT_EQ(Finish(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Screens, SheetLookTest, ::testing::Values("qvga", "vga"));

// ---- the sheet's pages and the clean-up ----

constexpr const char16_t* kLxFull = u"SOFTWARE\\Talvero\\Lexora\\LXFull";

// Tells which pages were saved by whether a value exists, not by what it holds, so a saved 0
// counts too. The answer means something only if the value was absent before the sheet opened.
class SheetTest : public CplTest {
  protected:
    // The General page's and the Full Screen Keyboard page's saves leave these behind.
    bool GeneralSaved() {
        return GetString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Active", u"DeafultSIP").has_value();
    }
    bool FullScreenSaved() { return GetDword(HKEY_CURRENT_USER, kLxFull, u"VKFontSize").has_value(); }
    bool KeyboardSaved() { return GetDword(HKEY_CURRENT_USER, kOptions, u"KFontSize").has_value(); }
    // Makes the General page ask for a reset when it is saved: localization switched on.
    void TurnLocalizationOn(HWND sheet) {
        // The tap goes to the page now showing, so the sheet must be on the General page. The
        // locale 0405 (Czech) is stored before the tap, so that it is there when the box is
        // switched on.
        SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
        TapControl(Page(sheet), IDC_GEN_LOCALIZE);
    }
};

// The two reasons for leaving the page out, kept apart: DisableFK, where an empty value means not
// written, and the edition. fullScreen says whether the tab is expected.
struct TabsCase {
    const char* description;
    std::optional<DWORD> disableFk;
    DWORD edition;
    bool fullScreen;
};

class TabsTest : public SheetTest, public ::testing::WithParamInterface<TabsCase> {};

TEST_P(TabsTest, TheFullScreenKeyboardPageIsLeftOutWhenDisabledOrInTheKeyboardEdition) {
    const TabsCase& c = GetParam();
    if (c.disableFk) SetDword(HKEY_CURRENT_USER, kOptions, u"DisableFK", *c.disableFk);
    SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode2", c.edition);
    // Edition 1 gives the sheet another title, so the title to look for depends on the case.
    HWND sheet = OpenSheet(-1, c.edition == 1 ? u"Lexora Keyboard" : kTitle);
    ASSERT_NE(sheet, nullptr);
    // The full list is compared, so order and number count as well: eight tabs with the Full
    // Screen Keyboard page in third place, seven without it.
    std::vector<std::u16string> expected{u"General", u"Keyboard"};
    if (c.fullScreen) expected.push_back(u"Full Screen Keyboard");
    expected.insert(expected.end(), {u"Numeric Keyboard", u"Suggest words", u"Keyboard options", u"Gestures",
                                     u"Keyboard functions"});
    EXPECT_EQ(Tabs(sheet), expected);
    TapDone();
    Finish();
}

// Each reason is tried without the other: DisableFK 1 in edition 3, and edition 1 with DisableFK
// missing. A DisableFK of 0 keeps the page, just as a missing one does.
INSTANTIATE_TEST_SUITE_P(Pages, TabsTest,
                         ::testing::Values(TabsCase{"disabled", 1, 3, false},
                                           TabsCase{"present_but_zero", 0, 3, true},
                                           TabsCase{"missing", std::nullopt, 3, true},
                                           TabsCase{"keyboard_edition", std::nullopt, 1, false}),
                         [](const auto& info) { return std::string(info.param.description); });

TEST_F(SheetTest, OnlyThePagesShownAreSaved) {
    // A start page past the last one opens the last page; nothing else is made, so nothing else saved.
    HWND sheet = OpenSheet(20);
    ASSERT_NE(sheet, nullptr);
    TapDone();
    Finish();
    EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, kOptions, u"Screenshot").has_value()) << "Keyboard functions saved";
    EXPECT_FALSE(FullScreenSaved());
    EXPECT_FALSE(GeneralSaved());
    EXPECT_FALSE(KeyboardSaved());

    // Clears the full-screen settings between the two halves, so that a value found after the
    // second sheet can only come from that sheet.
    OnDeviceVoid([] { RegDeleteKeyW(HKEY_CURRENT_USER, kLxFull); });
    sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    TapDone();
    Finish();
    EXPECT_TRUE(GeneralSaved());
    EXPECT_FALSE(FullScreenSaved());
    EXPECT_FALSE(KeyboardSaved());
}

TEST_F(SheetTest, WithTheTestMarkerFileALeftAppletAsksNothing) {
    // The marker is an empty file and has to be in place before the sheet is opened.
    PutFile(u"\\testlog\\hopper.log", "");
    HWND sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    TurnLocalizationOn(sheet);
    // Queues one answer for a message box. A box would use it up, so one answer still pending at
    // the end proves that no question was asked.
    Answer(u"Yes");
    TapDone();
    Finish();
    EXPECT_EQ(lx::shell::PendingMessageBoxAnswers(Dev()), 1u) << "a question was asked";
    EXPECT_TRUE(IntlLog().empty());
}

// Yes to the reset question: the product's panel keyboard, when it is the current input method, is told
// before the reset and given 2 seconds; the manager then restarts the device.
TEST_F(SheetTest, TheResetWaitsForTheProductsPanelKeyboardOnly) {
    // The platform keyboard has to come first: the product keyboard set up in the second round is
    // not removed again.
    for (bool product : {false, true}) {
        SCOPED_TRACE(product ? "product keyboard" : "platform keyboard");
        if (product) {
            Install("lxkbd.dll", u"\\Windows\\lxkbd.dll");
            // The class id in this key must name the same class as the CLSID structure passed to
            // SipSetCurrentIM below.
            const std::u16string key = u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f5020}";
            SetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"", u"lxkbd.dll");
            SetString(HKEY_CLASSES_ROOT, key + u"\\IsSIPInputMethod", u"", u"1");
            OnDeviceVoid([] {
                CLSID im{0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, 0x20}};
                SipSetCurrentIM(&im);
                SipShowIM(SIPF_ON);
            });
            // The first round saved localization as switched on. Back at 0, the tap in this round
            // switches it on again instead of off, and so asks for a reset once more.
            SetDword(HKEY_CURRENT_USER, kOptions, u"TalveroTurnOn", 0);
        }
        HWND sheet = OpenSheet();
        ASSERT_NE(sheet, nullptr);
        TurnLocalizationOn(sheet);
        // Taken from the device's clock before Done is tapped, so the difference also holds the
        // time spent closing the sheet. That is why the platform keyboard's round is checked
        // against an upper limit and not against zero.
        DWORD before = OnDevice([] { return GetTickCount(); });
        Answer(u"Yes");
        TapDone();
        Finish();
        auto tick = GetFile(u"\\lxintl.tick");
        ASSERT_TRUE(tick);
        // The file holds a tick count as decimal text. With start 10000 and file 12300 the wait is
        // 2300, which passes for the product keyboard and would fail for the platform one.
        DWORD waited = DWORD(std::stoul(*tick)) - before;
        if (product)
            EXPECT_GE(waited, 2000u);
        else
            EXPECT_LT(waited, 2000u);
        EXPECT_EQ(IntlLog().back(), "HAL");
    }
}

// Language support on the General page is the Keyboard page's hardware keyboard box: tapping it makes the
// Keyboard page when it is not there yet, sets its box, and comes back to the General page.
TEST_F(SheetTest, TheLanguageSupportBoxIsMirroredIntoTheKeyboardPage) {
    HWND sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    // Kept to prove below that the sheet came back to this same page after the tap.
    HWND general = Page(sheet);
    ASSERT_TRUE(Visible(general, IDC_GEN_LNGSUP));
    ASSERT_FALSE(Checked(general, IDC_GEN_LNGSUP));
    TapControl(general, IDC_GEN_LNGSUP);
    EXPECT_EQ(Page(sheet), general);
    HWND keyboard = nullptr;
    OnDeviceVoid([&] {
        // The Keyboard page is no longer the one showing, so Page() cannot give it. The sheet's
        // children are searched for its hardware box instead, leaving out the General page,
        // because pages may reuse each other's control numbers.
        for (HWND w = GetWindow(sheet, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (w != general && GetDlgItem(w, IDC_KBD_HARDWARE)) keyboard = w;
    });
    ASSERT_NE(keyboard, nullptr) << "the Keyboard page was not made";
    EXPECT_TRUE(Checked(keyboard, IDC_KBD_HARDWARE));
    TapDone();
    Finish();
}

// A sheet opened through KbdSettings, without the control panel's start and exit notices, never asks.
TEST_F(SheetTest, KbdSettingsNeverAsksForAReset) {
    std::shared_ptr<lx::Process> process;
    Dev().Sched().WithDevice([&] {
        // The opener is a process of its own whose exit code is what KbdSettings returned, or 99
        // when the library or the export is missing, so a failed load cannot pass for the expected
        // 0.
        process = Dev().Kern().StartProcess(u"opener.exe", u"", u"", []() -> DWORD {
            HMODULE m = LoadLibraryW(u"lxcpl.cpl");
            auto open = m ? reinterpret_cast<int (*)(HWND)>(GetProcAddressW(m, u"KbdSettings")) : nullptr;
            DWORD r = open ? DWORD(open(nullptr)) : 99;
            if (m) FreeLibrary(m);
            return r;
        });
    });
    Idle();
    HWND sheet = Find(u"Dialog", kTitle);
    ASSERT_NE(sheet, nullptr);
    TurnLocalizationOn(sheet);
    Answer(u"Yes");
    TapDone();
    // This sheet did not come from OpenSheet(), so the test waits for the opener process itself.
    EXPECT_EQ(Dev().Wait(process), 0u);
    Idle();
    EXPECT_EQ(lx::shell::PendingMessageBoxAnswers(Dev()), 1u);
    // Shows that the page was released and saved as usual, so the unasked question is not due to a
    // skipped save.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kOptions, u"TalveroTurnOn"), 1u) << "the page was saved";
}

}  // namespace
}  // namespace lxcpl::test
