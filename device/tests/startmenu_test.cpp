// The Start menu: a tap on the start icon opens a popup of \Windows\Start Menu's shortcuts and folders by
// their file names, so that a rename (by the localization engine or by hand) shows at the next opening; a
// tap on a shortcut starts it, a tap outside closes the menu. Scripts drive it with `menu` and `choose`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display/session.h"
#include "kernel/regutil.h"
#include "lx/files.h"
#include "lx/menus.h"
#include "lx/modules.h"
#include "lx/nls.h"
#include "lx/registry.h"
#include "lx/shell.h"
#include "shell/msgbox.h"
#include "tests/factory_fixture.h"
#include "tests/modules/shell/shell_helpers.h"
#include "user/menu.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr char16_t kMenu[] = u"\\Windows\\Start Menu";

// The screen a case runs on.
struct Screen {
    const char* name;
    std::string profile;
    int dpi;
};

class StartMenuTest : public ShellTest, public ::testing::WithParamInterface<Screen> {
  protected:
    std::string ProfileExtra() override { return GetParam().profile; }
    void SetUp() override {
        ShellTest::SetUp();
        Install("shellprog.exe", u"\\Windows\\shellprog.exe");
        Do([&] {
            for (const char16_t* dir :
                 {u"\\Windows\\Start Menu", u"\\Windows\\Start Menu\\Programs",
                  u"\\Windows\\Start Menu\\Programs\\Games", u"\\Windows\\Start Menu\\Settings"})
                CreateDirectoryW(dir, nullptr);
            Shortcut(u"\\Top Prog.lnk", u"\"\\Windows\\shellprog.exe\"");
            Shortcut(u"\\Programs\\Shell Prog.lnk", u"\"\\Windows\\shellprog.exe\"");
            Shortcut(u"\\Programs\\broken.lnk", u"\"\\Windows\\missing.exe\"");
            Shortcut(u"\\Programs\\Secret.lnk", u"\"\\Windows\\shellprog.exe\"");
            SetFileAttributesW(u"\\Windows\\Start Menu\\Programs\\Secret.lnk", FILE_ATTRIBUTE_HIDDEN);
            Shortcut(u"\\Programs\\readme.txt", u"not a shortcut");
            Shortcut(u"\\Settings\\Owner & Info.lnk", u"\"\\Windows\\shellprog.exe\"");
        });
    }
    static void Shortcut(const std::u16string& under, const std::u16string& target) {
        std::u16string path = std::u16string(kMenu) + under;
        ASSERT_TRUE(SHCreateShortcutW(path.data(), const_cast<LPWSTR>(target.c_str())));
    }
    int Scaled(int v) { return v * GetParam().dpi / 96; }
    void TapStart() { Tap(Scaled(13), Scaled(13)); }

    // The open popups, outermost first, one line per item: its text, " >" for a submenu, " (grayed)".
    std::vector<std::vector<std::string>> Popups() {
        std::vector<std::vector<std::string>> out;
        for (const user::OpenMenu& m : user::OpenPopupMenus(Dev())) {
            std::vector<std::string> items;
            for (const user::OpenMenuItem& i : m.items)
                items.push_back(i.separator
                                    ? "----"
                                    : ToUtf8(i.text) + (i.popup ? " >" : "") + (i.grayed ? " (grayed)" : ""));
            out.push_back(items);
        }
        return out;
    }
    // Taps the visible menu item that reads `text`, through the session command scripts use.
    std::string Session(const std::string& script) {
        std::ostringstream out;
        auto r = display::RunSession(Dev(), script, out);
        EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
        return out.str();
    }
    bool Started() {
        DWORD seen = 0;
        Do([&] {
            seen = RegReadDword(HKEY_LOCAL_MACHINE, u"Software\\LxShellTest", u"Taskbar").value_or(0);
        });
        return seen == 1;
    }
};

