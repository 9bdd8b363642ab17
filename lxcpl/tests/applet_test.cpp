// The applet's protocol with the control panel, the sheet it opens and the clean-up when it is left.
#include <gtest/gtest.h>

#include "cpl_fixture.h"
#include "lx/cpl.h"
#include "lx/icons.h"
#include "lx/modules.h"
#include "lxcpl_res.h"

namespace lxcpl::test {
namespace {

using Applet = LONG (*)(HWND, UINT, LPARAM, LPARAM);

class AppletTest : public CplTest {};

TEST_F(AppletTest, AnswersTheControlPanelsMessagesAndDescribesItself) {
    struct Answers {
        LONG init, count, inquire, other, exit;
        NEWCPLINFOW info;
        bool icon;
    } a{};
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"lxcpl.cpl");
        ASSERT_NE(m, nullptr);
        auto applet = reinterpret_cast<Applet>(GetProcAddressW(m, u"CPlApplet"));
        ASSERT_NE(applet, nullptr);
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
    EXPECT_EQ(a.info.dwSize, 468u);
    EXPECT_EQ(a.info.lData, 101);
    EXPECT_TRUE(a.icon);
    EXPECT_EQ(std::u16string(a.info.szName), u"Talvero Lexora");
    EXPECT_EQ(std::u16string(a.info.szInfo), u"International keyboard settings.");
    EXPECT_EQ(a.info.szHelpFile[0], 0);
}

struct EditionCase {
    const char* description;
    std::optional<DWORD> mode2;
    const char16_t* title;
};

class EditionTest : public CplTest, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(EditionTest, TheEditionNamesTheSheet) {
    const EditionCase& c = GetParam();
    if (c.mode2) SetDword(HKEY_LOCAL_MACHINE, kProduct, u"Mode2", *c.mode2);
    HWND sheet = OpenSheet(-1, c.title);
    ASSERT_NE(sheet, nullptr) << "no sheet titled " << lx::ToUtf8(c.title);
    TapDone();
    EXPECT_EQ(Finish(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionTest,
                         ::testing::Values(EditionCase{"missing", std::nullopt, u"Lexora Pro 9.5"},
                                           EditionCase{"zero", 0, u"Lexora Pro 9.5"},
                                           EditionCase{"five", 5, u"Lexora Pro 9.5"},
                                           EditionCase{"keyboard", 1, u"Lexora Keyboard"},
                                           EditionCase{"standard", 2, u"Lexora Standard 9.5"},
                                           EditionCase{"fullscreen", 4, u"Lexora Fullscreen"}),
                         [](const auto& info) { return std::string(info.param.description); });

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

}  // namespace
}  // namespace lxcpl::test
