// The manager on the device: its icon after start, the taskbar menu opened and chosen by taps, the layout
// items and the slot switches they make, and the menu's commands (About, Help, Character map, Settings).
#include "manager_fixture.h"

#include "about_key.h"

using namespace lxintl::test;

namespace {

// The applet's commands as its English menu shows them, before the layout items.
constexpr const char* kCommands =
    "menu 1\n"
    "  40001 \"About\"\n"
    "  40011 \"Help\"\n"
    "  40007 \"Character map\"\n"
    "  40004 \"Settings\"\n"
    "  ----\n";

class MenuTest : public ManagerTest, public ::testing::WithParamInterface<std::string> {
  protected:
    std::string Profile() const override { return GetParam(); }
};

TEST_P(MenuTest, TheIconOpensTheMenuAndALayoutChosenBecomesTheInputMethod) {
    Start();
    HWND manager = Manager();
    ASSERT_NE(manager, nullptr);
    OnDeviceVoid([&] { EXPECT_FALSE(IsWindowVisible(manager)); });
    // The start re-applies the current slot.
    EXPECT_EQ(CurrentSlot(), 1);
    EXPECT_EQ(PanelLabel(), u"English (US)");
    Screenshot("icon_" + GetParam() + ".png");

    EXPECT_EQ(OpenMenu(), std::string(kCommands) +
                              "  1 \"English (US)\" checked\n"
                              "  2 \"Czech (QWERTZ)\"\n"
                              "  3 \"German\"\n");
    Screenshot("menu_" + GetParam() + ".png");
    Session("choose Czech (QWERTZ)\n");
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(ActiveSlot(), 2u);
    EXPECT_EQ(CurrentSlot(), 2);
    EXPECT_EQ(PanelLabel(), u"Czech (QWERTZ)");
    // The check mark follows the switch.
    EXPECT_EQ(OpenMenu(), std::string(kCommands) +
                              "  1 \"English (US)\"\n"
                              "  2 \"Czech (QWERTZ)\" checked\n"
                              "  3 \"German\"\n");
}

INSTANTIATE_TEST_SUITE_P(Screens, MenuTest, ::testing::Values("qvga", "vga"));

// The layout items the menu lists for the slots in the registry, and what choosing one of them does. (The
// start itself ends with the applet's default input method current, whatever the slot.)
struct SlotCase {
    const char* name;
    std::vector<Layout> layouts;  // an empty key leaves a gap, an empty text a layout without Text
    DWORD activeAtStart;
    std::string items;  // the menu after the separator
    DWORD activeAfterStart;
    std::string choose;  // an item to choose by a tap
    UINT command;        // or, for an item off the screen, its command
    int currentAfterChoice;
};

std::vector<Layout> Numbered(int n) {
    std::vector<Layout> out;
    for (int i = 1; i <= n; ++i) {
        auto s = lx::FromUtf8(std::to_string(i));
        out.push_back({u"L" + s, u"Layout " + s});
    }
    return out;
}

std::string NumberedItems(int n, int checked) {
    std::string out;
    for (int i = 1; i <= n; ++i)
        out += "  " + std::to_string(i) + " \"Layout " + std::to_string(i) + "\"" + (i == checked ? " checked" : "") +
               (i > 16 ? " grayed" : "") + "\n";
    return out;
}

class SlotItemsTest : public ManagerTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotItemsTest, ListsTheSlotsWithTheCurrentOneChecked) {
    const SlotCase& c = GetParam();
    SetLayouts(c.layouts);
    SetActiveSlot(c.activeAtStart);
    Start();
    EXPECT_EQ(ActiveSlot(), c.activeAfterStart);
    EXPECT_EQ(OpenMenu(), kCommands + c.items);
    SelectSlot(2);
    if (c.command) {
        // The item lies below the screen's edge: the menu is closed by a tap beside it, and the command
        // arrives as the menu would send it.
        Session("tap 2 200\n");
        HWND manager = Manager();
        OnDeviceVoid([&] { PostMessageW(manager, WM_COMMAND, c.command, 0); });
        Idle();
    } else {
        Session("choose " + c.choose + "\n");
    }
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(CurrentSlot(), c.currentAfterChoice);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotItemsTest,
    ::testing::Values(
        SlotCase{"NoActiveSlotYetBecomesSlot1", kThreeLayouts, 0,
                 "  1 \"English (US)\" checked\n  2 \"Czech (QWERTZ)\"\n  3 \"German\"\n", 1, "German", 0, 3},
        SlotCase{"AMissingSlotEndsTheList",
                 {{u"English", u"English (US)"}, {u"Czech", u"Czech (QWERTZ)"}, {u"", u""}, {u"German", u"German"}},
                 2, "  1 \"English (US)\"\n  2 \"Czech (QWERTZ)\" checked\n", 2, "English (US)", 0, 1},
        SlotCase{"ALayoutWithoutTextHasNoItem",
                 {{u"English", u"English (US)"}, {u"NoText", u""}, {u"German", u"German"}}, 3,
                 "  1 \"English (US)\"\n  3 \"German\" checked\n", 3, "German", 0, 3},
        // Slots up to 16 have an input method class, so slot 12 is switched to like any other.
        SlotCase{"Slot12IsSwitchedTo", Numbered(12), 12, NumberedItems(12, 12), 12, "", 12, 12},
        // At most 25 items; those past the sixteen classes cannot be chosen.
        SlotCase{"TwentyFiveItemsAtMost", Numbered(30), 20, NumberedItems(25, 20), 20, "", 20, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, ASlotDeletedWhileTheMenuIsOpenSwitchesToSlot1) {
    SetActiveSlot(3);
    Start();
    SelectSlot(3);
    OpenMenu();
    OnDeviceVoid([] {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kActive, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        RegDeleteValueW(key, u"2");
        RegCloseKey(key);
    });
    Session("choose Czech (QWERTZ)\n");
    EXPECT_EQ(ActiveSlot(), 1u);
    EXPECT_EQ(CurrentSlot(), 1);
    EXPECT_EQ(PanelLabel(), u"English (US)");
}

TEST_F(ManagerTest, AChosenSlotLeavesOtherInputMethodsAloneWhenNoneOfOursIsUp) {
    // Another input method in the panel: the notice has no window to go to, the switch still happens.
    Start();
    OnDeviceVoid([] {
        CLSID none{};
        SipGetCurrentIM(&none);
    });
    OpenMenu();
    Session("choose German\n");
    EXPECT_EQ(CurrentSlot(), 3);
    EXPECT_EQ(PanelLabel(), u"German");
}

// ---- the commands ----

// The rows and columns of the screen inside r that hold a link's blue.
std::vector<POINT> BluePoints(lx::Device& dev, RECT r) {
    lx::user::ComposeScreen(dev);
    auto screen = lx::user::ScreenSurface(dev);
    std::vector<POINT> out;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) {
            COLORREF c = screen->GetPixel(x, y);
            if (GetBValue(c) > 0xB0 && GetRValue(c) < 0x40 && GetGValue(c) < 0x40) out.push_back({x, y});
        }
    return out;
}

class AboutTest : public ManagerTest, public ::testing::WithParamInterface<std::string> {
  protected:
    std::string Profile() const override { return GetParam(); }
};

TEST_P(AboutTest, ShowsThePageWithItsTitleAndReappliesTheSlotWhenDone) {
    Start();
    OpenMenu();
    Session("choose About\n");
    HWND about = Foreground();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(TitleOf(about), u"About Lexora");
    Screenshot("about_" + GetParam() + ".png");
    // Meanwhile another slot became current behind the manager's back.
    SelectSlot(3);
    ASSERT_EQ(CurrentSlot(), 3);
    // Done: the taskbar's ok button at its right end.
    int bar = lx::shell::TaskbarHeight(Dev());
    int width = lx::user::ScreenSurface(Dev())->Width();
    Session("tap " + std::to_string(width - bar / 2) + " " + std::to_string(bar / 2) + "\n");
    EXPECT_EQ(Find(u"Dialog", u"About Lexora"), nullptr);
    EXPECT_EQ(CurrentSlot(), 1);
}

TEST_P(AboutTest, ALinkOpensTheHelpAtItsTopic) {
    Start();
    OpenMenu();
    Session("choose About\n");
    HWND about = Foreground();
    RECT r{};
    OnDeviceVoid([&] { GetWindowRect(about, &r); });
    auto blue = BluePoints(Dev(), r);
    ASSERT_FALSE(blue.empty()) << "no link drawn";
    // The links are three lines; the last blue row belongs to the last link, "Suggest words".
    POINT last = blue.back();
    LONG x = last.x;
    for (const POINT& p : blue)
        if (p.y == last.y) x = std::min(x, p.x);
    Session("tap " + std::to_string(x + 2) + " " + std::to_string(last.y - 2) + "\n");
    HWND help = Find(u"PegHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(TitleOf(help), u"Lexora Help");
    int pos = -1;
    OnDeviceVoid([&] { pos = GetScrollPos(GetWindow(help, GW_CHILD), SB_VERT); });
    EXPECT_GT(pos, 0) << "the help is not at the topic";
}

INSTANTIATE_TEST_SUITE_P(Screens, AboutTest, ::testing::Values("qvga", "vga"));

// An about page of any bytes shows what it can: the title is the page's when it has one.
struct PageCase {
    const char* name;
    std::optional<std::string> plain;  // the page before scrambling; nullopt: no file
    bool scramble;
    std::u16string title;
};

class AboutPageTest : public ManagerTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(AboutPageTest, ShowsWhatThePageHolds) {
    const PageCase& c = GetParam();
    std::u16string path = std::u16string(kInstallDir) + u"\\about.xht";
    if (!c.plain) {
        OnDeviceVoid([&] { DeleteFileW(path.c_str()); });
    } else {
        std::string bytes = *c.plain;
        if (c.scramble) lx::intl::ScrambleAbout(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        PutFile(path, bytes);
    }
    Start();
    OpenMenu();
    Session("choose About\n");
    HWND about = Foreground();
    WCHAR cls[32] = {};
    OnDeviceVoid([&] { GetClassNameW(about, cls, 32); });
    ASSERT_EQ(std::u16string(cls), u"Dialog");
    EXPECT_EQ(TitleOf(about), c.title);
    HWND view = nullptr;
    OnDeviceVoid([&] { view = GetWindow(about, GW_CHILD); });
    ASSERT_NE(view, nullptr);
    OnDeviceVoid([&] { EXPECT_TRUE(IsWindowVisible(view)); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutPageTest,
    ::testing::Values(
        PageCase{"Missing", std::nullopt, false, u""},
        // Titles are 8-bit text of code page 1250; 0x80 has no character there.
        PageCase{"CentralEuropeanTitle", "<html><title>P\x9Ai \x80</title><p>x</p></html>", true,
                 u"P\u0161i \uFFFE"},
        PageCase{"EndsAtAZeroByte", std::string("<title>Short</title>") + '\0' + "<title>Long</title>", true, u"Short"},
        PageCase{"NotScrambled", "<html><title>About</title></html>", false, u""},
        PageCase{"Noise", std::string("\xff\xfe<\x01<<title") + '\0' + ">>&#;&", true, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, HelpOpensTheContents) {
    Start();
    OpenMenu();
    Session("choose Help\n");
    HWND help = Find(u"PegHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(TitleOf(help), u"Lexora Help");
    auto scroll = [&](HWND viewer) {
        int pos = -1;
        OnDeviceVoid([&] { pos = GetScrollPos(GetWindow(viewer, GW_CHILD), SB_VERT); });
        return pos;
    };
    int contents = scroll(help);
    // The contents' place, against the viewer at another topic of the same page.
    OnDeviceVoid([&] { PostMessageW(help, WM_CLOSE, 0, 0); });
    Idle();
    Dev().Start(u"\\Windows\\peghelp.exe", u"file:TalNls.htm#Version info");
    Idle();
    HWND other = Find(u"PegHelp");
    ASSERT_NE(other, nullptr);
    EXPECT_LT(contents, scroll(other));
}

TEST_F(ManagerTest, SettingsOpensTheSheet) {
    Start();
    OpenMenu();
    Session("choose Settings\n");
    std::string shown = Session("dialog\n");
    EXPECT_NE(shown.find("Dialog \"Lexora"), std::string::npos) << shown;
    EXPECT_NE(shown.find("0 Dialog \"General\""), std::string::npos) << shown;
}

TEST_F(ManagerTest, CharacterMapRunsASecondCopyThatCallsTheApplet) {
    Start();
    OpenMenu();
    Session("choose Character map\n");
    // The applet has no character map yet: the second copy finds no export and ends; the manager stays.
    EXPECT_NE(Manager(), nullptr);
    int managers = 0;
    OnDeviceVoid([&] {
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            WCHAR cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (std::u16string_view(cls) == lx::intl::kManagerClass) ++managers;
        }
    });
    EXPECT_EQ(managers, 1);
}

TEST_F(ManagerTest, WithoutTheAppletTheMenuDoesNotOpen) {
    Start();
    OnDeviceVoid([] { DeleteFileW(u"\\Windows\\lxcpl.cpl"); });
    auto icon = IconPoint();
    ASSERT_TRUE(icon);
    Session("tap " + std::to_string(icon->x) + " " + std::to_string(icon->y) + "\n");
    EXPECT_FALSE(MenuOpen());
    EXPECT_NE(Manager(), nullptr);
}

TEST_F(ManagerTest, ASecondStartEndsAndLeavesTheRunningManager) {
    Start();
    HWND first = Manager();
    ASSERT_NE(first, nullptr);
    OpenMenu();
    ASSERT_TRUE(MenuOpen());
    // Started again while the menu is open: the new copy ends at once, the menu stays open.
    auto second = Start();
    EXPECT_EQ(Dev().Wait(second), 0u);
    EXPECT_TRUE(MenuOpen());
    EXPECT_EQ(Manager(), first);
    Session("choose German\n");
    EXPECT_EQ(CurrentSlot(), 3);
}

TEST_F(ManagerTest, TheIconOffValueHidesTheIconForGood) {
    OnDeviceVoid([] { lx::RegWriteDword(HKEY_CURRENT_USER, kOptions, u"LxintlIcoOff", 0); });
    Start();
    ASSERT_NE(Manager(), nullptr);
    EXPECT_FALSE(IconPoint());
    // Removed later: the next icon operation changes an icon that was never added.
    OnDeviceVoid([] {
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, kOptions, 0, KEY_ALL_ACCESS, &key);
        RegDeleteValueW(key, u"LxintlIcoOff");
        RegCloseKey(key);
    });
    HWND manager = Manager();
    OnDeviceVoid([&] { PostMessageW(manager, lx::intl::MGR_REFRESH, 0, 0); });
    Idle();
    EXPECT_FALSE(IconPoint());
}

}  // namespace
