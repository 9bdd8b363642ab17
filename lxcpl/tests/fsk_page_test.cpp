// The Full Screen Keyboard page through the sheet: nonsense settings shown and saved as defaults, the sound
// list, the skin copy and the notice to a running keyboard host, the hardware button that holds the editor
// and the buttons given back their commands, icons by their Icon values, and the drop-down button list.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "display/session.h"
#include "fsk_res.h"
#include "kbd_pages_fixture.h"
#include "page_fsk.h"

namespace lxcpl::test {
namespace {

// The page's zero-based place among the sheet's tabs, in the form ShowPage takes it. The
// translated pages test further down writes the same 2 out as a literal, so a change in the order
// of the tabs has to be made there too.
constexpr int kFullScreenPage = 2;

// The comma searched for is the last one because a folder name may hold commas itself:
// "\a,b\c.dll,7" gives the path "\a,b\c.dll" and the number 7. The sign stays in the number but
// not in the resource id, so -101 has the id 101. Both directions are limited to 65535.
TEST(IconRefTest, SplitsAtTheLastCommaAndClampsTheNumber) {
    struct Case {
        std::u16string value, path;
        int number;
        bool resource;
        unsigned id;
    };
    const Case cases[] = {
        {u"\\Windows\\lxcpl.cpl,-101", u"\\Windows\\lxcpl.cpl", -101, true, 101},
        {u"\\Windows\\notes.exe", u"\\Windows\\notes.exe", 0, false, 0},
        {u"\\Windows\\notes.exe,0", u"\\Windows\\notes.exe", 0, false, 0},
        {u"\\Windows\\NOTES.EXE,3", u"\\Windows\\NOTES.EXE", 3, true, 3},
        {u"\\a,b\\c.dll,7", u"\\a,b\\c.dll", 7, true, 7},
        // abs() of the most negative integer overflows: the number is clamped first.
        {u"x.dll,-2147483648", u"x.dll", -65535, true, 65535},
        {u"x.dll,99999999999999999999", u"x.dll", 65535, true, 65535},
        {u"x.dll,", u"x.dll", 0, true, 0},
    };
    for (const Case& c : cases) {
        const IconRef ref = ParseIconRef(c.value);
        EXPECT_EQ(ref.path, c.path) << lx::ToUtf8(c.value);
        EXPECT_EQ(ref.number, c.number) << lx::ToUtf8(c.value);
        EXPECT_EQ(ref.FromResource(), c.resource) << lx::ToUtf8(c.value);
        EXPECT_EQ(ref.ResourceId(), c.id) << lx::ToUtf8(c.value);
    }
    // The code becomes upper-case hexadecimal digits at the end of the path. ButtonsTest spells
    // its keys out by hand in this form and reads them back through ButtonKey, so the two must
    // agree.
    EXPECT_EQ(ButtonKey(0x40C1), u"SOFTWARE\\Microsoft\\Shell\\Keys\\40C1");
}

// Shared helpers of the page's tests. They touch the list inside OnDeviceVoid and bring the
// results out through captured locals, so assertions can run in the test body afterwards.
class FullScreenPageTest : public PagesTest {
  protected:
    // Settings and files a test wants the page to find must be in place before this call. A test
    // that saves twice calls it again after Done and goes on with the new handle.
    HWND OpenPage() {
        OpenSheet();
        return ShowPage(kFullScreenPage);
    }
    // The button rows as (text, has an icon), and the row at the selection mark.
    std::vector<std::pair<std::u16string, bool>> ButtonRows(HWND page) {
        std::vector<std::pair<std::u16string, bool>> rows;
        OnDeviceVoid([&] {
            HWND list = GetDlgItem(page, IDC_FSK_BUTTONS);
            for (int i = 0; i < ListView_GetItemCount(list); ++i) {
                char16_t text[300] = {};
                LVITEMW item{};
                // Both bits are needed. Without LVIF_IMAGE the list would leave iImage at the 0 it
                // was initialised with, and each row would count as having an icon; a row without
                // one reports a negative index.
                item.mask = LVIF_TEXT | LVIF_IMAGE;
                item.iItem = i;
                item.pszText = text;
                item.cchTextMax = 300;
                ListView_GetItem(list, &item);
                rows.emplace_back(text, item.iImage >= 0);
            }
        });
        return rows;
    }
    // A list view answers -1 when no row is marked, so the starting value here can't be mistaken
    // for a row.
    int Mark(HWND page) {
        int mark = -1;
        OnDeviceVoid([&] { mark = ListView_GetSelectionMark(GetDlgItem(page, IDC_FSK_BUTTONS)); });
        return mark;
    }
    void ChooseButton(HWND page, int row) {
        OnDeviceVoid([&] {
            HWND list = GetDlgItem(page, IDC_FSK_BUTTONS);
            // Selection state and selection mark are separate things in a list view, so both are
            // set here; Mark reads the second one. Row 0 is "(none)", which makes row 2 the button
            // 40C2 in the tests below.
            ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            ListView_SetSelectionMark(list, row);
        });
        Idle();
    }
    // The outer size in pixels, borders included. It is a difference of screen coordinates, so it
    // doesn't depend on where the page lies, and comparing it before and after a tap tells whether
    // the list is dropped down.
    SIZE ListSize(HWND page) {
        RECT r{};
        OnDeviceVoid([&] { GetWindowRect(GetDlgItem(page, IDC_FSK_BUTTONS), &r); });
        return {r.right - r.left, r.bottom - r.top};
    }
};

class NonsenseFullScreenTest : public FullScreenPageTest {
  protected:
    // Each value is one the page has to replace: ffffffff is -1 when read as signed, 32 is
    // hexadecimal for 50, and the two names of 700 characters are far longer than MAX_PATH, which
    // is 260.
    std::string ExtraReg() override {
        return "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\LXFull]\n\"VKFontSize\"=dword:ffffffff\n"
               "\"VKFontStyle\"=dword:00000000\n\"EBFontSize\"=dword:00000032\n\"Orientation\"=dword:"
               "00000007\n"
               "\"Theme\"=\"" +
               std::string(700, 'z') + "\"\n\"SoundFile\"=\"" + std::string(700, 'w') + "\"\n\n";
    }
};

TEST_F(NonsenseFullScreenTest, ShowsDefaultsAndSavesValidValues) {
    HWND page = OpenPage();
    // The boxes show sizes while the registry holds codes for them: the 10 shown here is saved as
    // 3 below, and the edit box's 12 as 5.
    EXPECT_EQ(Selected(page, IDC_FSK_FONT), u"10");
    EXPECT_EQ(Selected(page, IDC_FSK_FONTSTYLE), u"Normal");
    EXPECT_EQ(Selected(page, IDC_FSK_EDITFONT), u"12");
    // An orientation of 7 falls back to Left, which is saved as 1. Right is saved as 0, as the
    // session test at the end shows.
    EXPECT_TRUE(Checked(page, IDC_FSK_LEFT));
    EXPECT_FALSE(Checked(page, IDC_FSK_RIGHT));
    EXPECT_EQ(Selected(page, IDC_FSK_SKIN).substr(0, 5), u"Black");
    Done();
    EXPECT_EQ(Dword(kLxFull, u"VKFontSize"), 3u);
    EXPECT_EQ(Dword(kLxFull, u"VKFontStyle"), 2u);
    EXPECT_EQ(Dword(kLxFull, u"EBFontSize"), 5u);
    EXPECT_EQ(Dword(kLxFull, u"Orientation"), 1u);
    // This value and the next two are not in the registry text above, so they show what the page
    // saves for settings that were missing altogether.
    EXPECT_EQ(Dword(kLxFull, u"KillAfterClose"), 0u);
    EXPECT_EQ(Dword(kLxFull, u"Capitalize"), 1u);
    EXPECT_EQ(Dword(kLxFull, u"SoundEnabled"), 1u);
    // The unusable skin name gives way to the black skin. That counts as a change of skin, so its
    // file is also copied to the place checked next; a stored name that already matches leads to
    // no copy.
    EXPECT_EQ(String(kLxFull, u"Theme"), u"lxfkbdmblack96.lxt");
    EXPECT_EQ(FileBytes(u"\\windows\\lxfkbdth.lxt"),
              FileBytes(std::u16string(kInstall) + u"\\LXFull\\themes\\lxfkbdmblack96.lxt"));
    // No sound of that name exists, so none is chosen.
    EXPECT_EQ(String(kLxFull, u"SoundFile"), u"");
}

TEST_F(FullScreenPageTest, SoundListHoldsTheSmallSoundsAndFollowsTheBox) {
    // The three sizes pin down the limit: 19999 bytes is still listed, 20000 is not, and 10 shows
    // that there is no lower bound down to that size.
    PutBytes(u"\\Windows\\small.wav", std::string(19999, 'a'));
    PutBytes(u"\\Windows\\exact.wav", std::string(20000, 'a'));
    PutBytes(u"\\Windows\\tiny.wav", std::string(10, 'a'));
    SetString(kLxFull, u"SoundFile", u"SMALL.WAV");
    SetDword(kLxFull, u"SoundEnabled", 0);
    HWND page = OpenPage();
    const auto sounds = ComboEntries(page, IDC_FSK_SOUNDFILE);
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), u"small.wav"), sounds.end());
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), u"tiny.wav"), sounds.end());
    EXPECT_EQ(std::find(sounds.begin(), sounds.end(), u"exact.wav"), sounds.end())
        << "20000 bytes is too big";
    // The stored name was SMALL.WAV: the match ignores letter case, and the box shows the name as
    // the file has it.
    EXPECT_EQ(Selected(page, IDC_FSK_SOUNDFILE), u"small.wav");
    EXPECT_FALSE(Checked(page, IDC_FSK_SOUND));
    EXPECT_FALSE(Enabled(page, IDC_FSK_SOUNDFILE));
    // The box is set first and clicked afterwards, so that the page reacts and enables the list.
    // The click must leave the box checked, which the 1 saved at the end confirms.
    SetCheck(page, IDC_FSK_SOUND, true);
    Click(page, IDC_FSK_SOUND);
    EXPECT_TRUE(Enabled(page, IDC_FSK_SOUNDFILE));
    Choose(page, IDC_FSK_SOUNDFILE, EntryStarting(page, IDC_FSK_SOUNDFILE, u"tiny"));
    Done();
    EXPECT_EQ(String(kLxFull, u"SoundFile"), u"tiny.wav");
    EXPECT_EQ(Dword(kLxFull, u"SoundEnabled"), 1u);
}

