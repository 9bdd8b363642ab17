// The standard combo box in an application: its CB_* messages, the notices its parent receives when its list
// pops up on a tap and an item is chosen by tap or by keys, the editable drop-down, where the list opens, and
// how an open combo box looks on both screen sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/controls.h"
#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// The child id by which Notices picks this combo box's messages out of the parent's log.
constexpr int kComboId = 31;
// In alphabetical order without regard to case, so an index is the same in lists with and without
// CBS_SORT. The tests count on these places, such as Banana at 2 and Elderberry at 5.
const std::vector<std::u16string> kFruit = {u"Apple",  u"apricot", u"Banana",
                                            u"Cherry", u"Date",    u"Elderberry"};

// Gives each test an application with one combo box and the means to drive it by messages, pen or
// keys. The helpers run window calls on the device and let it settle, so a check sees the finished
// result of the step before it.
class ComboTest : public UserTest {
  protected:
    virtual int ScreenW() { return 240; }
    virtual int ScreenH() { return 320; }
    // An application whose window fills the screen with a combo box at x, y; the log starts empty.
    void Make(DWORD style, const std::vector<std::u16string>& items, int selected = -1, int x = 20,
              int y = 40, int width = 200, int height = 120, bool focus = false) {
        StartApp([=, this] {
            RegisterLogging(u"LxComboParent", 0, GetSysColorBrush(COLOR_WINDOW));
            parent = CreateWindowExW(0, u"LxComboParent", u"parent", WS_VISIBLE, 0, 0, ScreenW(), ScreenH(),
                                     nullptr, nullptr, nullptr, nullptr);
            // For a combo box the height covers the field together with its open list, which is
            // why 120 is passed for a field much lower than that.
            combo = CreateWindowExW(0, WC_COMBOBOX, u"", WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                    parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kComboId)), nullptr,
                                    nullptr);
            for (auto& s : items) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
            if (selected >= 0) SendMessageW(combo, CB_SETCURSEL, WPARAM(selected), 0);
            // Taking the focus here, before the log is cleared, keeps CBN_SETFOCUS out of the
            // notices of tests that start focused.
            if (focus) SetFocus(combo);
        });
        ASSERT_NE(combo, nullptr);
        // Creation, filling and the first selection leave messages too; dropping them lets a test
        // compare the whole list of notices.
        MessageLog().clear();
    }
    // The result is taken on the device and carried out through the capture. Idle then lets posted
    // messages run before the test looks at anything else.
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        OnDeviceVoid([&] { r = SendMessageW(combo, msg, wp, lp); });
        Idle();
        return r;
    }
    LRESULT Send(UINT msg, WPARAM wp, const char16_t* text) {
        return Send(msg, wp, reinterpret_cast<LPARAM>(text));
    }
    std::u16string Text() {
        WCHAR buffer[128] = {};
        LRESULT n = Send(WM_GETTEXT, 128, reinterpret_cast<LPARAM>(buffer));
        // An error comes back as a negative number, which would turn into a huge length if it were
        // not raised to 0.
        return std::u16string(buffer, size_t(std::max<LRESULT>(0, n)));
    }
    RECT WindowRect(HWND w) {
        RECT r{};
        OnDeviceVoid([&] { GetWindowRect(w, &r); });
        return r;
    }
    // The drop list of the combo box: the one that is open, else the first there is.
    HWND DropList() {
        struct Search {
            HWND first = nullptr, open = nullptr;
        } found;
        OnDeviceVoid([&] {
            // The callback must convert to a plain function pointer and so cannot capture; its
            // results travel through the LPARAM.
            EnumWindows(
                [](HWND w, LPARAM lp) -> BOOL {
                    auto* f = reinterpret_cast<Search*>(lp);
                    WCHAR cls[16] = {};
                    GetClassNameW(w, cls, 16);
                    if (std::u16string(cls) != u"ComboLBox") return TRUE;
                    if (!f->first) f->first = w;
                    // An open list wins, because a test that calls Make twice leaves more than one
                    // list window behind. The first one found serves callers that ask while the
                    // list is shut.
                    if (IsWindowVisible(w)) f->open = w;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&found));
        });
        return found.open ? found.open : found.first;
    }
    bool Dropped() { return Send(CB_GETDROPPEDSTATE) != 0; }
    // Takes the middle of the item's rectangle, which is in the list's client coordinates, and
    // converts it to screen coordinates for Tap. The item has to be scrolled into view for the tap
    // to hit it.
    POINT ListItemPoint(int index) {
        HWND list = DropList();
        POINT p{};
        OnDeviceVoid([&] {
            RECT r{};
            SendMessageW(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
            p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(list, &p);
        });
        return p;
    }
    void TapField() {
        RECT r = WindowRect(combo);
        Tap(r.left + 20, (r.top + r.bottom) / 2);
    }
    // Five pixels in from the right edge lies on the arrow; TapField stays near the left edge.
    // With an edit field the two do different things.
    void TapArrow() {
        RECT r = WindowRect(combo);
        Tap(r.right - 5, (r.top + r.bottom) / 2);
    }
    void Key(BYTE vk) {
        user::InjectKey(Dev(), vk, 0, true);
        user::InjectKey(Dev(), vk, 0, false);
        Idle();
    }
    // The low word of wParam is the control's id and the high word the notice. The handle in
    // lParam is compared as well, so another control's messages do not count. The order of arrival
    // is kept.
    std::vector<WORD> Notices() {
        std::vector<WORD> out;
        for (auto& m : LogOf({parent}))
            if (m.msg == WM_COMMAND && LOWORD(m.wParam) == kComboId &&
                m.lParam == reinterpret_cast<LPARAM>(combo))
                out.push_back(HIWORD(m.wParam));
        return out;
    }

    HWND parent = nullptr, combo = nullptr;
};

