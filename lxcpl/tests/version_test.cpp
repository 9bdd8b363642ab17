// The version info dialog: module versions, the translation libraries of the current language and their
// switching, and the applet's own dialogs found again by an open request.
#include <gtest/gtest.h>

#include "cpl_fixture.h"
#include "dialog_version.h"
#include "lx/commctrl_listview.h"
#include "lx/modules.h"
#include "lxcpl_res.h"

namespace lxcpl::test {
namespace {

class VersionTest : public CplTest {
  protected:
    // The sheet on the General page with the version dialog opened from its button.
    HWND OpenVersion() {
        HWND sheet = OpenSheet();
        EXPECT_NE(sheet, nullptr);
        if (!sheet) return nullptr;
        TapControl(Page(sheet), IDC_GEN_VERSION);
        return Find(u"Dialog", u"LXInfo");
    }
    // The translation list's rows as "text image".
    std::vector<std::string> Rows(HWND dialog) {
        std::vector<std::string> out;
        OnDeviceVoid([&] {
            HWND list = GetDlgItem(dialog, IDC_VER_LIST);
            for (int i = 0; i < ListView_GetItemCount(list); ++i) {
                WCHAR text[600] = {};
                LVITEMW item{};
                item.mask = LVIF_TEXT | LVIF_IMAGE;
                item.iItem = i;
                item.pszText = text;
                item.cchTextMax = 600;
                ListView_GetItem(list, &item);
                out.push_back(lx::ToUtf8(text) + " " + std::to_string(item.iImage));
            }
        });
        return out;
    }
    void SelectAll(HWND dialog) {
        OnDeviceVoid([&] {
            HWND list = GetDlgItem(dialog, IDC_VER_LIST);
            for (int i = 0; i < ListView_GetItemCount(list); ++i)
                ListView_SetItemState(list, i, LVIS_SELECTED, LVIS_SELECTED);
        });
    }
};

TEST_F(VersionTest, ListsTheLanguagesTranslationsAndActivatesTheSelectedOnes) {
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    PutFile(u"\\Windows\\lxintl.exe.0405.mu_", "");
    PutFile(u"\\Windows\\lxintl.exe.0407.mu_", "");
    HWND dialog = OpenVersion();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"lxcpl.cpl 0", "lxintl.exe 1"}));
    Screenshot("version-list");
    SelectAll(dialog);
    TapControl(dialog, IDC_VER_ACTIVATE);
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"lxcpl.cpl 0", "lxintl.exe 0"}));
    EXPECT_TRUE(FileExists(u"\\Windows\\lxintl.exe.0405.mui"));
    EXPECT_TRUE(FileExists(u"\\Windows\\lxintl.exe.0407.mu_")) << "another language's file stays";
    TapDone();
    EXPECT_EQ(Find(u"Dialog", u"LXInfo"), nullptr);
    // The rename that failed (lxcpl.cpl was active already) set the reset-needed flag all the same.
    Answer(u"No");
    TapDone();
    Finish();
    EXPECT_EQ(lx::shell::PendingMessageBoxAnswers(Dev()), 0u) << "the reset question was not asked";
}

TEST_F(VersionTest, ShowsEachModulesOwnVersionAndNothingForAModuleWithout) {
    Install("lxkbd.dll", u"\\Windows\\lxkbd.dll");
    HWND dialog = OpenVersion();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, IDC_VER_PRODUCT), u"9.5.0.1");
    EXPECT_EQ(Text(dialog, IDC_VER_DRIVER_LABEL), u"lxhw.dll");
    EXPECT_EQ(Text(dialog, IDC_VER_DRIVER), u"9.5.0.1");
    EXPECT_EQ(Text(dialog, IDC_VER_MANAGER), u"") << "the stand-in manager has no version";
    EXPECT_EQ(Text(dialog, IDC_VER_IM), u"9.5.0.1");
    EXPECT_EQ(Text(dialog, IDC_VER_MODULE), u"") << "no full-screen keyboard installed";
    EXPECT_TRUE(Visible(dialog, IDC_VER_LIST));
    TapDone();
    TapDone();
    Finish();
}

TEST_F(VersionTest, TheKeyboardEditionShowsFourVersionsAndNoTranslations) {
    SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode2", 1);
    HWND sheet = OpenSheet(-1, u"Lexora Keyboard");
    ASSERT_NE(sheet, nullptr);
    TapControl(Page(sheet), IDC_GEN_VERSION);
    HWND dialog = Find(u"Dialog", u"LXInfo");
    ASSERT_NE(dialog, nullptr);
    for (int id : {IDC_VER_PRODUCT, IDC_VER_DRIVER, IDC_VER_MANAGER, IDC_VER_IM})
        EXPECT_TRUE(Visible(dialog, id)) << id;
    for (int id : {IDC_VER_HOST, IDC_VER_MODULE, IDC_VER_THM, IDC_VER_EDITOR, IDC_VER_LIST, IDC_VER_ACTIVATE})
        EXPECT_FALSE(Visible(dialog, id)) << id;
    TapDone();
    TapDone();
    Finish();
}

// An open request while the applet's dialog is up brings that dialog forward and makes no second sheet.
TEST_F(VersionTest, AnOpenRequestWhileTheDialogIsUpBringsItForward) {
    HWND dialog = OpenVersion();
    ASSERT_NE(dialog, nullptr);
    int result = int(OnDevice([]() -> DWORD {
        HMODULE m = LoadLibraryW(u"lxcpl.cpl");
        auto open = m ? reinterpret_cast<int (*)(HWND)>(GetProcAddressW(m, u"KbdSettings")) : nullptr;
        DWORD r = open ? DWORD(open(nullptr)) : 99;
        if (m) FreeLibrary(m);
        return r;
    }));
    EXPECT_EQ(result, 0);
    HWND front = nullptr;
    int sheets = 0;
    OnDeviceVoid([&] {
        front = GetForegroundWindow();
        for (HWND w = FindWindowW(u"Dialog", nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            WCHAR title[64] = {};
            GetWindowTextW(w, title, 64);
            if (std::u16string(title) == kTitle) ++sheets;
        }
    });
    EXPECT_EQ(front, dialog);
    EXPECT_EQ(sheets, 1);
    TapDone();
    TapDone();
    Finish();
}

// A module name too long for a translation's path is refused, not written past a buffer.
TEST_F(VersionTest, ATranslationNameTooLongForAPathIsNotRenamed) {
    bool renamed = true;
    OnDeviceVoid([&] { renamed = lxcpl::SwitchTranslation(std::u16string(520, u'm'), 0x405, true); });
    EXPECT_FALSE(renamed);
}

}  // namespace
}  // namespace lxcpl::test