// A window of the host's class and title that counts the notices it gets.
struct HostLog {
    int notices = 0;
    WPARAM flags = 0;
};
// A window procedure gets no pointer to the test, so the log is a global. It outlives a single
// test, which is why the test clears it before the window is created.
HostLog g_host;
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Just this message is counted; the rest goes to the default handling, which window creation
    // depends on. The flags are those of the latest notice.
    if (msg == 0x429) {
        ++g_host.notices;
        g_host.flags = wp;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(FullScreenPageTest, ANewSkinIsCopiedForTheKeyboardAndTheRunningHostIsToldToEnd) {
    g_host = {};
    StartApp([] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = u"TALVERO_FULLKBD";
        RegisterClassW(&wc);
        CreateWindowExW(0, u"TALVERO_FULLKBD", u"LXFullKbd", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                        nullptr);
    });
    // The stored skin in other letter case is the same skin: nothing is copied and no notice goes out.
    SetString(kLxFull, u"Theme", u"LXFKBDMBLACK96.LXT");
    // A copy would replace this text, so finding it unchanged after Done proves that the file was
    // left alone.
    PutBytes(u"\\windows\\lxfkbdth.lxt", "old copy");
    HWND page = OpenPage();
    Done();
    EXPECT_EQ(FileBytes(u"\\windows\\lxfkbdth.lxt"), "old copy");
    EXPECT_EQ(g_host.notices, 0);

    page = OpenPage();
    Choose(page, IDC_FSK_SKIN, EntryStarting(page, IDC_FSK_SKIN, u"Ocean"));
    Done();
    EXPECT_EQ(String(kLxFull, u"Theme"), u"lxfkbdmocean96.lxt");
    EXPECT_EQ(FileBytes(u"\\windows\\lxfkbdth.lxt"),
              FileBytes(std::u16string(kInstall) + u"\\LXFull\\themes\\lxfkbdmocean96.lxt"));
    // The count covers both rounds. The first added nothing, so 1 means that the second Done sent
    // exactly one notice.
    EXPECT_EQ(g_host.notices, 1);
    EXPECT_EQ(g_host.flags, 7u);
}