TEST_F(ComboTest, SortedItemsWithDataAndSearches) {
    // Sorting ignores case and gives Apple, apricot, fig, pear. So index 1 is apricot with its 7
    // letters, and index 2 is fig.
    Make(CBS_DROPDOWNLIST | CBS_SORT, {u"pear", u"Apple", u"fig", u"apricot"});
    EXPECT_EQ(Send(CB_GETCOUNT), 4);
    WCHAR text[16] = {};
    EXPECT_EQ(Send(CB_GETLBTEXTLEN, 1), 7);
    EXPECT_EQ(Send(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 7);
    EXPECT_EQ(std::u16string(text), u"apricot");
    // Index 9 lies past the four items.
    EXPECT_EQ(Send(CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(text)), CB_ERR);

    EXPECT_EQ(Send(CB_SETITEMDATA, 2, LPARAM(0xF16)), CB_OKAY);
    EXPECT_EQ(Send(CB_GETITEMDATA, 2), 0xF16);
    EXPECT_EQ(Send(CB_GETITEMDATA, WPARAM(CB_ERR)), CB_ERR) << "no item: CB_GETITEMDATA(CB_ERR) is CB_ERR";

    // The exact search ignores case but wants the whole text, so FIG finds item 2 and fi finds
    // none.
    EXPECT_EQ(Send(CB_FINDSTRINGEXACT, WPARAM(-1), u"FIG"), 2);
    EXPECT_EQ(Send(CB_FINDSTRINGEXACT, WPARAM(-1), u"fi"), CB_ERR);
    // Starting at -1 searches from the first item, and a beginning is enough: AP fits Apple at 0.
    EXPECT_EQ(Send(CB_FINDSTRING, WPARAM(-1), u"AP"), 0);
    EXPECT_EQ(Send(CB_FINDSTRING, 0, u"ap"), 1) << "the search starts after the start item";
    EXPECT_EQ(Send(CB_FINDSTRING, 1, u"ap"), 0) << "and goes round the end";
    EXPECT_TRUE(Notices().empty());
}

TEST_F(ComboTest, SelectionCallsSetWhatTheFieldShows) {
    Make(CBS_DROPDOWNLIST, kFruit);
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(Send(CB_SELECTSTRING, WPARAM(-1), u"ch"), 3);
    EXPECT_EQ(Send(CB_GETCURSEL), 3);
    EXPECT_EQ(Text(), u"Cherry") << "a drop-down list's text is its selected item";
    EXPECT_EQ(Send(WM_GETTEXTLENGTH), 6);
    EXPECT_EQ(Send(CB_SELECTSTRING, WPARAM(-1), u"kiwi"), CB_ERR);
    EXPECT_EQ(Send(CB_GETCURSEL), 3) << "a failed search keeps the selection";
    EXPECT_EQ(Send(CB_SETCURSEL, 1), 1);
    EXPECT_EQ(Text(), u"apricot");
    // On a drop-down list, setting the text picks the item with that text, here Date at 4 although
    // the case differs. A text that names no item is an error.
    EXPECT_EQ(Send(WM_SETTEXT, 0, u"date"), TRUE);
    EXPECT_EQ(Send(CB_GETCURSEL), 4) << "the text names an item";
    EXPECT_EQ(Send(WM_SETTEXT, 0, u"kiwi"), CB_ERR);
    // Clearing the selection returns CB_ERR even though it works, so the empty text below is the
    // real check.
    EXPECT_EQ(Send(CB_SETCURSEL, WPARAM(-1)), CB_ERR);
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(Send(CB_SETCURSEL, 9), CB_ERR);
    Send(CB_SETCURSEL, 2);
    // The return value is the number of items left, 5 of 6, and not the deleted index.
    EXPECT_EQ(Send(CB_DELETESTRING, 2), 5);
    EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
    EXPECT_EQ(Text(), u"") << "deleting the shown item empties the field";
    // Selects an item first, so that the empty text after the reset shows that the selection went
    // with the items.
    Send(CB_SETCURSEL, 0);
    Send(CB_RESETCONTENT);
    EXPECT_EQ(Send(CB_GETCOUNT), 0);
    EXPECT_EQ(Text(), u"");
    // No selection call tells the parent anything.
    EXPECT_TRUE(Notices().empty());
}

// A script of pen and key actions on a drop-down list of six fruits with Banana (2) selected, and the notices
// the parent must get.
struct InputCase {
    // Also becomes the test's name, through CaseName, so it must differ from case to case.
    const char* what;
    // If false, the first tap also brings CBN_SETFOCUS, which the expected notices must then begin
    // with.
    bool focused;
    std::vector<std::string> actions;  // "field", "item N", "outside", "key down|up|f4|ret|esc", "char X"
    std::vector<WORD> notices;
    LRESULT selection;
    bool droppedAfter = false;
};

class ComboInput : public ComboTest, public ::testing::WithParamInterface<InputCase> {};

// Plays the actions in turn, then compares the notices as one ordered list, so an extra or
// misplaced one fails as well as a missing one.
TEST_P(ComboInput, ParentGetsTheNotices) {
    const InputCase& c = GetParam();
    Make(CBS_DROPDOWNLIST, kFruit, 2, 20, 40, 200, 120, c.focused);
    for (const std::string& a : c.actions) {
        // An action without a space, such as "field", makes find return npos, and npos + 1 wraps
        // to 0; arg then repeats the whole word, which those verbs do not use.
        std::string verb = a.substr(0, a.find(' ')), arg = a.substr(a.find(' ') + 1);
        if (verb == "field") {
            TapField();
        } else if (verb == "item") {
            ASSERT_TRUE(Dropped());
            POINT p = ListItemPoint(std::stoi(arg));
            Tap(p.x, p.y);
        } else if (verb == "outside") {
            // The combo box starts at 40 and reaches to 160 at most with its list open, so a tap
            // at y 300 is outside both.
            Tap(120, 300);
        } else if (verb == "key") {
            static const std::vector<std::pair<std::string, BYTE>> keys = {
                {"up", VK_UP}, {"down", VK_DOWN}, {"f4", VK_F4}, {"ret", VK_RETURN}, {"esc", VK_ESCAPE}};
            for (auto& [n, vk] : keys)
                if (n == arg) Key(vk);
        } else if (verb == "char") {
            // The virtual key code of a letter is its capital's character code, so 'e' is sent as
            // 'E'.
            Key(BYTE(toupper(arg[0])));
        }
        Advance(1000);
    }
    EXPECT_EQ(Notices(), c.notices);
    EXPECT_EQ(Send(CB_GETCURSEL), c.selection);
    EXPECT_EQ(Dropped(), c.droppedAfter);
    // Asks the list window itself too, so the state the combo box reports must agree with what is
    // on the screen.
    HWND list = DropList();
    bool visible = false;
    OnDeviceVoid([&] { visible = IsWindowVisible(list); });
    EXPECT_EQ(visible, c.droppedAfter);
}

// A tap on an item reports CBN_SELCHANGE after the list has closed, even for the item already
// selected. With the keys, each move reports it at once: down, down, up from 2 passes 3 and 4 and
// ends at 3 with three notices. So F4, down, Enter has CBN_SELCHANGE before CBN_SELENDOK and none
// at the end.
INSTANTIATE_TEST_SUITE_P(
    Combos, ComboInput,
    ::testing::Values(
        InputCase{"a tap opens the list", false, {"field"}, {CBN_SETFOCUS, CBN_DROPDOWN}, 2, true},
        InputCase{"a tap on an item chooses it",
                  false,
                  {"field", "item 4"},
                  {CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE},
                  4},
        InputCase{"choosing the selected item again",
                  true,
                  {"field", "item 2"},
                  {CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE},
                  2},
        InputCase{"a tap outside closes it unchosen",
                  true,
                  {"field", "outside"},
                  {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP},
                  2},
        InputCase{"a tap on the field closes it unchosen",
                  true,
                  {"field", "field"},
                  {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP},
                  2},
        InputCase{"arrow keys on the closed list move the selection",
                  true,
                  {"key down", "key down", "key up"},
                  {CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE},
                  3},
        InputCase{"F4 opens, down moves, Enter chooses",
                  true,
                  {"key f4", "key down", "key ret"},
                  {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP},
                  3},
        InputCase{
            "Escape closes", true, {"key f4", "key esc"}, {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}, 2},
        InputCase{"Enter on the closed list is the dialog's", true, {"key ret"}, {}, 2},
        InputCase{"a typed letter selects the item it begins", true, {"char e"}, {CBN_SELCHANGE}, 5}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(ComboTest, TheChosenItemIsTheFieldsText) {
    Make(CBS_DROPDOWNLIST, kFruit, 0);
    TapField();
    POINT p = ListItemPoint(3);
    Tap(p.x, p.y);
    EXPECT_EQ(Text(), u"Cherry");
    EXPECT_EQ(Send(CB_GETCURSEL), 3);
}

TEST_F(ComboTest, ADropDownHasAnEditFieldThatOnlyItsArrowOpens) {
    Make(CBS_DROPDOWN, kFruit, -1, 20, 40, 200, 120);
    HWND edit = nullptr;
    // The edit field is a child window of the combo box with the id 1001.
    OnDeviceVoid([&] { edit = GetDlgItem(combo, 1001); });
    ASSERT_NE(edit, nullptr);
    TapField();  // on the edit field: the caret goes there, the list stays shut
    EXPECT_FALSE(Dropped());
    // No shift key is held, so the letters arrive in lower case.
    Key('K');
    Key('I');
    EXPECT_EQ(Text(), u"ki");
    std::vector<WORD> typing = Notices();
    // The tap gives the focus notice, then each of the two letters gives an update and a change.
    EXPECT_EQ(typing, (std::vector<WORD>{CBN_SETFOCUS, CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE,
                                         CBN_EDITCHANGE}));
    MessageLog().clear();
    TapArrow();
    EXPECT_TRUE(Dropped());
    POINT p = ListItemPoint(1);
    Tap(p.x, p.y);
    EXPECT_FALSE(Dropped());
    EXPECT_EQ(Text(), u"apricot");
    // The buffer is made large enough first and then cut to the length the call returns.
    std::u16string editText(16, u'\0');
    OnDeviceVoid([&] { editText.resize(size_t(GetWindowTextW(edit, editText.data(), 16))); });
    EXPECT_EQ(editText, u"apricot");
    EXPECT_EQ(Notices(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
    // The arrow keys in the edit field move through the list.
    MessageLog().clear();
    Key(VK_DOWN);
    EXPECT_EQ(Text(), u"Banana");
    // The selection goes from 1 to 2. The field's text changes with it, but no edit notices are
    // sent, as nothing was typed.
    EXPECT_EQ(Notices(), std::vector<WORD>{CBN_SELCHANGE});
}

TEST_F(ComboTest, IsAsTallAsItsFieldAndItsListOpensInsideTheScreen) {
    Make(CBS_DROPDOWNLIST, kFruit, 0, 20, 40, 200, 120);
    RECT field = WindowRect(combo);
    EXPECT_LT(field.bottom - field.top, 40) << "the combo box kept the height meant for its list";
    RECT dropped{};
    Send(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    // The dropped rectangle takes in field and list together, which is the full height given at
    // creation.
    EXPECT_EQ(dropped.bottom - dropped.top, 120);
    TapField();
    RECT list = WindowRect(DropList());
    EXPECT_EQ(list.top, field.bottom) << "the list opens right under the field";
    EXPECT_EQ(list.left, field.left);
    EXPECT_EQ(list.right, field.right);
    EXPECT_LE(list.bottom, field.top + 120);
    // Closes the first list; DropList prefers an open one and could otherwise find it instead of
    // the second combo box's.
    Tap(120, 300);

    // Near the bottom of the screen the list opens above the field.
    Make(CBS_DROPDOWNLIST, kFruit, 0, 20, 290, 200, 120);
    // With the field at 290 and 120 pixels asked for, the list would reach to 410 on a screen of
    // 320, so there is no room below.
    field = WindowRect(combo);
    TapField();
    list = WindowRect(DropList());
    EXPECT_EQ(list.bottom, field.top);
    EXPECT_GE(list.top, 0);
}

TEST_F(ComboTest, ItsScrollBarIsItsListsAndScrollsTheOpenList) {
    // Thirty-one names in a sorted drop-down list with a scroll bar, whose list may open far down.
    std::vector<std::u16string> names;
    // Names run from Group 100 to Group 130. With three digits in each, sorting by text keeps the
    // numeric order and an index still matches its number.
    for (int i = 0; i < 31; ++i) names.push_back(u"Group " + FromUtf8(std::to_string(100 + i)));
    Make(WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT | CBS_AUTOHSCROLL | CBS_DISABLENOSCROLL, names,
         0, 5, 65, 165, 250);
    LONG_PTR style = 0;
    RECT client{}, field = WindowRect(combo);
    OnDeviceVoid([&] {
        style = GetWindowLongW(combo, GWL_STYLE);
        GetClientRect(combo, &client);
    });
    EXPECT_FALSE(style & WS_VSCROLL) << "the field has no scroll bar of its own";
    // A scroll bar would take its width from the client area, so equal widths show that none is
    // there.
    EXPECT_EQ(client.right, field.right - field.left);
    TapField();
    ASSERT_TRUE(Dropped());
    HWND list = DropList();
    RECT lr = WindowRect(list);
    // The same variable now holds the list's style: the bar asked for on the combo box has ended
    // up on its list.
    OnDeviceVoid([&] { style = GetWindowLongW(list, GWL_STYLE); });
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_GE(lr.top, 0);
    EXPECT_LE(lr.bottom, 320);
    auto listTop = [&] {
        LRESULT t = 0;
        OnDeviceVoid([&] { t = SendMessageW(list, LB_GETTOPINDEX, 0, 0); });
        return t;
    };
    // The thumb drags, and the list stays open.
    int thumbY = lr.top + 1 + 13 + 4;
    // The drag is sent in separate steps, each followed by Idle, so the list handles the press
    // before the pen moves 60 pixels down.
    user::InjectPen(Dev(), lr.right - 4, thumbY, user::PenAction::Down);
    Idle();
    user::InjectPen(Dev(), lr.right - 4, thumbY + 60, user::PenAction::Move);
    Idle();
    user::InjectPen(Dev(), lr.right - 4, thumbY + 60, user::PenAction::Up);
    Idle();
    EXPECT_TRUE(Dropped());
    LRESULT dragged = listTop();
    EXPECT_GT(dragged, 0);
    // A tap on the list's lower arrow scrolls it a row and leaves it open for a tap on an item.
    Tap(lr.right - 4, lr.bottom - 5);
    EXPECT_TRUE(Dropped());
    LRESULT top = listTop();
    // Compared with the position after the drag, so the test does not depend on how far the 60
    // pixels scrolled.
    EXPECT_EQ(top, dragged + 1);
    MessageLog().clear();
    // The top index is the first row in view, so the tap is sure to land on a visible item.
    POINT p = ListItemPoint(int(top));
    Tap(p.x, p.y);
    EXPECT_FALSE(Dropped());
    EXPECT_EQ(Send(CB_GETCURSEL), top);
    // There is no CBN_DROPDOWN, because the log was cleared while the list was already open.
    EXPECT_EQ(Notices(), (std::vector<WORD>{CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
}

// Repeats the setting at 192 dpi, twice the usual 96, on a screen twice as wide and high.
class ComboVgaTest : public ComboTest {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
    int ScreenW() override { return 480; }
    int ScreenH() override { return 640; }
};

// The picture is written to the build directory to be looked at. What the test itself demands is
// that the selected row differs in colour from another one.
TEST_F(ComboTest, LooksLikeAnOpenComboBoxOnTheSmallScreen) {
    Make(WS_VSCROLL | CBS_DROPDOWNLIST, kFruit, 3, 20, 40, 200, 110);
    TapField();
    ASSERT_TRUE(Dropped());
    auto screen = user::ScreenSnapshot(Dev());
    ASSERT_TRUE(gdi::WritePng(*screen, std::string(LX_TEST_BUILD_DIR) + "/combobox_open_240x320.png"));
    POINT sel = ListItemPoint(3), other = ListItemPoint(1);
    // Sampled 60 pixels to the right of the row's middle, away from names that start at the left,
    // so the backgrounds are compared and not the letters.
    EXPECT_NE(screen->GetPixel(sel.x + 60, sel.y), screen->GetPixel(other.x + 60, other.y));
}

TEST_F(ComboVgaTest, LooksLikeAnOpenComboBoxOnTheLargeScreen) {
    // Position and size are those of the small-screen test doubled, as is the distance of the
    // sampled pixel below.
    Make(CBS_DROPDOWNLIST, kFruit, 3, 40, 80, 400, 220);
    TapField();
    ASSERT_TRUE(Dropped());
    auto screen = user::ScreenSnapshot(Dev());
    ASSERT_TRUE(gdi::WritePng(*screen, std::string(LX_TEST_BUILD_DIR) + "/combobox_open_480x640.png"));
    POINT sel = ListItemPoint(3), other = ListItemPoint(1);
    EXPECT_NE(screen->GetPixel(sel.x + 120, sel.y), screen->GetPixel(other.x + 120, other.y));
    POINT p = ListItemPoint(5);
    // The last item is tapped as well, which checks that the rows lie where they are drawn at this
    // dpi.
    Tap(p.x, p.y);
    EXPECT_EQ(Text(), u"Elderberry");
}

}  // namespace