TEST_P(StartMenuTest, ListsTheFoldersAndShortcutsByTheirNames) {
    TapStart();
    using Items = std::vector<std::string>;
    ASSERT_EQ(Popups(),
              (std::vector<Items>{{"Today", "----", "Top Prog", "----", "Programs >", "Settings >"}}));
    Session("choose Programs\n");
    // Folders first; hidden files and files that are not shortcuts are not entries; names sort ignoring case.
    auto open = Popups();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1], (Items{"Games >", "broken", "Shell Prog"}));
    Session("choose Games\n");
    open = Popups();
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[2], Items{"(Empty) (grayed)"});
    WriteScreen(std::string("startmenu_programs_") + GetParam().name + ".png");

    // The session's listing reads the same, and an ampersand in a name stays one.
    Session("choose Settings\n");
    std::string listing = Session("menu\n");
    EXPECT_NE(listing.find("\"Programs\" popup"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"Owner & Info\""), std::string::npos) << listing;

    // Every popup lies inside the screen and below the taskbar.
    int width = user::ScreenSurface(Dev())->Width(), height = user::ScreenSurface(Dev())->Height();
    for (const user::OpenMenu& m : user::OpenPopupMenus(Dev())) {
        EXPECT_GE(m.rect.left, 0);
        EXPECT_GE(m.rect.top, Scaled(26));
        EXPECT_LE(m.rect.right, width);
        EXPECT_LE(m.rect.bottom, height);
    }
    WriteScreen(std::string("startmenu_settings_") + GetParam().name + ".png");
}

// A shortcut or folder renamed, by the localization engine's renamepaths and renameitems sections or by a
// plain file rename, shows under its new name the next time the menu opens; the engine's off run brings
// the old names back.
TEST_P(StartMenuTest, RenamedEntriesShowUnderTheirNewNames) {
    Install("lxloc.dll", u"\\Windows\\lxloc.dll");
    const std::u16string script = u"\\Temp\\menu.0405", log = u"\\Temp\\menu.log";
    Do([&] {
        CreateDirectoryW(u"\\Temp", nullptr);
        std::u16string text =
            u"@renamepaths\r\n"
            u"\\Windows\\Start Menu\\Programs;\\Windows\\Start Menu\\Programs\r\n"
            u"\\Windows\\Start Menu\\Programs\\Games;\\Windows\\Start Menu\\Programs\\Hry\r\n"
            u"@renameitems\r\n"
            u"Shell Prog.lnk;Poznámky.lnk\r\n";
        HANDLE h = CreateFileW(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, text.data(), DWORD(text.size() * 2), &written, nullptr);
        CloseHandle(h);
    });
    auto engine = [&](int on) {
        HRESULT hr = -1;
        Do([&] {
            HMODULE lib = LoadLibraryW(u"\\Windows\\lxloc.dll");
            ASSERT_NE(lib, nullptr);
            using Fn = HRESULT (*)(int, const WCHAR*, const WCHAR*);
            auto localize = reinterpret_cast<Fn>(GetProcAddress(lib, "LocalizeEx"));
            ASSERT_NE(localize, nullptr);
            hr = localize(on, script.c_str(), log.c_str());
            FreeLibrary(lib);
        });
        return hr;
    };
    auto programs = [&] {
        TapStart();
        Session("choose Programs\n");
        auto open = Popups();
        Tap(Scaled(230), Scaled(310));
        EXPECT_TRUE(user::OpenPopupMenus(Dev()).empty());
        return open.size() == 2 ? open[1] : std::vector<std::string>{};
    };
    using Items = std::vector<std::string>;

    EXPECT_EQ(engine(1), S_OK);
    EXPECT_EQ(programs(), (Items{"Hry >", "broken", "Poznámky"}));
    EXPECT_EQ(engine(0), S_OK);
    EXPECT_EQ(programs(), (Items{"Games >", "broken", "Shell Prog"}));

    BOOL moved = FALSE;
    Do([&] {
        moved = MoveFileW(u"\\Windows\\Start Menu\\Top Prog.lnk", u"\\Windows\\Start Menu\\Kalkulačka.lnk");
    });
    ASSERT_TRUE(moved);
    TapStart();
    auto open = Popups();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0][2], "Kalkulačka");
    WriteScreen(std::string("startmenu_renamed_") + GetParam().name + ".png");
}

TEST_P(StartMenuTest, ChoosingAShortcutStartsItsProgram) {
    TapStart();
    Session("choose Programs\nchoose Shell Prog\n");
    EXPECT_TRUE(user::OpenPopupMenus(Dev()).empty()) << "the menu closes on a choice";
    EXPECT_TRUE(Started());

    // Today brings the Today screen to the front.
    HWND app = SolidWindow(RGB(255, 255, 255), RECT{0, Scaled(26), 100, 100});
    HWND front = nullptr;
    Do([&] { front = GetForegroundWindow(); });
    ASSERT_EQ(front, app);
    TapStart();
    Session("choose Today\n");
    Do([&] { front = GetForegroundWindow(); });
    EXPECT_EQ(front, Find(shell::kDesktopClass));
}