TEST_F(FullScreenPageTest, TheSkinChosenOnThePageIsWhatTheKeyboardDrawsNext) {
    InstallKeyboard();
    StartNote();
    StartKeyboard();
    ASSERT_NE(KeyboardHost(), nullptr);
    // A point inside a key's body, clear of its label.
    lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
    // The grid is scaled to the screen's 320 by 240 pixels before a key is picked, because its
    // rectangle is then used directly as a place to read a pixel.
    lxkfull::ScaleGrid(grid, 320, 240);
    const RECT key = grid.At(1, 1)->rect;
    const POINT band{key.left + 3, key.top + 3};
    // The same point is read again under the second skin, so a different colour comes from the
    // skin and not from another part of the key.
    const COLORREF black = PlanePixel(band);
    Screenshot("fsk_keyboard_black_qvga");

    // The page tells the running host to end; the next start draws the new skin.
    HWND page = OpenPage();
    Choose(page, IDC_FSK_SKIN, EntryStarting(page, IDC_FSK_SKIN, u"Ocean"));
    Done();
    EXPECT_EQ(KeyboardHost(), nullptr) << "the host ended on the page's notice";
    StartKeyboard();
    ASSERT_NE(KeyboardHost(), nullptr);
    const COLORREF ocean = PlanePixel(band);
    Screenshot("fsk_keyboard_ocean_qvga");
    EXPECT_NE(ocean, black);
    // The ocean look is blue-green where the black one is grey.
    EXPECT_GT(GetBValue(ocean), GetRValue(ocean) + 20);
    EXPECT_LT(std::abs(int(GetBValue(black)) - int(GetRValue(black))), 20);
}

