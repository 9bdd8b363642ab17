// The manager's command runner ("HAL" on every version path, the applet's exports) and its start-up
// tasks: the clean-up after removal, the preload list, the first refresh and the splash; and lxlaunch.exe.
#include "manager_fixture.h"

using namespace lxintl::test;

namespace {

// The stand-in applet instead of lxcpl.cpl: exports Charmap and hal, and no menu.
class RunnerTest : public ManagerTest {
  protected:
    void UseStandInApplet() { Install(APPLET_STANDIN_MODULE, u"\\Windows\\lxcpl.cpl"); }
    std::u16string ClipboardText() {
        std::u16string text;
        OnDeviceVoid([&] {
            if (!OpenClipboard(nullptr)) return;
            if (auto* data = static_cast<const char16_t*>(GetClipboardData(CF_UNICODETEXT))) text = data;
            CloseClipboard();
        });
        return text;
    }
};

struct CommandCase {
    const char* name;
    std::u16string commandLine;
    bool resident;      // the manager window is up afterwards
    bool halExportRan;  // the applet's "hal" export was called
};

class CommandLineTest : public RunnerTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTest, RunsTheExportOrStartsTheManager) {
    const CommandCase& c = GetParam();
    UseStandInApplet();
    auto p = Start(c.commandLine);
    if (!c.resident) {
        EXPECT_EQ(Dev().Wait(p), 0u);
    }
    EXPECT_EQ(Manager() != nullptr, c.resident);
    EXPECT_EQ(FileExists(u"\\hal.log"), c.halExportRan);
    EXPECT_EQ(Dev().SoftResetPending(), false);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest,
                         ::testing::Values(CommandCase{"LowerCaseHalIsAnExportName", u"hal", false, true},
                                           CommandCase{"AMissingExportEndsQuietly", u"NoSuchExport", false, false},
                                           CommandCase{"OneCharacterStartsTheManager", u"X", true, false},
                                           CommandCase{"EmptyStartsTheManager", u"", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, CharmapPutsTheChosenCharactersOnTheClipboard) {
    UseStandInApplet();
    auto p = Start(u"Charmap");
    EXPECT_EQ(Dev().Wait(p), 0u);
    EXPECT_EQ(ClipboardText(), u"\u010D\u0159\u017E");
    EXPECT_EQ(Manager(), nullptr);
}

// "HAL" restarts the device by the call its system version has.
class SoftResetTest : public ManagerTest, public ::testing::WithParamInterface<std::string> {
  protected:
    std::string Profile() const override { return GetParam(); }
};

TEST_P(SoftResetTest, HalRestartsTheDevice) {
    PutFile(u"\\Temp\\before-reset", "x");  // \Temp is emptied by a reset
    auto p = Dev().Start(kManagerPath, u"HAL");
    ASSERT_TRUE(p);
    lx::RunStatus status = Dev().RunUntilIdle();
    EXPECT_EQ(status.resets, 1) << GetParam();
    EXPECT_NE(status.kind, lx::RunStatus::Deadlock) << status.detail;
}

INSTANTIATE_TEST_SUITE_P(Versions, SoftResetTest, ::testing::Values("ce410", "ce420", "qvga"));

TEST_F(ManagerTest, TheRemovalShortcutEndsTheStartAfterTheCleanUp) {
    PutFile(u"\\Windows\\old.Lexora_delete.exe", "left over");
    PutFile(u"\\Windows\\other.exe", "kept");
    PutFile(u"\\Windows\\StartUp\\LXRemove.lnk", "0#");
    auto p = Start();
    EXPECT_EQ(Dev().Wait(p), 0u);
    EXPECT_EQ(Manager(), nullptr);
    EXPECT_FALSE(FileExists(u"\\Windows\\old.Lexora_delete.exe"));
    EXPECT_FALSE(FileExists(u"\\Windows\\StartUp\\LXRemove.lnk"));
    EXPECT_TRUE(FileExists(u"\\Windows\\other.exe"));
    // The next start runs normally.
    Start();
    EXPECT_NE(Manager(), nullptr);
}

// The preload list attaches the applet's translation, so the taskbar menu comes up in its language.
struct PreloadCase {
    const char* name;
    std::optional<DWORD> enable;
    std::u16string locale;
    std::string list;  // loc\preload.txt
    const char* firstItem;
};

class PreloadTest : public ManagerTest, public ::testing::WithParamInterface<PreloadCase> {};

// A folder whose copy of the Czech translation has a path of `length` characters once the locale is in.
std::string LongFolder(size_t length) {
    return "\\L" + std::string(100, 'x') + "\\M" + std::string(length - 2 - 102 - 19, 'x');
}
std::string LongFormat(size_t length) { return LongFolder(length) + "\\lxcpl.cpl.%s.mui"; }

TEST_P(PreloadTest, AttachesTheTranslationTheListNames) {
    const PreloadCase& c = GetParam();
    OnDeviceVoid([&] {
        if (c.enable) lx::RegWriteDword(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxmui", u"Enable", *c.enable);
        lx::RegWriteString(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxmui", u"Locale", c.locale);
    });
    PutFile(std::u16string(kInstallDir) + u"\\Loc\\preload.txt", c.list);
    // The longest path a translation can have (a longer one cannot exist: the reader's own tests refuse it).
    Install(std::filesystem::path(LX_TEST_MODULE_DIR) / "lxcpl.cpl.0405.mui",
            lx::FromUtf8(LongFolder(259)) + u"\\lxcpl.cpl.0405.mui");
    Start();
    std::string menu = OpenMenu();
    EXPECT_EQ(menu.substr(0, menu.find('\n', 8)), std::string("menu 1\n  40001 \"") + c.firstItem + "\"") << menu;
}

std::string ProductList() {
    std::ifstream in(LXINTL_PRELOAD_LIST, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreloadTest,
    ::testing::Values(
        PreloadCase{"TheProductsListInCzech", 1, u"0405", ProductList(), "O programu"},
        PreloadCase{"TheProductsListInGerman", 2, u"0407", ProductList(), "Info"},
        PreloadCase{"DriverNotEnabled", 0, u"0405", ProductList(), "About"},
        PreloadCase{"NoEnableValue", std::nullopt, u"0405", ProductList(), "About"},
        PreloadCase{"HeaderWithoutSemicolon", 1, u"0405", "@preload\r\n\\Windows\\lxcpl.cpl;lxcpl.cpl.%s.mui;\r\n",
                    "About"},
        PreloadCase{"PathOf259Fits", 1, u"0405", "@preload;\r\n\\Windows\\lxcpl.cpl;" + LongFormat(259) + ";\r\n",
                    "O programu"},
        PreloadCase{"AFormatDirectiveIsRefused", 1, u"0405",
                    "@preload;\r\n\\Windows\\lxcpl.cpl;\\Windows\\lxcpl.cpl.%s.mui%n;\r\n", "About"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FirstRefreshCase {
    const char* name;
    bool slot1Registered;
    bool localized;
    int currentAfterStart;
};

class FirstRefreshTest : public ManagerTest, public ::testing::WithParamInterface<FirstRefreshCase> {};

TEST_P(FirstRefreshTest, RunsTheDefaultScriptsOnlyWithoutTheInputMethod) {
    if (!GetParam().slot1Registered)
        OnDeviceVoid([] { RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f5020}"); });
    OnDeviceVoid([] { CreateDirectoryW(u"\\Program Files\\Talvero\\Lexora\\Loc", nullptr); });
    SetActiveSlot(3);
    Start();
    EXPECT_EQ(FileExists(u"\\Program Files\\Talvero\\Lexora\\Loc\\init.txt"), GetParam().localized);
    EXPECT_NE(Manager(), nullptr);
    // The applet's default input method (the product's, slot 1) is made current after the slot was
    // re-applied, when it can be; the stored slot stays.
    EXPECT_EQ(CurrentSlot(), GetParam().currentAfterStart);
    EXPECT_EQ(ActiveSlot(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstRefreshTest,
                         ::testing::Values(FirstRefreshCase{"Registered", true, false, 1},
                                           FirstRefreshCase{"NotRegistered", false, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, TheSplashShowsOnceTheDesktopIsUpForItsDuration) {
    Install(std::filesystem::path(LX_TEST_MODULE_DIR) / "splash.dll",
            std::u16string(kInstallDir) + u"\\splash\\splash.dll");
    OnDeviceVoid([] { lx::RegWriteDword(HKEY_CURRENT_USER, kProduct, u"Splash", 3000); });
    auto p = Dev().Start(kManagerPath, u"");
    ASSERT_TRUE(p);
    // Four seconds of waiting, the splash made, two seconds more before the library goes.
    Advance(6500);
    HWND splash = Find(u"Dialog", u"Lexora");
    ASSERT_NE(splash, nullptr);
    OnDeviceVoid([&] { EXPECT_TRUE(IsWindowVisible(splash)); });
    Screenshot("splash.png");
    Advance(3000);
    EXPECT_EQ(Find(u"Dialog", u"Lexora"), nullptr);
    EXPECT_NE(Manager(), nullptr);
}

TEST_F(ManagerTest, LxlaunchMakesSlot1CurrentTenTimes) {
    Install(std::filesystem::path(LX_TEST_MODULE_DIR) / "lxlaunch.exe", u"\\Windows\\lxlaunch.exe");
    SetActiveSlot(2);  // not looked at
    SelectSlot(2);
    auto p = Dev().Start(u"\\Windows\\lxlaunch.exe", u"");
    ASSERT_TRUE(p);
    Advance(29900);
    EXPECT_EQ(CurrentSlot(), 2) << "before the first wait is over";
    for (int attempt = 1; attempt <= 10; ++attempt) {
        Advance(attempt == 1 ? 200 : 5000);
        EXPECT_EQ(CurrentSlot(), 1) << "attempt " << attempt;
        SelectSlot(2, false);
    }
    EXPECT_EQ(Dev().Wait(p, 1000), 0u);
    Advance(10000);
    EXPECT_EQ(CurrentSlot(), 2) << "no attempt after the tenth";
}

}  // namespace
