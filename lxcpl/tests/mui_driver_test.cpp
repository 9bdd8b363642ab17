// lxmuidrv.dll's AddMui in both localization modes: the module's active translation of the chosen language
// is attached, so its strings come out translated; a switched-off translation never is.
#include <gtest/gtest.h>

#include "cpl_fixture.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "lxcpl_res.h"

namespace lxcpl::test {
namespace {

constexpr const char16_t* kDriver = u"Drivers\\BuiltIn\\lxmui";

struct MuiCase {
    const char* description;
    bool hookMode;
    std::optional<DWORD> enable;  // the driver key's Enable
    const char16_t* locale;       // the driver key's Locale (null: none)
    bool switchedOff;             // the Czech translation renamed to .mu_
    const char16_t* expected;     // the applet's name for its General page afterwards
};

class MuiDriverTest : public CplTest, public ::testing::WithParamInterface<MuiCase> {
  protected:
    bool HookMode() const override { return GetParam().hookMode; }
};

TEST_P(MuiDriverTest, AddMuiAttachesTheActiveTranslation) {
    const MuiCase& c = GetParam();
    if (c.enable) SetDword(HKEY_LOCAL_MACHINE, kDriver, u"Enable", *c.enable);
    if (c.locale) SetString(HKEY_LOCAL_MACHINE, kDriver, u"Locale", c.locale);
    // The device's own loader stays out of it: the device's language is English.
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x409);
    if (c.switchedOff)
        OnDeviceVoid([] { MoveFileW(u"\\Windows\\lxcpl.cpl.0405.mui", u"\\Windows\\lxcpl.cpl.0405.mu_"); });
    std::u16string name;
    OnDeviceVoid([&] {
        HMODULE applet = LoadLibraryW(u"lxcpl.cpl");
        ASSERT_NE(applet, nullptr);
        HMODULE driver = LoadLibraryW(u"lxmuidrv");
        ASSERT_NE(driver, nullptr);
        auto addMui = reinterpret_cast<int (*)(HMODULE, DWORD)>(GetProcAddressW(driver, u"AddMui"));
        ASSERT_NE(addMui, nullptr);
        addMui(applet, 0);
        // The driver is loaded for the call only; what it attached stays.
        FreeLibrary(driver);
        WCHAR text[64] = {};
        LoadStringW(applet, IDS_GENERAL, text, 64);
        name = text;
        FreeLibrary(applet);
    });
    EXPECT_EQ(name, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MuiDriverTest,
    ::testing::Values(MuiCase{"driver_mode_on", false, 1, u"0405", false, u"Obecné"},
                      MuiCase{"driver_mode_off", false, 2, u"0405", false, u"General"},
                      MuiCase{"driver_mode_no_key", false, std::nullopt, nullptr, false, u"General"},
                      MuiCase{"driver_mode_german", false, 3, u"0407", false, u"Allgemein"},
                      MuiCase{"driver_mode_switched_off", false, 1, u"0405", true, u"General"},
                      MuiCase{"hook_mode", true, std::nullopt, u"0407", false, u"Allgemein"},
                      MuiCase{"hook_mode_no_language", true, std::nullopt, nullptr, false, u"General"}),
    [](const auto& info) { return std::string(info.param.description); });

}  // namespace
}  // namespace lxcpl::test