// ---- hardware buttons ----

class ButtonsTest : public FullScreenPageTest {
  protected:
    // The text passes through two levels of escaping, C++ and registry file: four backslashes here
    // are one in the stored value. In 40C3 the quotes around the path belong to the value itself.
    // That button starts out holding the editor, with its former command and flags kept in
    // LXResetCmd and LXFlags.
    std::string ExtraReg() override {
        const std::string keys = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shell\\Keys\\";
        return keys +
               "40C1]\n@=\"\\\\Windows\\\\notes.exe\"\n\"ResetCmd\"=\"\\\\Windows\\\\notes.exe\"\n"
               "\"Flags\"=dword:00000004\n\"Name\"=\"Button "
               "1\"\n\"Icon\"=\"\\\\Windows\\\\lxcpl.cpl,-101\"\n\n" +
               keys +
               "40C2]\n@=\"calc.exe\"\n\"ResetCmd\"=\"calc.exe\"\n\"Flags\"=dword:00000008\n"
               "\"WndCls\"=\"Calc\"\n\"BtnWnd\"=dword:00000010\n\"Name\"=\"Button 2\"\n"
               "\"Icon\"=\"\\\\Windows\\\\lxcpl.cpl,-2147483648\"\n\n" +
               keys +
               "40C3]\n@=\"\\\"\\\\Program Files\\\\Talvero\\\\Lexora\\\\LXFull\\\\Lexora "
               "Fullscreen.exe\\\"\"\n"
               "\"ResetCmd\"=\"\\\"\\\\Program Files\\\\Talvero\\\\Lexora\\\\LXFull\\\\Lexora "
               "Fullscreen.exe\\\"\"\n"
               "\"LXResetCmd\"=\"\\\\Windows\\\\old.exe\"\n\"LXFlags\"=dword:00000002\n\"Flags\"=dword:"
               "00000000\n"
               "\"Name\"=\"Button 3\"\n\n" +
               keys +
               "40C4]\n@=\"\\\\Program Files\\\\Talvero\\\\Lexora\\\\LXFull\\\\Lexora Fullscreen.exe\"\n"
               "\"Name\"=\"Button 4\"\n\n";
    }
    std::u16string Key(unsigned code) { return ButtonKey(code); }
    // An empty name reads the key's default value, the one written as @ above. A missing value
    // comes back empty, which is how the tests tell a removed value from one that is an empty
    // string.
    std::optional<std::u16string> Value(unsigned code, const char16_t* name) {
        return String(HKEY_LOCAL_MACHINE, Key(code), name);
    }
    std::optional<DWORD> Number(unsigned code, const char16_t* name) {
        return Dword(HKEY_LOCAL_MACHINE, Key(code).c_str(), name);
    }
};