// A hardware keyboard works the open menu although the taskbar never comes to the front: the arrows move
// through it and open submenus, Enter (the action key) opens the item, Left and Escape close a submenu and
// Escape the menu; the program in front gets none of those keys, and gets keys again once the menu closes.
TEST_P(StartMenuTest, KeysWorkTheOpenMenu) {
    HWND app = SolidWindow(RGB(255, 255, 255), RECT{0, Scaled(26), Scaled(240), Scaled(320)});
    // The hot item of each open popup, outermost first; "" where none is.
    auto hot = [&] {
        std::vector<std::string> out;
        for (const user::OpenMenu& m : user::OpenPopupMenus(Dev())) {
            out.emplace_back();
            for (const user::OpenMenuItem& i : m.items)
                if (i.hot) out.back() = ToUtf8(i.text);
        }
        return out;
    };
    using Hot = std::vector<std::string>;
    TapStart();
    MessageLog().clear();
    struct Step {
        const char* keys;
        Hot hot;
    };
    const Step steps[] = {
        {"key DOWN press\n", {"Today"}},
        {"key DOWN press\nkey DOWN press\n", {"Programs"}},  // over the separators
        {"key UP press\n", {"Top Prog"}},
        {"key DOWN press\nkey RIGHT press\n", {"Programs", "Games"}},
        {"key DOWN press\nkey DOWN press\n", {"Programs", "Shell Prog"}},
        {"key LEFT press\n", {"Programs"}},
        {"key RETURN press\n", {"Programs", "Games"}},
        {"key ESCAPE press\n", {"Programs"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        Session(step.keys);
        EXPECT_EQ(hot(), step.hot);
        if (step.hot.back() == "Shell Prog")
            WriteScreen(std::string("startmenu_keys_") + GetParam().name + ".png");
    }
    Session("key ESCAPE press\n");
    EXPECT_TRUE(Popups().empty()) << "Escape on the outermost popup closes the menu";
    for (const Logged& e : LogOf({app})) EXPECT_NE(e.msg, UINT(WM_KEYDOWN)) << "the menu took the keys";
    EXPECT_FALSE(Started());

    Session("key A press\n");
    bool typed = false;
    for (const Logged& e : LogOf({app})) typed = typed || (e.msg == UINT(WM_KEYDOWN) && e.wParam == 'A');
    EXPECT_TRUE(typed) << "keys reach the program in front again";

    // Enter on a shortcut opens it, as a tap does.
    TapStart();
    Session("key DOWN press\nkey DOWN press\nkey DOWN press\nkey RETURN press\n"
            "key DOWN press\nkey DOWN press\nkey RETURN press\n");
    EXPECT_TRUE(Popups().empty());
    EXPECT_TRUE(Started());
}

// The box speaks the shell's language: its text comes from shellres.dll, translated as MUI picks.
TEST_P(StartMenuTest, AShortcutWhoseProgramIsGoneSaysSo) {
    Install("shellres.dll", u"\\Windows\\shellres.dll");
    Install("shellres.dll.0405.mui", u"\\Windows\\shellres.dll.0405.mui");
    Install("shellres.dll.0407.mui", u"\\Windows\\shellres.dll.0407.mui");
    struct Case {
        DWORD enable, lang;
        const char* programs;
        std::u16string text;
    };
    const Case cases[] = {
        {0, 0x0405, "Programs", u"Cannot open the program of this shortcut."},
        {1, 0x0405, "Programy", u"Program tohoto zástupce nelze otevřít."},
        {1, 0x0407, "Programme", u"Das Programm dieser Verknüpfung kann nicht geöffnet werden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enable ? c.lang : 0);
        Do([&] {
            RegWriteDword(HKEY_LOCAL_MACHINE, u"MUI", u"Enable", c.enable);
            RegWriteDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", c.lang);
        });
        TapStart();
        Session(std::string("choose ") + c.programs + "\nchoose broken\n");
        std::u16string caption, text;
        Do([&] {
            WCHAR buffer[64] = {};
            if (HWND box = FindWindowW(shell::kMessageBoxClass, nullptr)) GetWindowTextW(box, buffer, 64);
            caption = buffer;
            if (!shell::StateOf(Dev()).boxes.empty()) text = shell::StateOf(Dev()).boxes.back()->text;
        });
        EXPECT_EQ(caption, u"broken") << "a box named after the shortcut";
        EXPECT_EQ(text, c.text);
        if (c.lang == 0x0407 && c.enable)
            WriteScreen(std::string("startmenu_broken_0407_") + GetParam().name + ".png");
        Session("answer OK\n");
        EXPECT_FALSE(Started());
        EXPECT_EQ(Find(shell::kMessageBoxClass), nullptr);
    }
}

// A tap outside closes the menu and goes no further: the window under it sees no pen going down, and a
// tap on the start icon while the menu is open closes it rather than opening it again.
TEST_P(StartMenuTest, ATapOutsideClosesTheMenu) {
    HWND app = SolidWindow(RGB(255, 255, 255), RECT{0, Scaled(26), Scaled(240), Scaled(320)});
    const COLORREF bar = AsShown(RGB(16, 52, 140));
    EXPECT_EQ(At(Scaled(2), Scaled(2)), bar);
    TapStart();
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_NE(At(Scaled(2), Scaled(2)), bar) << "the start icon shows pressed while its menu is open";
    MessageLog().clear();
    Tap(Scaled(200), Scaled(300));
    EXPECT_TRUE(Popups().empty());
    for (const Logged& e : LogOf({app})) EXPECT_NE(e.msg, UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(At(Scaled(2), Scaled(2)), bar);

    TapStart();
    ASSERT_EQ(Popups().size(), 1u);
    TapStart();
    EXPECT_TRUE(Popups().empty());
    TapStart();
    EXPECT_EQ(Popups().size(), 1u) << "the next tap opens it again";
}

// A folder with more shortcuts than a popup can show on the screen puts the rest into a further submenu at
// its end: every shortcut can be reached, and no popup runs off the screen.
TEST_P(StartMenuTest, AFullFolderGoesOnInAFurtherSubmenu) {
    const int count = 45;
    std::set<std::string> expected;
    Do([&] {
        CreateDirectoryW(u"\\Windows\\Start Menu\\Programs\\Many", nullptr);
        for (int i = 0; i < count; ++i) {
            std::string name = "Tool " + std::to_string(100 + i);
            expected.insert(name);
            Shortcut(u"\\Programs\\Many\\" + FromUtf8(name) + u".lnk", u"\"\\Windows\\shellprog.exe\"");
        }
    });
    TapStart();
    Session("choose Programs\nchoose Many\n");
    std::set<std::string> seen;
    int height = user::ScreenSurface(Dev())->Height();
    for (int level = 2; level < 10; ++level) {
        auto menus = user::OpenPopupMenus(Dev());
        ASSERT_EQ(menus.size(), size_t(level + 1));
        const user::OpenMenu& m = menus.back();
        EXPECT_GE(m.rect.top, 0);
        EXPECT_LE(m.rect.bottom, height);
        bool more = false;
        for (const user::OpenMenuItem& i : m.items) {
            if (i.popup) {
                more = true;
                EXPECT_EQ(&i, &m.items.back()) << "the further submenu comes last";
                EXPECT_LE(i.rect.bottom, height);
            } else {
                seen.insert(ToUtf8(i.text));
            }
        }
        if (!more) break;
        Session("choose \u2026\n");
    }
    EXPECT_EQ(seen, expected);
    WriteScreen(std::string("startmenu_full_") + GetParam().name + ".png");
}

// The shell's own names come from shellres.dll in the language MUI picks: Today, the Programs and Settings
// folders, and the factory's ROM shortcut to the control panel, which no localization can rename. A RAM
// shortcut of the same name keeps its name.
TEST_P(StartMenuTest, ShellNamesFollowTheMuiLanguage) {
    Install("shellres.dll", u"\\Windows\\shellres.dll");
    Install("shellres.dll.0405.mui", u"\\Windows\\shellres.dll.0405.mui");
    std::filesystem::create_directories(ImagePath() / "rom" / "Windows" / "Start Menu" / "Settings");
    auto host = temp_.Path() / "cpl.lnk";
    std::ofstream(host) << "21#\"\\Windows\\ctlpnl.exe\"";
    ASSERT_TRUE(
        Dev().Files().PutFile(host, u"\\Windows\\Start Menu\\Settings\\Control Panel.lnk", true).Ok());
    Do([] { Shortcut(u"\\Programs\\Control Panel.lnk", u"\"\\Windows\\ctlpnl.exe\""); });

    using Items = std::vector<std::string>;
    struct Case {
        DWORD enable;
        Items top, settings, programs;
    };
    const Case cases[] = {
        {1,
         {"Dnes", "----", "Top Prog", "----", "Programy >", "Nastavení >"},
         {"Ovládací panely", "Owner & Info"},
         {"Games >", "broken", "Control Panel", "Shell Prog"}},
        {0,
         {"Today", "----", "Top Prog", "----", "Programs >", "Settings >"},
         {"Control Panel", "Owner & Info"},
         {"Games >", "broken", "Control Panel", "Shell Prog"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enable ? "MUI in Czech" : "MUI off");
        Do([&] {
            RegWriteDword(HKEY_LOCAL_MACHINE, u"MUI", u"Enable", c.enable);
            RegWriteDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x0405);
        });
        TapStart();
        auto open = Popups();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0], c.top);
        Session("choose " + open[0][4].substr(0, open[0][4].size() - 2) + "\n");
        open = Popups();
        ASSERT_EQ(open.size(), 2u);
        EXPECT_EQ(open[1], c.programs);
        Session("choose " + open[0][5].substr(0, open[0][5].size() - 2) + "\n");
        open = Popups();
        ASSERT_EQ(open.size(), 2u);
        EXPECT_EQ(open[1], c.settings);
        if (c.enable) WriteScreen(std::string("startmenu_0405_") + GetParam().name + ".png");
        Tap(Scaled(230), Scaled(310));
        ASSERT_TRUE(Popups().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, StartMenuTest,
                         ::testing::Values(Screen{"qvga", "", 96},
                                           Screen{"vga", "width=480\nheight=640\ndpi=192\n", 192}),
                         [](const auto& info) { return std::string(info.param.name); });

// What differs from the ground inside r, cropped to its bounds: the ink of a text, row by row.
using Ink = std::vector<std::vector<COLORREF>>;
template <class Pixel>
Ink InkOf(Pixel at, RECT r, COLORREF ground) {
    int left = r.right, right = r.left, top = r.bottom, bottom = r.top;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (at(x, y) != ground) {
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
    Ink ink;
    for (int y = top; y < bottom; ++y) {
        ink.emplace_back();
        for (int x = left; x < right; ++x) ink.back().push_back(at(x, y));
    }
    return ink;
}

// The taskbar's clock in the user locale's short time format, drawn again when the locale changes and when
// the minute does; checked against the time drawn by the taskbar's font on its colours.
class TaskbarClockTest : public ShellTest, public ::testing::WithParamInterface<Screen> {
  protected:
    std::string ProfileExtra() override { return GetParam().profile; }
    int Scaled(int v) { return v * GetParam().dpi / 96; }
    COLORREF Ground() { return AsShown(RGB(16, 52, 140)); }
    // The ink of the right half of the taskbar, where the clock is when nothing else is there.
    Ink Shown() {
        int width = user::ScreenSurface(Dev())->Width();
        return InkOf([&](int x, int y) { return At(x, y); }, RECT{width / 2, 0, width, Scaled(26)}, Ground());
    }
    Ink Drawn(const std::u16string& text) {
        Ink ink;
        Do([&] {
            const int w = Scaled(120), h = Scaled(26);
            HDC screen = GetDC(nullptr);
            HDC dc = CreateCompatibleDC(screen);
            HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
            HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
            RECT all{0, 0, w, h};
            HBRUSH bar = CreateSolidBrush(RGB(16, 52, 140));
            FillRect(dc, &all, bar);
            DeleteObject(bar);
            LOGFONTW lf{};
            lf.lfHeight = -Scaled(12);
            lf.lfWeight = 400;
            std::u16string face = u"Tahoma";
            std::copy(face.begin(), face.end(), lf.lfFaceName);
            HFONT font = CreateFontIndirectW(&lf);
            HGDIOBJ oldFont = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(255, 255, 255));
            DrawTextW(dc, text.c_str(), int(text.size()), &all,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            ink = InkOf([&](int x, int y) { return AsShown(GetPixel(dc, x, y)); }, all, Ground());
            SelectObject(dc, oldFont);
            DeleteObject(font);
            SelectObject(dc, oldBitmap);
            DeleteObject(bitmap);
            DeleteDC(dc);
            ReleaseDC(nullptr, screen);
        });
        return ink;
    }
    void SetLocale(LCID lcid) {
        Do([&] {
            SetUserDefaultLCID(lcid);
            SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0);
        });
    }
};

TEST_P(TaskbarClockTest, FollowsTheUserLocaleAndTheMinute) {
    Do([] {
        SYSTEMTIME t{2026, 3, 0, 1, 14, 5, 30, 0};
        SetLocalTime(&t);
    });
    SetLocale(0x0409);
    const Ink english = Drawn(u"2:05 PM"), czech = Drawn(u"14:05");
    ASSERT_FALSE(english.empty());
    ASSERT_NE(english, czech);
    EXPECT_EQ(Shown(), english);

    SetLocale(0x0405);
    EXPECT_EQ(Shown(), czech);
    WriteScreen(std::string("taskbar_clock_0405_") + GetParam().name + ".png");
    // Thirty seconds on, the minute changes and the clock with it.
    Advance(30000);
    EXPECT_EQ(Shown(), Drawn(u"14:06"));
}

INSTANTIATE_TEST_SUITE_P(Screens, TaskbarClockTest,
                         ::testing::Values(Screen{"qvga", "", 96},
                                           Screen{"vga", "width=480\nheight=640\ndpi=192\n", 192}),
                         [](const auto& info) { return std::string(info.param.name); });

using StartMenuFactory = FactoryImageTest;

// The factory image: Programs holds Notes, and Settings -> Control Panel opens the control panel.
TEST_F(StartMenuFactory, SettingsControlPanelOpensTheControlPanel) {
    Device& device = Dev();
    std::ostringstream out;
    auto r = display::RunSession(
        device, "tap 13 13\nchoose Programs\nmenu\nchoose Settings\nmenu\nchoose Control Panel\n", out);
    ASSERT_TRUE(r.ok) << r.line << ": " << r.error << "\n" << out.str();
    EXPECT_NE(out.str().find("\"Notes\""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"Control Panel\""), std::string::npos) << out.str();
    bool shown = false;
    OnDeviceVoid([&] {
        HWND panel = FindWindowW(u"CtlPnl", nullptr);
        shown = panel && IsWindowVisible(panel) && GetForegroundWindow() == panel;
    });
    EXPECT_TRUE(shown);
}

// The factory's entries live in the object store, so the user and the localization can rename them; a
// hard reset brings the factory's names back.
TEST_F(StartMenuFactory, EntriesCanBeRenamedAndAHardResetBringsThemBack) {
    Device& device = Dev();
    auto programs = [&] {
        std::ostringstream out;
        auto r = display::RunSession(device, "tap 13 13\nchoose Programs\nmenu\ntap 230 300\n", out);
        EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
        return out.str();
    };
    BOOL moved = FALSE, folder = FALSE;
    OnDeviceVoid([&] {
        moved = MoveFileW(u"\\Windows\\Start Menu\\Programs\\Notes.lnk",
                          u"\\Windows\\Start Menu\\Programs\\Pozn\u00e1mky.lnk");
        folder = MoveFileW(u"\\Windows\\Start Menu\\Settings", u"\\Windows\\Start Menu\\Nastaven\u00ed");
    });
    EXPECT_TRUE(moved);
    EXPECT_TRUE(folder);
    std::string renamed = programs();
    EXPECT_NE(renamed.find("\"Pozn\u00e1mky\""), std::string::npos) << renamed;
    EXPECT_EQ(renamed.find("\"Notes\""), std::string::npos) << renamed;

    device.HardReset();
    std::string back = programs();
    EXPECT_NE(back.find("\"Notes\""), std::string::npos) << back;
    EXPECT_EQ(back.find("Pozn\u00e1mky"), std::string::npos) << back;
    EXPECT_TRUE(device.Files().Stat(u"\\Windows\\Start Menu\\Settings\\Control Panel.lnk").Ok());
    EXPECT_FALSE(device.Files().Stat(u"\\Windows\\Start Menu\\Nastaven\u00ed").Ok());
}

}  // namespace
