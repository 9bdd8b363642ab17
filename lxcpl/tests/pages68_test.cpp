// The Numeric Keyboard and Keyboard functions pages through the sheet and the file and folder chooser they
// open: stored and nonsense settings shown and saved, each page saving only when shown, the calculator and
// screenshot folder picked in the chooser's tree, the chooser's filter and shortened path line, the
// controls lifted over the input panel, and the pages and the chooser looked at on both screens.
#include <gtest/gtest.h>

#include <sstream>

#include "chooser.h"
#include "display/session.h"
#include "kbd_pages_fixture.h"
#include "lx/commctrl_treeview.h"
#include "lx/commctrl_updown.h"
#include "lx/sip.h"
#include "page_functions.h"
#include "page_numeric.h"
#include "pages.h"
#include "pages68_res.h"

namespace lxcpl::test {
namespace {

// The sheet names the page procedures weakly; these references link the pages into the test program too.
[[gnu::used]] std::u16string (*const kNumericLinked)() = DefaultCalculator;
// Nothing in the tests reads these two pointers, so the used attribute keeps the compiler from
// dropping them and with them the references that pull the pages in.
[[gnu::used]] DWORD (*const kFunctionsLinked)(bool, DWORD) = ShownTimeout;

// The near misses matter most here: ".ex" is a prefix of ".exe", so a plain substring search of
// the filter would wrongly list half.ex, and the dot in \My.Folder belongs to a folder, not to the
// file's name. Case is ignored, and an empty filter lists nothing.
TEST(ChooserTextTest, ExtensionsAreWholeEntriesOfTheFilter) {
    struct Case {
        std::u16string_view filter, path;
        bool listed;
    };
    const Case cases[] = {
        {u".exe,.lnk", u"\\Windows\\calc.exe", true},
        {u".exe,.lnk", u"\\Windows\\Calc.EXE", true},
        {u".exe,.lnk", u"\\Windows\\Start.lnk", true},
        {u".exe,.lnk", u"\\Windows\\notes.txt", false},
        {u".exe,.lnk", u"\\Windows", false},
        // Parts of an entry are no extension of it.
        {u".exe,.lnk", u"\\Windows\\half.ex", false},
        {u".exe,.lnk", u"\\Windows\\dot.", false},
        {u".exe,.lnk", u"\\My.Folder\\file", false},
        {u"", u"\\Windows\\calc.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionListed(c.filter, ExtensionOf(c.path)), c.listed) << lx::ToUtf8(c.path);
}

TEST(ChooserTextTest, ShortensThePathToItsLine) {
    // Ten pixels a character: the line takes 16 characters.
    const auto measure = [](std::u16string_view t) { return int(t.size()) * 10; };
    struct Case {
        std::u16string_view path, shown;
    };
    // The first path has 17 characters and measures exactly the 170 pixels given, and it is shown
    // whole, so reaching the width still counts as fitting. A path with folders that is too wide
    // keeps its last backslash and name and loses folder characters until it fits with the three
    // dots.
    const Case cases[] = {
        {u"\\Windows\\calc.exe", u"\\Windows\\calc.exe"},
        {u"\\", u"\\"},
        // The folders are cut from their end, four characters at a time.
        {u"\\Program Files\\Tools\\calc.exe", u"\\Pro...\\calc.exe"},
        {u"\\Storage Card\\Programs\\x.exe", u"\\Stora...\\x.exe"},
        // A name too wide for the line keeps alone, cut from its front.
        {u"\\Windows\\averyveryverylongname.exe", u"...ylongname.exe"},
        {u"\\averyveryverylongname.exe", u"...ylongname.exe"},
    };
    // Traced for \Program Files\Tools\calc.exe: the folder part has 20 characters and shrinks to
    // 16, 12, 8 and 4. With 8 the line would be 8 + 3 + 9 = 20 characters, 200 pixels; with 4 it
    // is 16 characters, 160 pixels, which fits. The 25-character name in the last two cases loses
    // 12 from its front and becomes 13 plus the dots.
    for (const Case& c : cases) {
        const std::u16string shown = ShortenPath(c.path, 170, measure);
        EXPECT_EQ(shown, c.shown) << lx::ToUtf8(c.path);
    }
    // A line too narrow for anything still ends.
    EXPECT_EQ(ShortenPath(u"\\abc\\defgh", 5, measure), u"...");
}

// Helpers shared by the page and chooser tests. Window calls go through OnDeviceVoid, which runs
// them on the device; the helpers that look up the chooser find its window afresh at each call, so
// they work again after it was closed and reopened.
class Pages68Test : public PagesTest {
  protected:
    static constexpr int kNumericPage = 3;

    // Opens the sheet and shows its last page, Keyboard functions (the pages before it depend on the build).
    HWND OpenOnLastPage() {
        OpenSheet();
        HWND page = nullptr;
        OnDeviceVoid([&] {
            // Tries page indexes from 7 downwards and stops at the first one the sheet accepts,
            // which is its last page, however many the build has. The result stays null when no
            // index from 7 to 1 is accepted, so callers that go on to use the page depend on at
            // least two pages.
            for (int i = 7; i > 0 && !page; --i)
                if (SendMessageW(sheet_, PSM_SETCURSEL, WPARAM(i), 0))
                    page = reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
        });
        Idle();
        return page;
    }
    std::u16string Text(HWND dialog, int id) {
        // The buffer starts zeroed, so a control that is missing or has no text gives an empty
        // string; a longer text is cut to 299 characters.
        char16_t text[300] = {};
        OnDeviceVoid([&] { GetDlgItemTextW(dialog, id, text, 300); });
        return text;
    }
    void SetText(HWND dialog, int id, const std::u16string& text) {
        OnDeviceVoid([&] { SetDlgItemTextW(dialog, id, text.c_str()); });
    }
    // Two bytes are enough, as the tests look files up by name and extension and do not run them.
    void MakeFile(const std::u16string& path) { PutBytes(path, "MZ"); }
    void MakeFolder(const std::u16string& path) {
        // CreateDirectoryW makes just the last folder of the path, so the parents must exist
        // already: a test that wants \Shots\Holiday makes \Shots first. The result is not looked
        // at; a folder that failed to appear shows up later as a null from Walk.
        OnDeviceVoid([&] { CreateDirectoryW(path.c_str(), nullptr); });
    }

    // ---- the chooser ----

    HWND Chooser() { return FindTop(u"Dialog", u"FileDlg"); }
    void Cancel(HWND chooser) {
        // Posted, not sent, so the dialog ends from its own message loop instead of inside this
        // call. Callers must therefore call Idle() before they check that the chooser is gone or
        // what was stored.
        OnDeviceVoid([&] { PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0); });
    }
    // In the chooser, control 100 is the tree and 101 the line showing the chosen path.
    HWND Tree() { return Item(Chooser(), 100); }
    // Makes its tree view call directly, without OnDeviceVoid, so it has to be called from code
    // already running on the device, as Children and Walk do.
    std::u16string ItemText(HWND tree, HTREEITEM item) {
        char16_t text[300] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT | TVIF_HANDLE;
        it.hItem = item;
        it.pszText = text;
        // The count is in characters and includes the ending null, so it must match the size of
        // the buffer above.
        it.cchTextMax = 300;
        TreeView_GetItem(tree, &it);
        return text;
    }
    // The texts of an item's children (the root's for null), the item opened as a tap on its button does.
    std::vector<std::u16string> Children(HTREEITEM parent) {
        std::vector<std::u16string> out;
        HWND tree = Tree();
        OnDeviceVoid([&] {
            if (!parent) parent = TreeView_GetRoot(tree);
            // Expanding comes before asking for the first child, so that whatever the chooser does
            // when an item opens has happened by the time its children are read.
            TreeView_Expand(tree, parent, TVE_EXPAND);
            HTREEITEM at = TreeView_GetChild(tree, parent);
            for (; at; at = TreeView_GetNextSibling(tree, at)) out.push_back(ItemText(tree, at));
        });
        return out;
    }
    // Opens the way down from the root by the items' texts, as taps on their buttons do, and selects the
    // last one; null when a step is missing.
    HTREEITEM Walk(const std::vector<std::u16string>& texts) {
        HWND tree = Tree();
        HTREEITEM at = nullptr;
        // The walk starts at the root itself, so the texts begin with an item below it; an empty
        // list would select the root.
        OnDeviceVoid([&] { at = TreeView_GetRoot(tree); });
        for (const std::u16string& text : texts) {
            // Example: for " Windows" and "Calc.EXE" the first round opens the root and finds the
            // folder, the second opens the folder and finds the file. Texts are compared exactly,
            // including case and the leading space that folder items carry.
            HTREEITEM found = nullptr;
            OnDeviceVoid([&] {
                TreeView_Expand(tree, at, TVE_EXPAND);
                for (HTREEITEM c = TreeView_GetChild(tree, at); c && !found;
                     c = TreeView_GetNextSibling(tree, c))
                    if (ItemText(tree, c) == text) found = c;
            });
            // Lets the messages caused by opening the item settle before the next level is
            // searched.
            Idle();
            // Returns before anything is selected, so a failed walk leaves the old selection,
            // though the levels opened on the way stay open.
            if (!found) return nullptr;
            at = found;
        }
        OnDeviceVoid([&] { TreeView_SelectItem(tree, at); });
        Idle();
        return at;
    }
    // Gives the control's rectangle in its parent's client coordinates, so it can be compared
    // directly with the parent's GetClientRect. The rectangle is mapped as two points, its top
    // left and bottom right corners.
    RECT Place(HWND control) {
        RECT r{};
        OnDeviceVoid([&] {
            GetWindowRect(control, &r);
            MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
        });
        return r;
    }
};

TEST_F(Pages68Test, NumericKeyboardShowsAndSavesItsSettings) {
    struct Case {
        const char* name;
        std::optional<DWORD> numType, phone;
        std::optional<std::u16string> calc;
        bool calcInWindows;
        bool large, phoneChecked;
        std::u16string shownCalc;
        DWORD savedType, savedPhone;
    };
    // An empty optional means the value is not in the registry before the page opens. The last
    // case stores numbers that are neither 0 nor 1: the page shows the defaults for them and
    // saving replaces 7 and 5 by 0.
    const Case cases[] = {
        {"defaults", {}, {}, {}, false, false, false, u"MobileCalculator.exe", 0, 0},
        {"calc in Windows", {}, {}, {}, true, false, false, u"calc.exe", 0, 0},
        {"stored", 1u, 1u, u"\\Tools\\my calc.exe", true, true, true, u"\\Tools\\my calc.exe", 1, 1},
        {"nonsense", 7u, 5u, {}, false, false, false, u"MobileCalculator.exe", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run on one device, so the settings saved by the case before must go first, or
        // "defaults" would not be tested as such.
        DeleteKey(HKEY_CURRENT_USER, kOptions);
        if (c.numType) SetDword(kOptions, u"NumType", *c.numType);
        if (c.phone) SetDword(kOptions, u"PhoneLay", *c.phone);
        if (c.calc) SetString(kOptions, u"calc", *c.calc);
        OnDeviceVoid([&] {
            // The file's mere presence decides which default is shown, so an empty one will do. It
            // is deleted in the other cases because an earlier case may have left it. The "stored"
            // case creates it too, to show that a stored path wins over it.
            if (c.calcInWindows) {
                HANDLE f =
                    CreateFileW(u"\\windows\\calc.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                CloseHandle(f);
            } else {
                DeleteFileW(u"\\windows\\calc.exe");
            }
        });
        OpenSheet();
        HWND page = ShowPage(kNumericPage);
        ASSERT_NE(Item(page, IDC_NUM_CALC), nullptr);
        EXPECT_EQ(Checked(page, IDC_NUM_LARGE), c.large);
        EXPECT_EQ(Checked(page, IDC_NUM_STANDARD), !c.large);
        EXPECT_EQ(Checked(page, IDC_NUM_PHONE), c.phoneChecked);
        EXPECT_EQ(Text(page, IDC_NUM_CALC), c.shownCalc);
        // Closing the sheet is what saves, so the registry is checked after this and the controls
        // before it.
        Done();
        EXPECT_EQ(Dword(kOptions, u"NumType"), c.savedType);
        EXPECT_EQ(Dword(kOptions, u"PhoneLay"), c.savedPhone);
        // The default program is only shown.
        EXPECT_EQ(String(kOptions, u"calc"), c.calc);
    }
}

TEST_F(Pages68Test, NumericKeyboardWithNeitherLayoutCheckedSavesStandard) {
    // Starting from 1 gives the final check its meaning: if the page wrote nothing when neither
    // button is checked, the value would still be 1.
    SetDword(kOptions, u"NumType", 1);
    OpenSheet();
    HWND page = ShowPage(kNumericPage);
    SetCheck(page, IDC_NUM_LARGE, false);
    SetCheck(page, IDC_NUM_STANDARD, false);
    Done();
    EXPECT_EQ(Dword(kOptions, u"NumType"), 0u);
}

TEST_F(Pages68Test, KeyboardFunctionsShowsAndSavesItsSettings) {
    struct Case {
        const char* name;
        std::optional<DWORD> shot, timeout;
        std::optional<std::u16string> path;
        bool enabled;
        std::u16string shownPath, shownTimeout;
        DWORD savedShot, savedTimeout;
    };
    // The timeouts mark out the range: 10 is accepted, 11 and 0 fall back to 3. 0x10005 has a
    // valid 5 in its low word, so the case also shows that the whole number is judged and not just
    // that half. A switch of 9 counts as enabled and is saved as 1.
    const Case cases[] = {
        {"defaults", {}, {}, {}, true, u"\\My Documents", u"3", 1, 3},
        {"stored", 0u, 10u, u"\\Shots", false, u"\\Shots", u"10", 0, 10},
        // What an empty box once left, a number out of range and a switch that is neither: the defaults.
        {"error flag", 9u, 0x10005u, {}, true, u"\\My Documents", u"3", 1, 3},
        {"too long", 1u, 11u, {}, true, u"\\My Documents", u"3", 1, 3},
        {"zero", 1u, 0u, {}, true, u"\\My Documents", u"3", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteKey(HKEY_CURRENT_USER, kOptions);
        if (c.shot) SetDword(kOptions, u"Screenshot", *c.shot);
        if (c.timeout) SetDword(kOptions, u"Screenshot_timeout", *c.timeout);
        if (c.path) SetString(kOptions, u"Screenshot_path", *c.path);
        HWND page = OpenOnLastPage();
        ASSERT_NE(Item(page, IDC_FN_UPDOWN), nullptr);
        EXPECT_EQ(Checked(page, IDC_FN_ENABLE), c.enabled);
        EXPECT_EQ(Checked(page, IDC_FN_DISABLE), !c.enabled);
        EXPECT_EQ(Text(page, IDC_FN_PATH), c.shownPath);
        EXPECT_EQ(Text(page, IDC_FN_TIMEOUT), c.shownTimeout);
        Done();
        EXPECT_EQ(Dword(kOptions, u"Screenshot"), c.savedShot);
        EXPECT_EQ(Dword(kOptions, u"Screenshot_timeout"), c.savedTimeout);
        // With no stored path this compares with an empty optional, so it fails if the page writes
        // the folder it merely displays.
        EXPECT_EQ(String(kOptions, u"Screenshot_path"), c.path) << "the documents folder is only shown";
    }
}

TEST_F(Pages68Test, TimeoutStaysInItsRangeAndAnEmptyBoxStoresTheErrorFlag) {
    HWND page = OpenOnLastPage();
    // Asks the up-down control for 25, above its upper limit, and it settles on 10.
    OnDeviceVoid([&] { SendMessageW(GetDlgItem(page, IDC_FN_UPDOWN), UDM_SETPOS, 0, MAKELONG(25, 0)); });
    EXPECT_EQ(Text(page, IDC_FN_TIMEOUT), u"10");
    // With the box empty the up-down control cannot read a number from it, so its position query
    // returns a nonzero high word, and that reaches the registry when the sheet closes.
    SetText(page, IDC_FN_TIMEOUT, u"");
    Done();
    const std::optional<DWORD> stored = Dword(kOptions, u"Screenshot_timeout");
    ASSERT_TRUE(stored);
    EXPECT_NE(HIWORD(*stored), 0u) << "the position query's error flag is stored as it stands";
    // Shown again, the page offers the default rather than the stored nonsense.
    page = OpenOnLastPage();
    EXPECT_EQ(Text(page, IDC_FN_TIMEOUT), u"3");
    Done();
    EXPECT_EQ(Dword(kOptions, u"Screenshot_timeout"), 3u);
}

TEST_F(Pages68Test, OnlyThePagesShownSave) {
    OpenSheet();
    ShowPage(kNumericPage);
    Done();
    // These checks ask whether a value exists, not what it is: a stored 0 passes as true, a
    // missing value as false.
    EXPECT_TRUE(Dword(kOptions, u"NumType"));
    EXPECT_FALSE(Dword(kOptions, u"Screenshot"));
    EXPECT_FALSE(Dword(kOptions, u"Screenshot_timeout"));

    // Clears what the first half saved, so that NumType can be expected to be missing after the
    // second.
    DeleteKey(HKEY_CURRENT_USER, kOptions);
    OpenOnLastPage();
    Done();
    EXPECT_TRUE(Dword(kOptions, u"Screenshot"));
    EXPECT_FALSE(Dword(kOptions, u"NumType"));
    EXPECT_FALSE(Dword(kOptions, u"PhoneLay"));
}

// Just the extension changes case: Calc.EXE is stored as Calc.exe, with its capital C kept. The
// checks stand before Done() because the choice must be in the registry as soon as the chooser
// closes, without waiting for the sheet to save.
TEST_F(Pages68Test, CalculatorChosenInTheTreeIsStoredAtOnceWithItsExtensionLowered) {
    MakeFile(u"\\Windows\\Calc.EXE");
    MakeFile(u"\\Windows\\readme.txt");
    MakeFolder(u"\\Windows\\Tools");
    OpenSheet();
    HWND page = ShowPage(kNumericPage);
    Click(page, IDC_NUM_BROWSE);
    ASSERT_NE(Chooser(), nullptr) << "the chooser is up";
    // The device is the root, the file system's folders under it, folders first.
    const std::vector<std::u16string> top = Children(nullptr);
    // Must be fatal, as the next check takes the front of the list. Folder texts begin with a
    // space and file names do not, so a space at the front of the first item shows that a folder
    // leads the list.
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front().front(), u' ');
    HTREEITEM windows = Walk({u" Windows"});
    ASSERT_NE(windows, nullptr);
    const std::vector<std::u16string> inWindows = Children(windows);
    EXPECT_NE(std::find(inWindows.begin(), inWindows.end(), u"Calc.EXE"), inWindows.end());
    EXPECT_NE(std::find(inWindows.begin(), inWindows.end(), u" Tools"), inWindows.end());
    EXPECT_EQ(std::find(inWindows.begin(), inWindows.end(), u"readme.txt"), inWindows.end())
        << "filtered out";
    ASSERT_NE(Walk({u" Windows", u"Calc.EXE"}), nullptr);
    // While the chooser is open its line shows the name as it is on disk; the extension is lowered
    // in what is stored and shown on the page afterwards.
    EXPECT_EQ(Text(Chooser(), 101), u"\\Windows\\Calc.EXE");
    Screenshot("chooser_calc_qvga");
    // CloseDialog accepts the choice, in contrast to Cancel above.
    CloseDialog(Chooser());
    EXPECT_EQ(Chooser(), nullptr);
    EXPECT_EQ(String(kOptions, u"calc"), u"\\Windows\\Calc.exe");
    EXPECT_EQ(Text(page, IDC_NUM_CALC), u"\\Windows\\Calc.exe");
    Done();
}

TEST_F(Pages68Test, AFolderOrACancelInTheCalculatorChooserStoresNothing) {
    OpenSheet();
    HWND page = ShowPage(kNumericPage);
    Click(page, IDC_NUM_BROWSE);
    // The first half accepts the chooser with a folder selected, which is no program, so nothing
    // may be stored. The second selects a valid program but cancels. Since the first leaves no
    // value behind, the second can check for a missing one again.
    ASSERT_NE(Walk({u" Windows"}), nullptr);
    CloseDialog(Chooser());
    EXPECT_FALSE(String(kOptions, u"calc"));

    MakeFile(u"\\Windows\\Calc.exe");
    Click(page, IDC_NUM_BROWSE);
    ASSERT_NE(Walk({u" Windows", u"Calc.exe"}), nullptr);
    Cancel(Chooser());
    Idle();
    EXPECT_EQ(Chooser(), nullptr);
    EXPECT_FALSE(String(kOptions, u"calc"));
    // No \Windows\calc.exe existed when the page was opened, so it showed the MobileCalculator.exe
    // default, and a cancelled choice must leave that text alone.
    EXPECT_EQ(Text(page, IDC_NUM_CALC), u"MobileCalculator.exe");
    Done();
}

TEST_F(Pages68Test, FolderChooserListsFoldersOnlyAndStoresTheChosenFolder) {
    MakeFolder(u"\\Shots");
    MakeFolder(u"\\Shots\\Holiday");
    MakeFile(u"\\Shots\\old.exe");
    HWND page = OpenOnLastPage();
    Click(page, IDC_FN_BROWSE);
    ASSERT_NE(Chooser(), nullptr);
    // Every item directly under the root must carry the leading space of a folder, so a single
    // file among them fails the test.
    for (const std::u16string& text : Children(nullptr)) EXPECT_EQ(text.front(), u' ') << lx::ToUtf8(text);
    HTREEITEM shots = Walk({u" Shots"});
    ASSERT_NE(shots, nullptr);
    // Comparing the whole list, not searching it, also proves that old.exe, which lies in the same
    // folder, is left out.
    EXPECT_EQ(Children(shots), std::vector<std::u16string>{u" Holiday"});
    ASSERT_NE(Walk({u" Shots", u" Holiday"}), nullptr);
    CloseDialog(Chooser());
    EXPECT_EQ(String(kOptions, u"Screenshot_path"), u"\\Shots\\Holiday");
    EXPECT_EQ(Text(page, IDC_FN_PATH), u"\\Shots\\Holiday");
    Done();
}

TEST_F(Pages68Test, TheRootStaysOpenAndTheControlsRiseOverTheInputPanel) {
    HWND page = OpenOnLastPage();
    Click(page, IDC_FN_BROWSE);
    HWND chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    HWND tree = Tree();
    // The left arrow key on the chosen root, as a person would close it.
    OnDeviceVoid([&] {
        TreeView_SelectItem(tree, TreeView_GetRoot(tree));
        SetFocus(tree);
        // In a tree view the left arrow closes an open item, so without the chooser holding the
        // root open this key would fold the whole tree away.
        SendMessageW(tree, WM_KEYDOWN, VK_LEFT, 0);
    });
    Idle();
    bool open = false;
    OnDeviceVoid([&] {
        open = (TreeView_GetItemState(tree, TreeView_GetRoot(tree), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(Text(chooser, 101), u"\\") << "the root alone";

    HWND ok = Item(chooser, IDOK);
    // The place before the panel appears is the reference for both later checks: the button must
    // rise by exactly the panel's height and come back to the same spot. With a panel 80 pixels
    // high, a top of 200 would become 120.
    const RECT before = Place(ok);
    OnDeviceVoid([] { SipShowIM(SIPF_ON); });
    // The chooser moves its controls in answer to the panel, so its messages must be handled
    // before the button is measured.
    Idle();
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    OnDeviceVoid([&] { SipGetInfo(&sip); });
    // Without this check a panel that failed to open would show up as a puzzling difference in the
    // button's position.
    ASSERT_TRUE(sip.fdwFlags & SIPF_ON);
    const RECT raised = Place(ok);
    EXPECT_EQ(before.top - raised.top, sip.rcSipRect.bottom - sip.rcSipRect.top);
    Screenshot("chooser_panel_qvga");
    OnDeviceVoid([] { SipShowIM(SIPF_OFF); });
    Idle();
    EXPECT_EQ(Place(ok).top, before.top);
    CloseDialog(chooser);
    Done();
}

// A person's way: the control panel opens the applet, the tab and the buttons are tapped by their texts, the
// tree items too.
TEST_F(Pages68Test, ASessionPicksTheCalculatorByTaps) {
    // The file lies in the root folder, so its item can be tapped without opening a folder first.
    MakeFile(u"\\Calc.EXE");
    Install("ctlpnl.exe", u"\\Windows\\ctlpnl.exe", true);
    auto panel = Dev().Start(u"\\Windows\\ctlpnl.exe", u"lxcpl.cpl,0");
    ASSERT_NE(panel, nullptr);
    Idle();
    std::ostringstream out;
    const auto result = lx::display::RunSession(Dev(),
                                                "choose Full Screen Keyboard\n"
                                                "choose Numeric Keyboard\n"
                                                "choose Large numeric keyboard\n"
                                                "choose ...\n"
                                                "dialog\n"
                                                "choose Calc.EXE\n"
                                                "choose Ok\n"
                                                "tap 228 12\n",
                                                out);
    // On failure the message names the script line that failed and adds the output so far, since
    // the steps depend on one another and a later symptom alone would say little.
    ASSERT_TRUE(result.ok) << result.line << ": " << result.error << "\n" << out.str();
    // By now the chooser has closed, so its name in the session's output is the trace that it was
    // open during the script.
    EXPECT_NE(out.str().find("FileDlg"), std::string::npos) << out.str();
    EXPECT_EQ(FindTop(u"Dialog", kSheetTitle), nullptr) << "Done closed the sheet";
    EXPECT_EQ(String(kOptions, u"calc"), u"\\Calc.exe");
    EXPECT_EQ(Dword(kOptions, u"NumType"), 1u);
    EXPECT_FALSE(Dword(kOptions, u"Screenshot")) << "Keyboard functions was never shown";
}

// Runs the same device setup once per screen, by handing the test's parameter to the fixture as
// its screen.
class Pages68ScreenTest : public Pages68Test, public ::testing::WithParamInterface<Screen> {
  protected:
    Screen Profile() const override { return GetParam(); }
};

TEST_P(Pages68ScreenTest, PagesAndChooserFitTheScreen) {
    const std::string screen = GetParam().name;
    // The name alone is 45 characters, chosen to be too wide for the path line on both screens.
    // The folders above it must be there already, since MakeFolder creates just the last one.
    MakeFolder(u"\\Program Files\\Talvero\\Lexora\\A folder with a rather long name for the line");
    OpenSheet();
    HWND numeric = ShowPage(kNumericPage);
    Screenshot("numeric_page_" + screen);
    // Every control lies within the page.
    RECT pageRect{};
    // A client rectangle starts at 0, 0, so its right and bottom are the page's width and height,
    // and Place gives the controls in the same coordinates.
    OnDeviceVoid([&] { GetClientRect(numeric, &pageRect); });
    for (int id : {IDC_NUM_STANDARD, IDC_NUM_LARGE, IDC_NUM_PHONE, IDC_NUM_CALC, IDC_NUM_BROWSE}) {
        const RECT r = Place(Item(numeric, id));
        EXPECT_LE(r.right, pageRect.right) << id;
        EXPECT_LE(r.bottom, pageRect.bottom) << id;
    }
    Click(numeric, IDC_NUM_BROWSE);
    ASSERT_NE(
        Walk({u" Program Files", u" Talvero", u" Lexora", u" A folder with a rather long name for the line"}),
        nullptr);
    HWND chooser = Chooser();
    RECT client{};
    OnDeviceVoid([&] { GetClientRect(chooser, &client); });
    // The tree's left border lies just off the screen; its right one and every other control lie inside.
    for (int id : {100, 101, IDOK, IDCANCEL}) {
        const RECT r = Place(Item(chooser, id));
        EXPECT_LE(r.bottom, client.bottom) << id;
        EXPECT_LE(r.right, client.right) << id;
    }
    const RECT tree = Place(Item(chooser, 100));
    EXPECT_EQ(tree.left, -1);
    EXPECT_EQ(tree.right, client.right) << "the tree's right border shows on the screen's last column";
    const std::u16string line = Text(chooser, 101);
    // Finding the dots at position 0 means the line starts with them: the folders were dropped
    // altogether and the name cut from its front, as in the last cases of
    // ShortensThePathToItsLine.
    EXPECT_EQ(line.rfind(u"...", 0), 0u) << lx::ToUtf8(line);
    Screenshot("chooser_" + screen);
    Cancel(chooser);
    Idle();
    Done();
    HWND functions = OpenOnLastPage();
    Screenshot("functions_page_" + screen);
    // The rectangle is read again because it held the numeric page's size until now.
    OnDeviceVoid([&] { GetClientRect(functions, &pageRect); });
    for (int id :
         {IDC_FN_ENABLE, IDC_FN_DISABLE, IDC_FN_PATH, IDC_FN_BROWSE, IDC_FN_TIMEOUT, IDC_FN_SEC_LABEL}) {
        const RECT r = Place(Item(functions, id));
        EXPECT_LE(r.right, pageRect.right) << id;
        EXPECT_LE(r.bottom, pageRect.bottom) << id;
    }
    Done();
}

INSTANTIATE_TEST_SUITE_P(Screens, Pages68ScreenTest, ::testing::Values(kQvga, kVga), ScreenName);

// One translation to test: the name goes into test and screenshot names, the language identifier
// is given as hexadecimal text, and the last two are the expected labels of one control on each
// page.
struct Language {
    const char* name;
    const char* lcid;
    std::u16string large, disable;
};

class Pages68TranslatedTest : public Pages68Test, public ::testing::WithParamInterface<Language> {
  protected:
    std::string ExtraReg() override { return TranslationReg(GetParam().lcid); }
    void SetUp() override {
        Pages68Test::SetUp();
        // A failed ASSERT in the base SetUp ends that function but not this one, so this return
        // keeps the translation from being installed on a device that never came up.
        if (HasFatalFailure()) return;
        InstallTranslation(GetParam().lcid);
    }
};

// One label per page stands for the page's translation; the rest of the pages and the chooser are
// captured as screenshots to be looked at.
TEST_P(Pages68TranslatedTest, PagesAndChooserSpeakTheLanguage) {
    OpenSheet();
    HWND numeric = ShowPage(kNumericPage);
    EXPECT_EQ(Text(numeric, IDC_NUM_LARGE), GetParam().large);
    Screenshot(std::string("numeric_page_") + GetParam().name);
    Done();
    HWND functions = OpenOnLastPage();
    EXPECT_EQ(Text(functions, IDC_FN_DISABLE), GetParam().disable);
    Screenshot(std::string("functions_page_") + GetParam().name);
    Click(functions, IDC_FN_BROWSE);
    ASSERT_NE(Chooser(), nullptr);
    Screenshot(std::string("chooser_") + GetParam().name);
    Cancel(Chooser());
    Idle();
    Done();
}

// The last argument names the runs Czech and German in place of numbers. Test names may hold just
// letters, digits and underscores, so the names in the table must keep to those.
INSTANTIATE_TEST_SUITE_P(Languages, Pages68TranslatedTest,
                         ::testing::Values(Language{"Czech", "0405",
                                                    u"Velk\u00E1 numerick\u00E1 kl\u00E1vesnice", u"Vypnout"},
                                           Language{"German", "0407", u"Gro\u00DFe Zifferntastatur", u"Aus"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lxcpl::test