TEST_F(ButtonsTest, ListShowsEveryButtonWithItsIconAndMarksTheOneHoldingTheEditor) {
    HWND page = OpenPage();
    using Row = std::pair<std::u16string, bool>;
    // Button 1 names resource 101 by its negative number. The number of button 2 is cut to -65535,
    // for which no icon is found, and buttons 3 and 4 have no Icon value.
    EXPECT_EQ(ButtonRows(page), (std::vector<Row>{{u"(none)", false},
                                                  {u"Button 1", true},
                                                  {u"Button 2", false},
                                                  {u"Button 3", false},
                                                  {u"Button 4", false}}));
    // 40C4 holds the command without its quotes, which is not the editor's.
    EXPECT_EQ(Mark(page), 3);
    Done();
    EXPECT_EQ(Value(0x40C3, u"LXResetCmd"), u"\\Windows\\old.exe")
        << "choosing the same button keeps its values";
}

TEST_F(ButtonsTest, ChoosingNoneGivesTheButtonItsCommandBack) {
    HWND page = OpenPage();
    ChooseButton(page, 0);
    Done();
    // The kept command goes back to both places that start the button, and the kept flags, 2,
    // replace the 0 set for the editor. The kept copies are then removed.
    EXPECT_EQ(Value(0x40C3, u""), u"\\Windows\\old.exe");
    EXPECT_EQ(Value(0x40C3, u"ResetCmd"), u"\\Windows\\old.exe");
    EXPECT_EQ(Number(0x40C3, u"Flags"), 2u);
    EXPECT_FALSE(Value(0x40C3, u"LXResetCmd"));
    EXPECT_FALSE(Number(0x40C3, u"LXFlags"));
}

TEST_F(ButtonsTest, ChoosingAnotherButtonMovesTheEditorAndKeepsThePreviousValuesOnce) {
    // Button 1 gets a kept command but no kept flags, which matters in the second half: each of
    // the two is looked at by itself.
    SetString(HKEY_LOCAL_MACHINE, Key(0x40C1), u"LXResetCmd", u"kept.exe");
    HWND page = OpenPage();
    ChooseButton(page, 2);
    Done();
    EXPECT_EQ(Value(0x40C2, u""), kEditorCommand);
    EXPECT_EQ(Value(0x40C2, u"ResetCmd"), kEditorCommand);
    EXPECT_EQ(Value(0x40C2, u"WndCls"), u"");
    EXPECT_EQ(Number(0x40C2, u"BtnWnd"), 0u);
    EXPECT_EQ(Number(0x40C2, u"Flags"), 0u);
    // The command and flags that button 2 had, calc.exe and 8, are put aside before the editor's
    // values replace them. They are what the second half gives back.
    EXPECT_EQ(Value(0x40C2, u"LXResetCmd"), u"calc.exe");
    EXPECT_EQ(Number(0x40C2, u"LXFlags"), 8u);
    EXPECT_EQ(Value(0x40C3, u""), u"\\Windows\\old.exe");
    EXPECT_FALSE(Value(0x40C3, u"LXResetCmd"));

    // On to button 1, whose kept command is not written over.
    page = OpenPage();
    EXPECT_EQ(Mark(page), 2);
    ChooseButton(page, 1);
    Done();
    EXPECT_EQ(Value(0x40C1, u""), kEditorCommand);
    EXPECT_EQ(Value(0x40C1, u"LXResetCmd"), u"kept.exe");
    // There was no LXFlags yet, so the button's own 4 is kept now, although the command beside it
    // was already there and stayed kept.df
    EXPECT_EQ(Number(0x40C1, u"LXFlags"), 4u);
    EXPECT_EQ(Value(0x40C2, u""), u"calc.exe");
    EXPECT_EQ(Number(0x40C2, u"Flags"), 8u);
}

class FullScreenScreenTest : public ButtonsTest, public ::testing::WithParamInterface<Screen> {
  protected:
    // The parameter is set before googletest constructs the fixture, so the base class can ask for
    // the screen while it sets up the device.
    Screen Profile() const override { return GetParam(); }
};

TEST_P(FullScreenScreenTest, ArrowDropsTheButtonListDownAndATapOnARowClosesIt) {
    const int scale = GetParam().dpi >= 192 ? 2 : 1;
    HWND page = OpenPage();
    // The expected sizes are for 96 dpi and double at 192: the closed list is 106 by 20 on the
    // small screen and 212 by 40 on the large one, and dropped down it is 100 or 200 high.
    EXPECT_EQ(ListSize(page).cx, 106 * scale);
    EXPECT_EQ(ListSize(page).cy, 20 * scale);
    Screenshot(std::string("fsk_page_") + GetParam().name);
    OnDeviceVoid([&] {
        // This is the message a static control sends its parent when tapped. It is posted, so the
        // page handles it from its queue after this block has returned; the list's height may be
        // read only after Idle.
        PostMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_FSK_ARROW, STN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_FSK_ARROW)));
    });
    Idle();
    EXPECT_EQ(ListSize(page).cy, 100 * scale);
    Screenshot(std::string("fsk_buttons_") + GetParam().name);
    // A tap on the second row chooses it and closes the list.
    RECT row{};
    OnDeviceVoid([&] {
        HWND list = GetDlgItem(page, IDC_FSK_BUTTONS);
        ListView_GetItemRect(list, 1, &row, LVIR_BOUNDS);
        // The item's rectangle is relative to the list, while Tap takes screen coordinates. Two
        // points are mapped because a RECT is a pair of them.
        MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
    });
    Tap((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    EXPECT_EQ(ListSize(page).cy, 20 * scale);
    EXPECT_EQ(Mark(page), 1);
    Done();
    EXPECT_EQ(Value(0x40C1, u""), kEditorCommand);
    // Without a stored skin the screen's variant is the one chosen and copied for the keyboard.
    const std::u16string standard = scale == 2 ? u"lxfkbdmblack192.lxt" : u"lxfkbdmblack96.lxt";
    EXPECT_EQ(String(kLxFull, u"Theme"), standard);
    EXPECT_EQ(FileBytes(u"\\windows\\lxfkbdth.lxt"),
              FileBytes(std::u16string(kInstall) + u"\\LXFull\\themes\\" + standard));
}

INSTANTIATE_TEST_SUITE_P(Screens, FullScreenScreenTest, ::testing::Values(kQvga, kVga), ScreenName);

}  // namespace
}  // namespace lxcpl::test

namespace lxcpl::test {
namespace {

// The pages in the product's translations: the device shows a module's resources from its .mui file of the
// user's language when translations are on.
struct Translation {
    const char* name;
    const char* lcid;
    // The expected texts of the Keyboard page's control 1061 and of the Left button on the Full
    // Screen Keyboard page. They are compared whole, so a mnemonic's ampersand in a translation
    // would count as a difference.
    std::u16string add, left;
};

class TranslatedPagesTest : public PagesTest, public ::testing::WithParamInterface<Translation> {
  protected:
    std::string ExtraReg() override { return TranslationReg(GetParam().lcid); }
    void SetUp() override {
        PagesTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the translation would be installed on a device that may not be running.
        if (HasFatalFailure()) return;
        InstallTranslation(GetParam().lcid);
    }
    std::u16string Text(HWND dialog, int id) {
        char16_t text[128] = {};
        OnDeviceVoid([&] { GetDlgItemTextW(dialog, id, text, 128); });
        return text;
    }
};

TEST_P(TranslatedPagesTest, BothPagesShowTheirTranslatedTexts) {
    OpenSheet();
    HWND keyboard = ShowPage(1);
    EXPECT_EQ(Text(keyboard, 1061), GetParam().add);
    Screenshot(std::string("keyboard_page_") + GetParam().name);
    HWND full = ShowPage(2);
    EXPECT_EQ(Text(full, IDC_FSK_LEFT), GetParam().left);
    Screenshot(std::string("fsk_page_") + GetParam().name);
    Done();
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedPagesTest,
                         ::testing::Values(Translation{"Czech", "0405", u"P\u0159idat", u"Vlevo"},
                                           Translation{"German", "0407", u"Hinzuf\u00FCgen", u"Links"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lxcpl::test

namespace lxcpl::test {
namespace {

// A person's way in: the control panel opens the applet, the tabs and controls are tapped by their texts,
// and the Done button in the title bar closes the sheet.
TEST_F(FullScreenPageTest, ASessionTapsTheSettingsAndDoneSavesThem) {
    Install("ctlpnl.exe", u"\\Windows\\ctlpnl.exe", true);
    auto panel = Dev().Start(u"\\Windows\\ctlpnl.exe", u"lxcpl.cpl,0");
    ASSERT_NE(panel, nullptr);
    Idle();
    std::ostringstream out;
    // The script finds controls by their English texts, but the last tap is a fixed point on this
    // screen size: if the title bar's button moves, the coordinates must follow.
    const auto result = lx::display::RunSession(Dev(),
                                                "choose Full Screen Keyboard\n"
                                                "choose Right\n"
                                                "choose Capitalize first letter of sentences\n"
                                                "screenshot " +
                                                    std::string(LXCPL_SHOT_DIR) +
                                                    "/fsk_session_qvga.png\n"
                                                    "tap 228 12\n",
                                                out);
    ASSERT_TRUE(result.ok) << result.line << ": " << result.error << "\n" << out.str();
    EXPECT_EQ(FindTop(u"Dialog", kSheetTitle), nullptr) << "Done closed the sheet";
    EXPECT_EQ(Dword(kLxFull, u"Orientation"), 0u);
    // With nothing stored, the page takes Capitalize as 1, so one tap on the box turns it off and
    // 0 is saved.
    EXPECT_EQ(Dword(kLxFull, u"Capitalize"), 0u);
    // The Keyboard page was never shown, so it saved nothing.
    EXPECT_FALSE(Dword(kOptions, u"KFontSize"));
}

}  // namespace
}  // namespace lxcpl::test
